/*
 * Words errors, warnings and notes and hands them to the console's error output a line at a time.
 * The quiet flag is tested in warning and note alone, so whatever goes through error is still
 * reported. Failures and unmatched filters are worded by free functions, so their text can also be
 * had without a Messages object.
 */
#include "store_cli/common/messages.hpp"

#include "console.hpp"
#include "store_cli/common/run_failure.hpp"

namespace sfe {

void Messages::error(std::string_view what) {
    console_.report_error(std::string(message_prefix) + "error: " + std::string(what));
}

void Messages::error(std::string_view what, const std::vector<std::string>& details) {
    error(what);
    // Details carry no program prefix; the indent ties them to the error above.
    for (const std::string& d : details) console_.report_error("  " + d);
}

void Messages::warning(std::string_view what) {
    if (!quiet_) console_.report_error(std::string(message_prefix) + "warning: " + std::string(what));
}

void Messages::note(std::string_view what) {
    if (!quiet_) console_.report_error(std::string(message_prefix) + "note: " + std::string(what));
}

std::string failure_text(const RunFailure& failure) {
    std::string where = failure.game;
    // Game and user may each be absent: a user alone gives "user 26: why", and neither gives just
    // the error, with no stray separator.
    if (failure.user) where += (where.empty() ? "" : ", ") + std::string("user ") + *failure.user;
    return (where.empty() ? "" : where + ": ") + failure.error;
}

std::vector<std::string> unmatched_warnings(const std::vector<std::string>& games,
                                            const std::vector<std::string>& users, std::string_view source) {
    std::vector<std::string> warnings;
    for (const std::string& g : games)
        warnings.push_back("no game matches --game \"" + g + "\" in \"" + std::string(source) + "\"");
    for (const std::string& u : users) warnings.push_back("no user matches --user \"" + u + "\" in the games read");
    return warnings;
}

void Messages::failure(const RunFailure& failure) { error(failure_text(failure)); }

void Messages::unmatched(const std::vector<std::string>& games, const std::vector<std::string>& users,
                         std::string_view source) {
    for (const std::string& w : unmatched_warnings(games, users, source)) warning(w);
}

}  // namespace sfe
