/*
 * Narrows the surveyed selection to the chosen game and user and hands it to run_salvage with the
 * output folder; events and options pass through unchanged.
 */
#include "core/jobs/salvage_job.hpp"

#include <utility>

namespace sfe {

SalvageRequest salvage_request_of(const SalvageJobRequest& request) {
    SalvageRequest salvage;
    salvage.common.from = narrowed_to(request.source, request.package, request.user);
    salvage.out = request.out;
    return salvage;
}

SalvageReport run_salvage_job(const SalvageJobRequest& request, JobEvents& events, ArchiveOptions options) {
    return run_salvage(salvage_request_of(request), events, std::move(options));
}

}  // namespace sfe
