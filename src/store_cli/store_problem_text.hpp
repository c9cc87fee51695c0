// A store problem in words, and its kind as a stable name for scripts.
#pragma once

#include "store/container_index.hpp"

#include <string>

namespace sfe {

// "missing_container", "missing_file", "two_files".
const char* problem_kind_name(StoreProblem::Kind kind);

// One line: what is wrong and where, e.g.
// missing file "Slot0" in container "Main".
std::string problem_text(const StoreProblem& problem);

}  // namespace sfe
