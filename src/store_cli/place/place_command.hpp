// savefile-store place: puts one game's saves, for one user, into the folder
// where the Steam version of the game reads them (or into any folder named
// with --into), without ever costing a file that was there.
//
// The run, in order: the saves (from the store or an archive); the game's
// refusal, where its row has one; the destination (--into, or the one
// existing save folder of the Steam version on this machine); the plan,
// which a dry run prints and stops at; Steam must not be running; the
// backup archive of every file the plan replaces, with the record of the
// placing (place_record.hpp), read back whole; the journal's "unfinished"
// (place_journal.hpp); the files, each written beside its destination and
// renamed over it, all of them undone when anything fails or a stop request
// comes. One placing at a time into a folder: its lock is held from the
// plan to the last write. With --undo: place_undo.hpp.
//
// Exit statuses: 0 placed (a dry run: the plan can be carried out); 1
// nothing to place (no store, no game or user matched, no saves); 2 a choice
// is needed (more than one game and user, more than one Steam folder, no
// folder known for the game without --into), nothing written; 3 refused or
// failed, nothing changed (a refused game, Steam running, no Steam folder
// yet, an entry that cannot be placed, the backup or the placing failed and
// was undone; another placing into the folder; an earlier one unfinished);
// 4 placed, but saves the store could not give were left out, another store
// or user could not be read, or a filter matched nothing; 5 some files could
// not be put back as they were (named, with where their copies are); 130,
// 143, 129 stopped, and undone.
#pragma once

#include "platform/disk_room.hpp"
#include "save_archive.hpp"
#include "store_cli/command_line.hpp"
#include "steam/save_folders.hpp"

#include <cstddef>
#include <functional>
#include <optional>

namespace sfe {

class Console;
struct PlaceReport;
struct SteamVersion;

// What the command asks of this machine, replaceable in tests.
struct PlaceMachine {
    std::function<bool()> steam_running = steam::steam_is_running;
    std::function<steam::SaveFolderSearch(const SteamVersion&, const steam::SteamOptions&)> find_folders =
        [](const SteamVersion& game, const steam::SteamOptions& options) {
            return steam::find_save_folders(game, options);
        };
    // Steam's folder and its libraries on this machine (none where Steam is
    // not found): a folder --into names within one of them (Steam's userdata,
    // a game's folder, a Proton prefix) is Steam's to manage, and is not
    // placed into while Steam runs. A folder outside them is.
    std::function<std::vector<std::filesystem::path>()> steam_folders;
    // What a dry run asks of the disks (tests make their own): the room on
    // the disk of a folder, and whether the folder can be written.
    std::function<std::optional<platform::DiskRoom>(const std::filesystem::path&)> disk_room = platform::disk_room;
    std::function<bool(const std::filesystem::path&, std::error_code&)> may_write_in = platform::may_write_in;
    // A stop request (as SIGTERM) once this many files are placed: for the
    // tests of the stop, which set it through the environment variable
    // SFE_TEST_PLACE_STOP_AFTER in a build with the tests.
    std::optional<std::size_t> stop_after;
    // Once this many files are placed, the placing waits to be killed:
    // SFE_TEST_PLACE_PAUSE_AFTER, for the tests of a placing killed half-way.
    // Neither variable is read by a build without the tests.
    std::optional<std::size_t> pause_after;
    // Where the journals and locks of the placings are
    // (place_journal.hpp); this_machine() gives the user's own.
    std::filesystem::path placings;
};

// The machine's own, with the test variable read.
PlaceMachine this_machine();

int place_saves(const PlaceRequest& request, Console& console, ArchiveOptions archive_options = {},
                const PlaceMachine& machine = this_machine());

// The same run (never --undo), with what it found, decided and did given
// back: the window's job shows it in its own words.
int place_saves(const PlaceRequest& request, Console& console, ArchiveOptions archive_options,
                const PlaceMachine& machine, PlaceReport& report);

}  // namespace sfe
