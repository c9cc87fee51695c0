#pragma once

#include "layouts/save_pieces.hpp"
#include "store/file_ref.hpp"

#include <string>
#include <variant>
#include <vector>

namespace sfe {

// One future archive entry: its name and where its bytes come from.
struct SaveEntry {
    // The entry name: one text, or under the chunk-folders rule a path of
    // several components (UTF-8 each).
    std::vector<std::string> name;
    // One file, or (under the chunked-saves rule) the pieces of a save,
    // copied one after the other.
    std::variant<FileRef, SavePieces> source;

    // The name as the listing shows it: components joined with the system's
    // path separator.
    std::string display_name() const;
    // The name as one text with "/" between components.
    std::string joined_name() const;
};

// A container name taken as a path: split at every backslash and "/", empty
// and "." components dropped, ".." kept.
std::vector<std::string> container_path(const std::string& name);

}  // namespace sfe
