// The chunked-saves layout: each save is one container whose files are
// consecutive pieces of it. The pieces are put back together, each aligned to
// 16 bytes with a fixed filler, into one file per save.
#pragma once

#include "layouts/save_entry.hpp"
#include "store/containers.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

// The filler: "padding" and a zero byte, twice.
inline constexpr std::array<std::uint8_t, 16> pad_str = {'p', 'a', 'd', 'd', 'i', 'n', 'g', 0,
                                                         'p', 'a', 'd', 'd', 'i', 'n', 'g', 0};

// The slot of a piece named `name`: "BETHESDAPFH" is slot 0; any other name,
// with its leading and trailing "P"s removed and blanks at either end
// ignored, is a decimal whole number with an optional sign, and the piece
// goes to that number plus one. Nothing for a name that is no such number.
std::optional<std::int64_t> piece_slot(const std::string& name);

// Assembles every save of the containers into the work folder
// temp_dir/Starfield and yields one entry per save, in container order.
std::vector<SaveEntry> assemble_chunked_saves(const std::vector<Container>& containers,
                                              const std::filesystem::path& temp_dir);

}  // namespace sfe
