/*
 * Adds up piece sizes and filler lengths; no pieces give 0.
 */
#include "layouts/save_pieces.hpp"

namespace sfe {

std::uint64_t pieces_size(const SavePieces& pieces) {
    std::uint64_t size = 0;
    for (const SavePiece& p : pieces) size += p.size + p.filler.size();
    return size;
}

}  // namespace sfe
