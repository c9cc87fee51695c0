// The window's "Check backups…" page, without a window: every archive of a
// folder the person picked, each with its state in words (good, damaged and
// what is wrong first, or why it cannot be read), a progress bar while the
// check runs, Cancel, and a line that sums it up with what to do. The Win32
// code runs the job this asks for (core/jobs/verify_job.hpp) and draws what
// it says.
#pragma once

#include "core/jobs/verify_job.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe::window {

enum class CheckState {
    checking,  // the archives are being read
    checked,   // every archive has its state
    stopped,   // Cancel: nothing more is read
    failed,    // the folder could not be read
};

// What a button of the page asks for.
enum class CheckCommand { another_folder, cancel, close };

// What the window does about it.
enum class CheckAction {
    nothing,
    pick_folder,  // the folder picker, then folder_picked() and the check
    ask_stop,     // the stop request to the check
    close_page,   // back to the games
};

struct CheckButtons {
    bool another_folder = false, cancel = false, close = false;
};

// One archive of the folder and its state, made harmless for the screen.
struct CheckRow {
    std::string archive;  // its file name
    std::string state;    // "Good: 3 files", "Damaged: ...", "Cannot be read: ..."
    bool damaged = false;  // damaged or unreadable: the row stands out
};

// An archive's state in words.
std::string archive_state_text(const VerifiedArchive& archive);

class CheckPage {
public:
    // The folder picked; the check of it starts at once.
    explicit CheckPage(std::filesystem::path folder) { request_.folder = std::move(folder); }

    CheckState state() const { return state_; }
    CheckButtons buttons() const;
    CheckAction command(CheckCommand command) const;

    // The request the next check runs.
    const VerifyJobRequest& request() const { return request_; }
    const std::vector<CheckRow>& rows() const { return rows_; }
    // What the check found, in a sentence or two, or where it has got.
    const std::string& summary() const { return summary_; }
    // The row picked in the list; once checked, the first damaged one.
    std::optional<std::size_t> selected() const { return selected_; }
    void select(std::optional<std::size_t> row);
    // The text under the list: the summary, then the selected archive's
    // state in full (the list's column shows only its start).
    std::vector<std::string> text() const;
    // The progress bar's position, 0 to 1000.
    int progress_permille() const { return progress_; }

    // "Check another folder…": checked next.
    void folder_picked(const std::filesystem::path& folder);
    void check_started();
    void check_progress(std::uint64_t done, std::uint64_t total);
    void check_done(const VerifyReport& report);
    void check_stopped();
    // The check failed as a whole (the folder cannot be listed).
    void check_failed(const std::string& why);

private:
    VerifyJobRequest request_;
    CheckState state_ = CheckState::checking;
    std::vector<CheckRow> rows_;
    std::string summary_;
    int progress_ = 0;
    std::optional<std::size_t> selected_;
};

}  // namespace sfe::window
