#include "layouts/chunked_saves.hpp"

#include "errors.hpp"
#include "platform/file.hpp"
#include "platform/interrupt.hpp"

#include <charconv>
#include <map>
#include <memory>
#include <span>

namespace sfe {

std::optional<std::int64_t> piece_slot(const std::string& name) {
    if (name == "BETHESDAPFH") return 0;
    std::string_view s = name;
    while (!s.empty() && s.front() == 'P') s.remove_prefix(1);
    while (!s.empty() && s.back() == 'P') s.remove_suffix(1);
    constexpr std::string_view blanks = " \t\n\v\f\r";
    while (!s.empty() && blanks.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && blanks.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // Slots are 64-bit: the number plus one must fit.
    if (negative) {
        // The slot is 1 - magnitude, down to INT64_MIN (magnitude 2^63 + 1).
        if (magnitude > std::uint64_t(INT64_MAX) + 2) return std::nullopt;
        if (magnitude == 0) return 1;
        std::uint64_t below = magnitude - 1;
        return below == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -std::int64_t(below);
    }
    if (magnitude >= std::uint64_t(INT64_MAX)) return std::nullopt;
    return std::int64_t(magnitude) + 1;
}

namespace {

// The save's name: the last component of a container name that lies directly
// in a folder named "Saves"; nothing for any other container.
std::optional<std::string> save_name(const std::string& container_name) {
    std::vector<std::string> parts = container_path(container_name);
    if (parts.size() < 2 || parts[parts.size() - 2] != "Saves") return std::nullopt;
    return parts.back();
}

// The filler after a piece of `size` bytes: what brings the piece to a
// multiple of 16 bytes, nothing when it is one already.
std::span<const std::uint8_t> filler_after(std::uint64_t size) {
    const std::size_t rest = static_cast<std::size_t>(size % 16);
    return {pad_str.data(), rest == 0 ? 0 : 16 - rest};
}

// The piece's size, after opening it and reading its first byte: a piece
// that cannot be opened or read fails here, before any save is listed.
std::uint64_t checked_size(const FileRef& piece) {
    std::unique_ptr<InputFile> in = piece.open();
    const std::uint64_t size = in->size();
    std::uint8_t first;
    if (size > 0) in->read(&first, 1);
    return size;
}

}  // namespace

std::vector<SaveEntry> chunked_save_entries(const std::vector<Container>& containers,
                                            const UnreadablePiece& on_unreadable) {
    std::vector<SaveEntry> entries;
    for (const Container& c : containers) {
        std::optional<std::string> sfs_name = save_name(c.name);
        if (!sfs_name) continue;
        if (*sfs_name == "..")
            throw Error(ErrorKind::Layout, "cannot create a save named \"..\" (container \"" + c.name + "\")");

        std::map<std::int64_t, FileRef> parts;
        for (const ContainerFile& f : c.files) {
            std::optional<std::int64_t> slot = piece_slot(f.name);
            if (!slot)
                throw Error(ErrorKind::Layout, "container \"" + c.name + "\": piece name \"" + f.name +
                                                   "\" is not a number");
            parts[*slot] = f.path;  // a later piece in the same slot replaces the earlier
        }

        // Each save keeps its own pieces: two saves whose names end alike
        // keep their own bytes.
        SavePieces pieces;
        pieces.reserve(parts.size());
        try {
            for (const auto& [slot, piece] : parts) {
                check_interrupt();
                const std::uint64_t size = checked_size(piece);
                // Every piece starts at a multiple of 16 bytes; the filler
                // follows the last piece too.
                pieces.push_back({piece, size, filler_after(size)});
            }
        } catch (const Error& e) {
            // A save short of a piece would be a broken save.
            if (!on_unreadable || e.kind() != ErrorKind::Io) throw;
            on_unreadable(*sfs_name, e);
            continue;
        }
        entries.push_back({{*sfs_name}, std::move(pieces)});
    }
    return entries;
}

}  // namespace sfe
