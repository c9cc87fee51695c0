// A game or user that an export or a salvage could not finish: nothing of it
// was written. Said on standard error as it happens, and kept for the JSON
// document and the status.
#pragma once

#include <optional>
#include <string>

namespace sfe {

struct RunFailure {
    std::string game;                 // where known
    std::optional<std::string> user;  // nothing when the whole store failed
    std::string error;
};

}  // namespace sfe
