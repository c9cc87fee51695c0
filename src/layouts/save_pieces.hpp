// A save that the store keeps in several files: its pieces, in the order in
// which they make up the save, each followed by its own filler.
#pragma once

#include "store/file_ref.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace sfe {

struct SavePiece {
    FileRef file;
    // The size found when the piece was checked: the save's size is known
    // from it before a byte is copied, and the copy holds the piece to it.
    std::uint64_t size = 0;
    // The bytes that follow the piece in the save (static storage).
    std::span<const std::uint8_t> filler;
};

using SavePieces = std::vector<SavePiece>;

// The size of the save: every piece with its filler.
std::uint64_t pieces_size(const SavePieces& pieces);

}  // namespace sfe
