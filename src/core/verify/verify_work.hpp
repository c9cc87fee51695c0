// The check of archives behind `savefile-store verify` and the window's
// "Check backups…": each archive read whole for what a reader extracting it
// would find wrong (the archive check, zip_check.hpp); where asked, each
// compared with what export would write now for the game and user its name
// belongs to, entry by entry.
//
// An archive belongs to the game and user of the selection whose archive
// names it has: prefix_label_YYYY-MM-DD_HH_MM_SS.zip, or with -N before
// ".zip" (archive_history.hpp). One whose name fits none is reported so, and
// compared with nothing.
//
// Nothing here prints: what is found goes into the report, a store that
// cannot be read and a filter that matched nothing also to the events as
// they are met. The command renders the report as text or JSON; the window
// as rows.
#pragma once

#include "core/job_events.hpp"
#include "store_cli/common/entry_checksums.hpp"
#include "store_cli/common/run_failure.hpp"
#include "store_cli/common/store_selection.hpp"
#include "store_cli/common/user_plan.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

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
    std::optional<StoreComparison> store;  // when compared with the store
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

// What to check.
struct VerifyWork {
    std::vector<std::filesystem::path> archives;
    // Among `archives`, the patterns with wildcards that matched no file:
    // each is reported as an archive that cannot be read, with
    // unmatched_pattern_text as its error.
    std::vector<std::filesystem::path> unmatched;
    bool against_store = false;  // also compare with what export would write now
    StoreSelection store;        // ... of this store, its --game and --user
    bool raw = false;            // ... with --raw
};

// The error of a pattern that matched no file.
inline constexpr std::string_view unmatched_pattern_text = "no file matches it";

// 0 every archive is good (and, when compared, the same as the store); 3 an
// archive is damaged or cannot be read, or a store could not be read; 4 the
// archives are good but one differs from the store or belongs to no game
// and user of it, or a filter matched nothing.
int verify_status(const VerifyReport& report);

// Checks the archives in order. The events hear a failure of a store read
// for the comparison ("Hades, user 26: why") and a warning for a filter
// that matched nothing and for an archive of no game and user, as they are
// met; the archive progress (if watched) counts the archives checked. A
// stop asked through the events raises JobStopped before the next archive.
VerifyReport run_verify(const VerifyWork& work, JobEvents& events);

}  // namespace sfe
