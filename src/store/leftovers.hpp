// What a user's save folder still holds beyond what its index names: the
// bytes that a failed or conflicting cloud sync leaves on disk while the game
// shows old saves or none. Found read-only: nothing in the store is changed,
// created or opened for writing, and no data file's bytes are read (each is
// opened only for its size and time), so the same scan serves as the cheap
// summary of the listing (files.size(), bytes()).
//
// A leftover is a regular file named like a data file (guid_name: 32
// upper-case hexadecimal digits) in a container folder (a folder of the user
// folder named the same way), that an export leaves out:
//   - in a container folder that no index record names (a lost container):
//     every data file;
//   - in a folder that the index names: every data file that the current
//     file list (container.{number} of a record naming the folder) does not
//     name under either of a record's two GUIDs; and both data files of a
//     record whose two GUIDs both exist (two files, neither can be chosen),
//     unless another record of the current list takes the same file.
// Every other "container.K" in a container folder is an older file list
// (or a newer one that the index does not select yet), read with the same
// parser as the current one. Lists that parse name the data files; one
// that does not parse is reported as damaged and names nothing, and one that
// cannot be read is skipped with the system's reason; in both cases the data
// files of its container are still found.
//
// Entry names: the container's name from its index record (the first record
// naming the folder), or "lost-{FOLDER}" for a lost container; then, from the
// file list with the highest number that names the data file,
// "v{K}/{file name}": "Slot 1/v2/data". A data file that no readable list
// names is "{container}/unnamed/{DATA FILE}". Names come from the store as
// they are (untrusted text, like an export's "container/file"): they are
// made safe, component by component, where the archive is planned. Where two found files would get one entry name,
// each of them gets "~" and its data file's name appended ("Slot 1/v3/data~
// 5A11E00D..."); a name still shared then (one data file name in two folders
// of containers of the same name) also gets "~" and its container folder's
// name, and any left after that (names that the store itself spells so) a
// number, "~2", "~3", by folder and data file.
//
// Left alone, each reported with its reason, never silently:
//   - names of 32 hexadecimal digits with lower-case letters (files or
//     folders): not this store's naming, so not its data file or container;
//   - folders inside a container folder, whatever their name: the store keeps
//     none there;
//   - a candidate that is no regular file: a FIFO, device or socket, a link
//     to a folder or to nothing; or that cannot be examined or opened (the
//     system's reason);
//   - a "container.K" that is no regular file, and names like
//     "container.007" or "container.256" that no index number selects;
//   - any other entry of a container folder, and every entry of the user
//     folder but containers.index and the container folders;
//   - a container folder that cannot be listed or examined (the system's
//     reason): its leftovers are not found.
// Links to regular files are followed, as every reader of the store does.
//
// The index: missing, not a regular file, or malformed from its start, its
// names are unknown and every container folder is lost; malformed part-way,
// the records before the fault are used and other folders are lost. Either
// way `index_fault` says why. An index (or user folder) that the system will
// not let us read raises IoError instead: the folder is then no use to guess
// from, and the cause is one the user can fix.
#pragma once

#include "store/file_ref.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

struct Leftover {
    enum class Kind {
        OlderList,      // in a named container; only a list other than the current one names it
        Unlisted,       // in a named container; no readable list names it
        LostContainer,  // in a container folder that no index record names
        TwoFiles,       // one of the two data files of one current record
    };
    std::string entry_name;  // UTF-8, components joined with "/"
    FileRef source;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since 1970 (UTC), from the open file
    Kind kind = Kind::Unlisted;
    std::string container_folder;  // its folder's name, 32 hexadecimal digits
};

// Paths are relative to the user folder.
struct SkippedFile {
    std::filesystem::path relative;
    std::string reason;
};
struct DamagedList {
    std::filesystem::path relative;
    std::string message;  // the parser's, with the file and offset
};

struct Leftovers {
    std::vector<Leftover> files;       // newest first, ties by entry name
    std::vector<SkippedFile> skipped;  // by path
    std::vector<DamagedList> damaged;  // by path
    // Why the index named no folders or only some (missing, malformed).
    std::optional<std::string> index_fault;

    std::uint64_t bytes() const;  // the sizes of `files`, added up
};

// Raises IoError when the user folder cannot be listed or its index cannot
// be opened or read.
Leftovers find_leftovers(const std::filesystem::path& user_folder);

// "older_list", "unlisted", "lost_container", "two_files".
const char* leftover_kind_name(Leftover::Kind kind);

}  // namespace sfe
