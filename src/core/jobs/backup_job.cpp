#include "core/jobs/backup_job.hpp"

#include <utility>

namespace sfe {

ExportRequest backup_export_request(const BackupRequest& request) {
    ExportRequest export_request;
    export_request.common.from = request.source;
    export_request.common.from.games.clear();
    export_request.common.from.users.clear();
    if (request.package) export_request.common.from.games.push_back(*request.package);
    if (request.user) export_request.common.from.users.push_back(*request.user);
    export_request.out = request.out;
    return export_request;
}

BackupReport run_backup(const BackupRequest& request, JobEvents& events, ArchiveOptions options) {
    return run_export(backup_export_request(request), events, std::move(options));
}

}  // namespace sfe
