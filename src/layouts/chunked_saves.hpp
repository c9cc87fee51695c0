// The chunked-saves layout: each save is one container whose files are
// consecutive pieces of it. The save is the pieces put back together, each
// aligned to 16 bytes with a fixed filler; it is copied from the pieces
// straight into the archive.
#pragma once

#include "layouts/save_entry.hpp"
#include "store/containers.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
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

// Told of a save left out because one of its pieces cannot be opened or
// read, with the save's name and that failure.
using UnreadablePiece = std::function<void(const std::string& save, const std::exception& failure)>;

// One entry per save of the containers, in container order, whose source is
// the save's pieces in slot order with their sizes and fillers. Every piece is
// opened and its first byte read here: raises Error(Layout) for a piece name
// that is no number or a save named "..", IoError for a piece that cannot be
// opened or read (unless `on_unreadable` is given: the save is then left out
// and told to it).
std::vector<SaveEntry> chunked_save_entries(const std::vector<Container>& containers,
                                            const UnreadablePiece& on_unreadable = {});

}  // namespace sfe
