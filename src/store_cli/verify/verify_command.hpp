// savefile-store verify: reads archives whole and says what a reader
// extracting them would find wrong; with --against-store it also compares
// each archive with what export would write now for the game and user its
// name belongs to, entry by entry. The check itself is the core's
// (core/verify/verify_work.hpp), shared with the window; here its report
// becomes the text, the JSON document (verify_json.hpp) and the exit
// status.
#pragma once

#include "core/verify/verify_work.hpp"
#include "store_cli/command_line.hpp"

namespace sfe {

class Console;

// Runs verify: the report as text on standard output (or one JSON
// document), damaged archives and failures also on standard error. Yields
// the exit status.
int verify_archives(const VerifyRequest& request, Console& console);

}  // namespace sfe
