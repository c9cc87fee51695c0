// savefile-store's command line: commands and options, parsed with CLI11.
// Parsing writes nothing and reads only what tells a mistaken folder from
// a right one: it yields what to do, or the text to print and the exit
// status (help, version, a usage error).
#pragma once

#include "store_cli/common/exit_status.hpp"
#include "store_cli/common/store_selection.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sfe {

// What every command that reads stores takes.
struct CommonOptions {
    StoreSelection from;
    bool json = false;   // one JSON document on standard output
    bool quiet = false;  // no warnings (errors are still said)
};

struct ListRequest {
    CommonOptions common;
};

struct ExportRequest {
    CommonOptions common;
    bool raw = false;             // container/file for catalogued games too
    std::filesystem::path out;    // where the archives go; empty: the working folder
    bool dry_run = false;         // say what would be written; create nothing
    bool if_changed = false;      // nothing written where the newest archive holds the same saves
    unsigned keep = 0;            // archives kept per game and user in `out`; 0: all
    std::chrono::seconds wait_lock{0};  // how long to wait for another run that holds `out`
};

struct VerifyRequest {
    CommonOptions common;  // the store to compare with, where against_store
    std::vector<std::filesystem::path> archives;
    // Among `archives`, the patterns with wildcards that matched no file
    // (on Windows, which leaves the wildcards to the program): each is said
    // as an archive that cannot be read.
    std::vector<std::filesystem::path> unmatched;
    bool against_store = false;  // also compare with what export would write now
    bool raw = false;            // ... with --raw
};

// savefile-store salvage: the files a store holds that its index no longer
// names, one archive per user.
struct SalvageRequest {
    CommonOptions common;
    std::filesystem::path out;    // where the archives go; empty: the working folder
    bool dry_run = false;         // say what would be written; create nothing
    std::chrono::seconds wait_lock{0};  // how long to wait for another run that holds `out`
};

// savefile-store place: one game and user's saves into the folder where the
// Steam version of the game reads them, or into --into.
struct PlaceRequest {
    CommonOptions common;                               // the store, unless `from`
    std::optional<std::filesystem::path> from;          // an archive of export or the extractor instead
    std::optional<std::filesystem::path> into;          // the destination; none: the Steam version's folder
    std::optional<std::filesystem::path> steam;         // Steam's folder, instead of the one found
    std::optional<std::string> steam_user;              // the Steam account: 32-bit account id or 64-bit Steam id
    std::filesystem::path backup_dir;                   // where the backup archive goes; empty: the working folder
    bool dry_run = false;                               // print the plan, write nothing
    std::optional<std::filesystem::path> undo;          // put the folder back from this backup archive instead
    std::chrono::milliseconds wait_lock{0};             // how long to wait for another placing into the folder
    bool verbose = false;                               // every file in the text report, not the first ones
};

// How many files of a long list place's text report shows without
// --verbose: a game of thousands of small saves would print thousands of
// lines; --json lists every one.
inline constexpr std::size_t place_listed_files = 10;

// Help and the version go to standard output with status 0; a usage error,
// one line that names the help to read, to standard error with status 2.
struct CommandLineReply {
    std::string text;
    bool to_error = false;
    int status = 0;
};

using StoreCommand =
    std::variant<ListRequest, ExportRequest, SalvageRequest, VerifyRequest, PlaceRequest, CommandLineReply>;

// `args` without the program name, UTF-8. `default_root` is the packages
// root when neither --packages nor --store is given (%LOCALAPPDATA%\Packages),
// nothing when LOCALAPPDATA is not set; gamertags of a store given with
// --store are looked up under `gamertags_root`.
// A usage error of `command` (empty: of the program), said in one line.
CommandLineReply usage_error_reply(const std::string& command, const std::string& message);

// What is wrong with a packages folder, whether --packages or LOCALAPPDATA
// named it: not there, not a folder, or not to be examined; nothing when it
// is a folder.
std::optional<std::string> packages_folder_problem(const std::filesystem::path& folder);

StoreCommand parse_store_command_line(const std::vector<std::string>& args,
                                      const std::optional<std::filesystem::path>& default_root,
                                      const std::filesystem::path& gamertags_root);

}  // namespace sfe
