// What a backup archive of `savefile-store place` says of itself, in its ZIP
// archive comment: the placing it belongs to. It is written, and the archive
// read back, before the first file in the destination changes, so that the
// placing can be undone later from the archive alone (`place --undo`), even
// when the run that wrote it was killed half-way.
//
// The form, plain text that any ZIP tool shows (`unzip -z`), one field a
// line, each line ending in "\n":
//
//   savefile-store before-place 1
//   folder: /home/ann/.local/share/Steam/userdata/123/1145360/remote
//   game: Hades
//   package: SupergiantGames.Hades_q53c1yqmx7pha
//   user: Ann
//   steam-account: 123
//   written: 2024-03-05 14:07:09
//   replaced: 0644 1709647629 0 120 1a2b3c4d 130 5e6f7a8b Profile1.sav
//   added: 98 0a0b0c0d Profile2.sav
//   made: Slot2
//   linked: 2 Profile1.sav
//   touched: 1709647000 0
//   touched: 1709647100 500 Slot1
//
// `folder` is the destination folder (absolute); `replaced` one file that was
// there and is in the archive as the entry of that name: its permissions
// (octal), its modification time (seconds since 1970, nanoseconds), its size
// and CRC-32 (hex), then the size and CRC-32 of the save put over it;
// `added` a file that was not there: the size and CRC-32 of the save; `made`
// a folder the placing makes; `linked` a replaced file that had more than
// one name (hard links): how many. The placed file takes only the one name,
// so that an undo puts back the bytes of such a file but not the names it
// shared them with; `touched` a folder the placing changes a name in,
// with its modification time before (the destination folder itself
// without a name), which an undo puts back. The entry name, last on its line, is the path
// below the folder with "/" between folders. `package` and `steam-account`
// may be empty. In a value, "%", CR and LF are written as %25, %0D and %0A.
//
// The archive is untrusted input when it is read back: the reader takes only
// this version, refuses a line it does not know, a field missing, repeated or
// malformed, a relative folder, and an entry name that could leave the folder
// (the same rule as the placing's) or that comes twice.
#pragma once

#include "platform/file_ops.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfe {

struct PlaceRecord {
    std::filesystem::path folder;
    std::string game;
    std::string package;
    std::string user;
    std::string steam_account;
    std::string written;  // YYYY-MM-DD HH:MM:SS, local time

    struct Replaced {
        std::string entry;
        std::uint32_t mode = 0644;  // the permission bits
        platform::ModificationTime time;
        std::uint64_t bytes = 0;
        std::uint32_t crc = 0;
        std::uint64_t placed_bytes = 0;
        std::uint32_t placed_crc = 0;
        std::uint64_t links = 1;  // the names the file had (hard links)
        friend bool operator==(const Replaced&, const Replaced&) = default;
    };
    struct Added {
        std::string entry;
        std::uint64_t bytes = 0;
        std::uint32_t crc = 0;
        friend bool operator==(const Added&, const Added&) = default;
    };
    std::vector<Replaced> replaced;
    std::vector<Added> added;
    std::vector<std::string> made;  // folders, parents before their children
    struct Touched {
        std::string entry;  // empty: the destination folder itself
        platform::ModificationTime time;
        friend bool operator==(const Touched&, const Touched&) = default;
    };
    std::vector<Touched> touched;  // parents before their children

    friend bool operator==(const PlaceRecord&, const PlaceRecord&) = default;
};

// The comment that holds the record.
std::string place_record_comment(const PlaceRecord& record);

// The record a comment holds; nothing when it holds none of this version.
// Raises Error(Archive) naming the fault when it is one of this version but
// malformed in any way.
std::optional<PlaceRecord> read_place_record(std::string_view comment);

// The path of an entry below the folder.
std::filesystem::path record_entry_path(const std::filesystem::path& folder, std::string_view entry);

}  // namespace sfe
