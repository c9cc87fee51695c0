#include "layouts/chunked_saves.hpp"

#include "errors.hpp"
#include "platform/file.hpp"
#include "platform/interrupt.hpp"

#include <cerrno>
#include <charconv>
#include <map>


namespace sfe {

namespace fs = std::filesystem;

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

constexpr std::size_t copy_buffer_size = 1 << 20;

// Appends the whole of `in` to `out` at `offset` (to its end, should it have
// grown since it was opened) and returns how many bytes that was.
std::uint64_t append_piece(InputFile& in, OutputFile& out, std::uint64_t offset,
                           std::vector<std::uint8_t>& buffer) {
    std::uint64_t copied = 0;
    // Within the kernel where the system can. Where it cannot, or anything
    // fails, the plain copy below takes over from where this stopped and
    // reports any failure itself; it also confirms the end.
    while (std::optional<std::uint64_t> n = out.copy_at(in, offset + copied, 1 << 30)) {
        copied += *n;
        check_interrupt();
    }
    if (buffer.empty()) buffer.resize(copy_buffer_size);
    while (std::size_t n = in.read(buffer.data(), buffer.size())) {
        check_interrupt();
        out.write_at(offset + copied, buffer.data(), n);
        copied += n;
    }
    return copied;
}

}  // namespace

std::vector<SaveEntry> assemble_chunked_saves(const std::vector<Container>& containers,
                                              const fs::path& temp_dir) {
    fs::path work = temp_dir / "Starfield";
    std::error_code ec;
    if (!fs::create_directory(work, ec)) {
        if (!ec) ec = std::make_error_code(std::errc::file_exists);
        throw io_error("create the folder", work, ec);
    }

    std::vector<SaveEntry> entries;
    std::vector<std::uint8_t> buffer;  // for copies the kernel cannot make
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

        // Named by the save's position, not by its name: no name from the store
        // becomes a path, and two saves whose names end alike keep their own bytes.
        fs::path assembled = work / std::to_string(entries.size());
        OutputFile out(assembled);
        // Written at explicit offsets: the pieces are streamed, not held.
        std::uint64_t size = 0;
        for (const auto& [slot, piece] : parts) {
            check_interrupt();
            std::unique_ptr<InputFile> in = piece.open();
            size += append_piece(*in, out, size, buffer);
            // Every piece starts at a multiple of 16 bytes; the filler
            // follows the last piece too.
            if (std::size_t rest = size % 16) {
                out.write_at(size, pad_str.data(), 16 - rest);
                size += 16 - rest;
            }
        }
        out.close();
        entries.push_back({{*sfs_name}, assembled});
    }
    return entries;
}

}  // namespace sfe
