/*
 * Surveys the stores in one call, checking for a stop just before and after it.
 */
#include "core/jobs/survey_job.hpp"

namespace sfe {

Survey run_survey(const SurveyRequest& request, JobEvents& events) {
    check_stop(events);
    Survey survey = survey_stores(request.source);
    check_stop(events);
    return survey;
}

}  // namespace sfe
