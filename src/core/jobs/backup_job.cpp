/*
 * Runs a backup as an export: only the narrowed selection and the output folder are set, and every
 * other field of the export request keeps its default.
 */
#include "core/jobs/backup_job.hpp"

#include <utility>

namespace sfe {

ExportRequest backup_export_request(const BackupRequest& request) {
    ExportRequest export_request;
    export_request.common.from = narrowed_to(request.source, request.package, request.user);
    export_request.out = request.out;
    return export_request;
}

BackupReport run_backup(const BackupRequest& request, JobEvents& events, ArchiveOptions options) {
    return run_export(backup_export_request(request), events, std::move(options));
}

}  // namespace sfe
