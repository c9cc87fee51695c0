// Valve's text key-values files (.vdf, .acf): Steam's list of libraries, the
// accounts that signed in, each installed game's manifest. A file is a list
// of entries; an entry is a key and either a text or a block of entries in
// braces:
//
//     "libraryfolders"
//     {
//         "0"  { "path"  "/home/me/.local/share/Steam" }   // a comment
//     }
//
// Keys and texts are quoted, with the escapes \" \\ \n \t, or written bare
// (a run of characters up to white space, a quote or a brace), as Valve's own
// reader takes them. These files come from outside the program: the reader
// takes nothing it does not understand, nests blocks only so deep and reads
// only files of a bounded size, so that a damaged or hostile file is a
// FormatError naming the file and its line, never a crash or a runaway.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfe::steam {

struct VdfNode {
    std::string key;
    std::string text;              // an entry's text; empty for a block
    std::vector<VdfNode> entries;  // a block's entries, in the file's order
    bool block = false;

    // The first entry of this block with the key, whose letters Valve
    // compares in either case; nullptr when there is none.
    const VdfNode* find(std::string_view key) const;
    // The text of the first entry with the key that is a text; nothing when
    // there is none.
    std::optional<std::string_view> text_of(std::string_view key) const;
};

// Steam's own files nest four or five deep and are a few hundred kilobytes
// at most (a list of libraries with every installed game's id).
inline constexpr std::size_t vdf_max_depth = 32;
inline constexpr std::size_t vdf_max_file_size = 2 * 1024 * 1024;

// A file's text as one block (its key empty). Raises FormatError naming
// `source` and the line of the fault.
VdfNode parse_vdf(std::string_view text, const std::filesystem::path& source);

// Reads and parses the file at `path`; nothing when no regular file is
// there. Raises IoError when it cannot be read, FormatError when it is
// larger than vdf_max_file_size or malformed.
std::optional<VdfNode> read_vdf_file(const std::filesystem::path& path);

}  // namespace sfe::steam
