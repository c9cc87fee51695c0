// The survey of stores as a job of the core: which games and users the
// stores hold, their saves, sizes and state, as data. The command line's
// `list` renders the same survey as text or JSON; the window shows it in a
// list.
#pragma once

#include "core/job_events.hpp"
#include "store_cli/list/store_survey.hpp"

namespace sfe {

struct SurveyRequest {
    StoreSelection source;  // a packages folder, or one store folder (a copy from another PC)
};

// Every store the request names; nothing is written. A stop asked through
// the events raises JobStopped between two users.
Survey run_survey(const SurveyRequest& request, JobEvents& events);

}  // namespace sfe
