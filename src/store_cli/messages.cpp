/*
 * Sends errors, warnings and notes to the console's report_error, each behind the program's prefix
 * and its kind; quiet_ drops the last two.
 */
#include "store_cli/messages.hpp"

#include "console.hpp"

namespace sfe {

void Messages::error(std::string_view what) {
    console_.report_error(std::string(message_prefix) + "error: " + std::string(what));
}

void Messages::warning(std::string_view what) {
    if (!quiet_) console_.report_error(std::string(message_prefix) + "warning: " + std::string(what));
}

void Messages::note(std::string_view what) {
    if (!quiet_) console_.report_error(std::string(message_prefix) + "note: " + std::string(what));
}

}  // namespace sfe
