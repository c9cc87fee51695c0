// What savefile-store makes of one user's store: the archive entries, in
// order, and everything left out of them with the reason. `list`, `export`
// and `export --dry-run` all take it from here, so what one promises the
// others do.
#pragma once

#include "layouts/save_entry.hpp"
#include "store_cli/common/entry_names.hpp"
#include "store/container_index.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

// A save, or a container or file of the store, that does not go into the
// archive.
struct LeftOut {
    enum class Kind {
        MissingContainer,  // the container's file list is not there (an unfinished sync)
        MissingFile,       // the data file of a file is not there
        TwoFiles,          // both data files of a file are there: neither can be chosen
        UnreadableFile,    // a data file is there but cannot be read or stored
        NoName,            // the entry's name is nothing once made fit for an archive
    } kind;
    std::string container;  // the store's names, where known
    std::string file;
    std::string entry;                    // the entry it would have been, where known
    std::vector<std::string> data_files;  // the data files concerned
    std::string reason;                   // what went wrong, in words
};

// "missing_container", "missing_file", "two_files", "unreadable_file",
// "no_name": stable names for scripts.
const char* left_out_kind_name(LeftOut::Kind kind);

// One line: what is left out and why.
std::string left_out_text(const LeftOut& left_out);

LeftOut left_out_of(const StoreProblem& problem);

// An entry whose file failed as it was opened: missing when no regular file
// is there, unreadable otherwise.
LeftOut unreadable_entry(const SaveEntry& entry, const std::exception& failure);

struct UserPlan {
    std::string store_package;       // the package the user's index names
    std::vector<SaveEntry> entries;  // what goes into the archive, in order
    std::vector<LeftOut> left_out;   // what does not, in the order found
    std::vector<RenamedEntry> renamed;  // entries whose name met an earlier one's
};

// What a user's store holds: containers whose file list was read, files
// whose data file is there, their bytes and the newest one's time.
struct StoreCounts {
    std::uint64_t containers = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::optional<std::int64_t> newest;  // seconds since 1970 (UTC)
};

// Reads one user's store and lays out its saves: every file as
// container/file when `raw` or for a package outside the catalogue,
// otherwise by the catalogue's rule for the package the index names; each
// entry's name made safe and distinct (store_cli/common/entry_names.hpp). A rule
// may write files into `temp_dir`, which must live as long as the entries.
// Raises what fails the user as a whole (an index that cannot be read, a
// layout the store does not fit); what was found left out before that is in
// `plan` all the same, to be said with the failure. With `counts`, every
// data file is also opened to count what the store holds, before the
// layout.
void plan_user(const std::filesystem::path& user_folder, bool raw, const std::filesystem::path& temp_dir,
               UserPlan& plan, StoreCounts* counts = nullptr);

// The bytes each entry will hold, found by opening its file as the writer
// will; an entry that cannot be opened moves to `left_out`. For a dry run
// and a listing.
std::vector<std::uint64_t> check_entries(UserPlan& plan);

}  // namespace sfe
