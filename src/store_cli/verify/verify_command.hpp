// savefile-store verify: reads archives whole and says what a reader
// extracting them would find wrong (the archive check, zip_check.hpp); with
// --against-store it also compares each archive with what export would write
// now for the game and user its name belongs to, entry by entry.
//
// An archive belongs to the game and user of the selection whose archive
// names it has: prefix_label_YYYY-MM-DD_HH_MM_SS.zip, or with -N before
// ".zip" (archive_history.hpp). One whose name fits none is reported so, and
// compared with nothing.
//
// Results go into the report first; the text, the JSON document
// (verify_json.hpp) and the exit status are views of it.
#pragma once

#include "store_cli/command_line.hpp"
#include "store_cli/common/entry_checksums.hpp"
#include "store_cli/common/run_failure.hpp"
#include "store_cli/common/user_plan.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

class Console;

// What the archive check found wrong: the first problems, a few per entry
// and a few dozen per archive (ZipProblemLimits), each referring to its
// entry by index; every other one only counted. So what verify holds and
// prints stays bounded whatever the archive.
struct VerifyProblem {
    std::optional<std::size_t> entry;  // the entry's index in the central directory, where it is one entry's
    std::uint64_t offset = 0;
    std::string what;
};

// An entry that problems shown refer to: its name once, and how many
// problems it has in all.
struct VerifyProblemEntry {
    std::size_t index = 0;
    std::string name;
    std::uint64_t problems = 0;
};

// An archive compared with the store.
struct StoreComparison {
    bool matched = false;  // its name belongs to a game and user of the selection
    std::string game;      // where matched: the title or the package family name
    std::optional<std::string> package;
    std::string user;      // the label
    std::string folder;    // the user folder's name
    // Compared: its central directory could be read. The comparison holds
    // every entry's state.
    bool compared = false;
    EntryComparison comparison;
    std::vector<LeftOut> left_out;  // what export would leave out now
    bool same() const { return matched && compared && comparison.same; }
};

struct VerifiedArchive {
    std::filesystem::path path;  // as given
    std::optional<std::string> error;  // it cannot be read at all
    std::size_t entries = 0;           // in its central directory
    std::vector<VerifyProblem> problems;  // those shown, in the order found
    std::vector<VerifyProblemEntry> problem_entries;  // those the problems shown refer to
    std::uint64_t problem_count = 0;  // every problem found
    // Problems not shown and of no entry in problem_entries.
    std::uint64_t unlisted_problems = 0;
    std::optional<StoreComparison> store;  // with --against-store
    bool damaged() const { return error || problem_count > 0; }
    const VerifyProblemEntry* problem_entry(std::size_t index) const;
};

// A game or user whose store could not be read for the comparison.
using VerifyFailure = RunFailure;

struct VerifyReport {
    bool against_store = false;
    std::vector<VerifiedArchive> archives;
    std::vector<VerifyFailure> failures;
    std::vector<std::string> unmatched_games, unmatched_users;
};

// 0 every archive is good (and, with --against-store, the same as the
// store); 3 an archive is damaged or cannot be read, or a store could not be
// read; 4 the archives are good but one differs from the store or belongs
// to no game and user of it, or a filter matched nothing.
int verify_status(const VerifyReport& report);

// Runs verify: the report as text on standard output (or one JSON
// document), damaged archives and failures also on standard error. Yields
// the exit status.
int verify_archives(const VerifyRequest& request, Console& console);

}  // namespace sfe
