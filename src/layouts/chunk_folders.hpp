// The chunk-folders layout: each container becomes a folder of the archive
// holding a display-name file (the container's name as text) and one
// ".chunk" entry per file.
#pragma once

#include "layouts/save_entry.hpp"
#include "store/containers.hpp"

#include <filesystem>
#include <vector>

namespace sfe {

inline constexpr const char* display_name_chunk = "--containerDisplayName.chunk";

// Writes one display-name file per container into temp_dir, named by the
// container's position, and yields the entries.
std::vector<SaveEntry> chunk_folder_entries(const std::vector<Container>& containers,
                                            const std::filesystem::path& temp_dir);

// The display-name file's content: the name in the system's text encoding,
// each line feed written as carriage return and line feed.
std::string display_name_content(const std::string& name);

}  // namespace sfe
