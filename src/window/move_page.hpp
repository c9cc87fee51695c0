// The window's "Move to the Steam version" page, without a window: the plan
// in words (where the saves go, the files added, replaced and left out, the
// Steam Cloud note), or the Steam accounts to choose from, or why the saves
// cannot go; then what was placed and where the backup is, with Undo. The
// Win32 code runs the jobs this asks for (core/jobs/place_job.hpp) and
// draws what it says.
#pragma once

#include "core/jobs/place_job.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe::window {

enum class MoveState {
    planning,  // the plan is being made
    ready,     // the plan can be carried out: "Move"
    choose,    // more than one Steam folder: the person picks one
    cannot,    // why the saves cannot go (a refused game, no Steam folder yet, Steam running ...)
    moving,    // the backup and the placing run
    moved,     // placed: what and where the backup is; Undo
    not_moved, // the placing failed or was stopped (and undone)
    undoing,   // the undo runs
    undone,    // the folder is as it was
};

// What a button of the page asks for.
enum class MoveCommand { move, another_folder, try_again, undo, cancel, close };

// What the window does about it.
enum class MoveAction {
    nothing,
    start_plan,   // plan_placing with request() on the worker
    start_move,   // run_placing with request() on the worker
    pick_folder,  // the folder picker, then folder_picked()
    start_undo,   // undo_placing_job with undo_archive() on the worker
    ask_stop,     // the stop request to the placing (it undoes what it placed)
    close_page,   // back to the games
};

struct MoveButtons {
    bool move = false, another_folder = false, try_again = false, undo = false, cancel = false, close = false;
};

class MovePage {
public:
    // The game and user (or the archive) chosen, and where backups go.
    explicit MovePage(PlaceJobRequest request) : request_(std::move(request)) {}

    MoveState state() const { return state_; }
    MoveButtons buttons() const;
    MoveAction command(MoveCommand command) const;

    // The request the next plan or move runs.
    const PlaceJobRequest& request() const { return request_; }
    // The text of the page, line by line: the plan, the choice, the reason,
    // or what the move or its undo did.
    const std::vector<std::string>& text() const { return text_; }
    // The Steam folders to choose from, one line each.
    const std::vector<std::string>& choices() const { return choices_; }
    // The backup archive whose record undoes the last placing.
    const std::optional<std::filesystem::path>& undo_archive() const { return undo_archive_; }

    void plan_started();
    void plan_done(const PlaceJobReport& plan);
    // The Steam folder picked from choices(): planned again into it.
    void choose(std::size_t choice);
    // "Another folder…": planned again into the folder picked.
    void folder_picked(const std::filesystem::path& folder);
    void move_started();
    void move_done(const PlaceJobReport& run);
    // A placing's backup archive picked with "Restore from a backup…": the
    // page offers its Undo (the same undo as `place --undo`) at once.
    void undo_offered(const std::filesystem::path& archive);
    void undo_started();
    void undo_done(const UndoJobReport& undo);
    // A job that failed as a whole (an exception on the worker).
    void job_failed(const std::string& why);

private:
    PlaceJobRequest request_;
    MoveState state_ = MoveState::planning;
    MoveState before_undo_ = MoveState::moved;
    std::vector<std::string> text_, choices_;
    std::vector<PlaceFolder> candidates_;
    std::optional<std::filesystem::path> undo_archive_;
    bool refused_ = false;  // the game itself is refused: no folder helps
};

// Whether an archive is the backup a placing wrote of the files it replaced
// ("..._before-place_YYYY-MM-DD_HH_MM_SS.zip", "-N" before ".zip" too), by
// its name: such an archive is undone, not placed.
bool is_before_place_archive(const std::filesystem::path& archive);

// The plan of a placing in words, for the page and its tests.
std::vector<std::string> plan_lines(const PlaceReport& report);

}  // namespace sfe::window
