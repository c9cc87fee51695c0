// What a run of `savefile-store place` found, decided and did: the text on
// the console, the JSON document and the exit status are views of it.
#pragma once

#include "core/place/place_backup.hpp"
#include "core/place/place_files.hpp"
#include "core/place/place_plan.hpp"
#include "core/place/place_source.hpp"
#include "store_cli/common/run_failure.hpp"
#include "store_cli/common/user_plan.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

// A folder the saves may go to, and what it holds now.
struct PlaceFolder {
    std::filesystem::path folder;
    std::string account;  // the Steam account's folder name; empty where the folder has none
    std::string persona;  // the account's Steam persona name, where known (untrusted: Steam's file)
    bool steam_cloud = false;
    std::uint64_t files = 0;                // regular files below it now
    std::optional<std::int64_t> newest;     // the newest one's time, seconds since 1970 (UTC)
};

struct PlaceReport {
    bool dry_run = false;
    std::string game;                    // empty until the saves are found
    std::optional<std::string> package;
    std::string user;
    bool from_archive = false;
    std::filesystem::path source;        // the user's folder in the store, or the archive
    std::optional<std::string> refusal;  // the game's row refuses it: why
    std::string note;                    // the row's advice for the Steam version, if any
    std::optional<PlaceFolder> destination;
    std::vector<PlaceFolder> candidates;  // the Steam version's folders, when one must be chosen
    std::vector<SourceMatch> matches;     // the games and users matched, when one must be chosen
    std::optional<PlacePlan> plan;
    std::vector<LeftOut> left_out;        // saves the store could not give
    std::optional<PlaceBackup> backup;   // its path in full
    std::optional<std::filesystem::path> unfinished;  // the archive of an earlier placing that did not finish
    std::optional<std::filesystem::path> would_back_up;  // a dry run: the backup archive the real run would write
    enum class Outcome {
        not_placed,   // nothing was written (a refusal, a choice to make, nothing to place, a failure before)
        would_place,  // a dry run whose plan can be carried out
        placed,       // every file placed
        in_place,     // every file held the save already: nothing written
        undone,       // the placing failed or was stopped, and the folder is as it was
        not_undone,   // ... and some files could not be put back: `not_restored`
    } outcome = Outcome::not_placed;
    std::vector<std::filesystem::path> placed;  // files placed (none after an undo)
    std::vector<std::filesystem::path> undone;  // files placed and then undone: the folder as it was
    std::vector<NotRestored> not_restored;
    std::optional<std::string> error;           // what refused or failed the run
    std::vector<RunFailure> failures;           // stores and users that could not be read
    std::vector<std::string> unmatched_games, unmatched_users;
};

const char* place_outcome_name(PlaceReport::Outcome outcome);

}  // namespace sfe
