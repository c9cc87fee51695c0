// Moving saves into the Steam version from the window: the core's job runs
// `place` without a console (plan, placing, stop, undo) against a store and
// a Steam folder of the test's own, and the page's logic turns each report
// into what the window shows and what its buttons do.
#include "core/jobs/backup_job.hpp"
#include "core/jobs/place_job.hpp"
#include "core/jobs/survey_job.hpp"
#include "platform/interrupt.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "text.hpp"
#include "window/move_page.hpp"
#include "window/window_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using window::MoveAction;
using window::MoveCommand;
using window::MovePage;
using window::MoveState;

// Takes the reports of the core's jobs and keeps them for the tests, where the window would show
// them. The texts arrive as string views and are copied into strings, so they can be read after
// the job has returned. One recorder is often handed to several jobs in a row, so its vectors hold
// the sum of all those calls, in the order they came.
class MoveRecordedEvents : public JobEvents {
public:
    std::vector<std::string> warnings, notes, failures, lines;
    std::vector<fs::path> files;
    void warning(std::string_view t) override { warnings.emplace_back(t); }
    void note(std::string_view t) override { notes.emplace_back(t); }
    void failure(std::string_view t) override { failures.emplace_back(t); }
    void file_done(const fs::path& p) override { files.push_back(p); }
    void result_line(std::string_view l) override { lines.emplace_back(l); }
};

// Ends every entry with a newline, the last one too, so one search can run across the border of
// two entries and a failed check prints the page as a person would read it. No entries give an
// empty string.
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

// Each test gets a new fixture, and so a store, Steam folders and backup folder of its own; what
// one test places or undoes is never seen by the next.
class MoveToSteam : public ::testing::Test {
protected:
    // The two sides differ on purpose: Profile1.sav is in both with other contents (a replace),
    // Profile2.sav is in the store only (an add), and mine.txt is in the Steam folder only, so
    // placing and undoing must leave it alone. steam_b stays empty.
    MoveToSteam() {
        test::StoreWriter store(scratch / "Packages");
        store.game("Hades").user("1A_2B").container("Hades").file("Profile1.sav", "new").file("Profile2.sav", "two");
        store.write();
        // The Steam version's folder, with a save to replace and a file of the person's own.
        fs::create_directories(steam_a);
        test::write_file(steam_a / "Profile1.sav", "old");
        test::write_file(steam_a / "mine.txt", "mine");
        fs::create_directories(steam_b);
        fs::create_directories(scratch / "backups");
    }
    PlaceJobRequest request() const {
        PlaceJobRequest r;
        r.source = {scratch / "Packages", std::nullopt, scratch / "Packages", {}, {}};
        r.package = "Hades";
        // 26 is hexadecimal 1A, the part before the underscore in the store's user "1A_2B".
        r.user = "26";  // the user's label: its id, where the store has no gamertag for it
        r.backup_dir = scratch / "backups";
        return r;
    }
    // Stands in for the real Steam lookups, so the jobs neither depend on a Steam installed here
    // nor touch one. The plan, the placing and the undo of one test are given machines that answer
    // alike.
    PlaceMachine machine(std::vector<steam::SaveFolderCandidate> found, bool steam_running = false) const {
        PlaceMachine m;
        m.steam_running = [steam_running] { return steam_running; };
        steam::SaveFolderSearch search;
        search.candidates = std::move(found);
        // The search is captured by value, because the machine is returned and outlives this
        // function's locals. Version and options are ignored: the same candidates come back
        // whatever is asked for.
        m.find_folders = [search](const SteamVersion&, const steam::SteamOptions&) { return search; };
        m.placings = scratch / "placings";
        return m;
    }

    // Must stay declared before steam_a and steam_b: members are initialised in the order of
    // declaration, and both paths are built from it.
    ScratchDir scratch;
    const fs::path steam_a = scratch / "steam" / "userdata" / "12345" / "1145360" / "remote";
    const fs::path steam_b = scratch / "steam" / "userdata" / "12346" / "1145360" / "remote";
};

// The whole flow: the plan in words, Move, the files on the disk and the
// backup named, Undo, and the folder as it was.
TEST_F(MoveToSteam, PlanMoveAndUndoPutTheFolderBack) {
    // A single candidate leaves nothing to choose, so the plan can go straight to ready.
    const PlaceMachine m = machine({{steam_a, "12345", "Ann", true}});
    MoveRecordedEvents events;
    MovePage page(request());
    page.plan_started();
    // No report has come in yet, so there is no plan that a move could follow.
    EXPECT_EQ(page.command(MoveCommand::move), MoveAction::nothing);
    // The job is given the page's own request, here and for the placing, so what is carried out is
    // what the page described.
    PlaceJobReport plan = plan_placing(page.request(), events, m);
    page.plan_done(plan);
    ASSERT_EQ(page.state(), MoveState::ready) << joined_lines(page.text()) << joined_lines(events.failures);
    const std::string said = joined_lines(page.text());
    EXPECT_NE(said.find("Hades, user 26 into " + display_path(steam_a) + " (Steam account 12345, Ann)"),
              std::string::npos) << said;
    // Profile2.sav is the one added and Profile1.sav the one replaced; mine.txt counts as neither.
    EXPECT_NE(said.find("Adds 1 file, replaces 1 file (a backup of them is written first)."), std::string::npos) << said;
    EXPECT_NE(said.find("Steam Cloud's folder"), std::string::npos) << said;
    EXPECT_EQ(test::read_file(steam_a / "Profile1.sav"), "old");  // a plan writes nothing
    EXPECT_TRUE(fs::is_empty(scratch / "backups"));

    // command() only answers which action to take. The caller runs the job and tells the page with
    // move_started and move_done, which is why the test makes those calls itself.
    ASSERT_EQ(page.command(MoveCommand::move), MoveAction::start_move);
    page.move_started();
    EXPECT_EQ(page.command(MoveCommand::cancel), MoveAction::ask_stop);
    page.move_done(run_placing(page.request(), events, m));
    ASSERT_EQ(page.state(), MoveState::moved) << joined_lines(page.text()) << joined_lines(events.failures);
    EXPECT_EQ(test::read_file(steam_a / "Profile1.sav"), "new");
    EXPECT_EQ(test::read_file(steam_a / "Profile2.sav"), "two");
    // The recorder served the plan as well, so two is the total over both calls.
    ASSERT_EQ(events.files.size(), 2u);
    ASSERT_TRUE(page.undo_archive());
    EXPECT_TRUE(fs::exists(*page.undo_archive()));
    EXPECT_NE(joined_lines(page.text()).find("The files it replaced are kept in the backup " +
                                             display_path(*page.undo_archive())),
              std::string::npos) << joined_lines(page.text());
    EXPECT_TRUE(page.buttons().undo);
    EXPECT_FALSE(page.buttons().move);

    // The undo works from the archive and the machine alone; the page's request is not passed to
    // it.
    ASSERT_EQ(page.command(MoveCommand::undo), MoveAction::start_undo);
    page.undo_started();
    EXPECT_EQ(page.command(MoveCommand::cancel), MoveAction::nothing);  // an undo runs to its end
    page.undo_done(undo_placing_job(*page.undo_archive(), std::nullopt, events, m));
    EXPECT_EQ(page.state(), MoveState::undone) << joined_lines(page.text());
    EXPECT_EQ(test::read_file(steam_a / "Profile1.sav"), "old");
    EXPECT_EQ(test::read_file(steam_a / "mine.txt"), "mine");
    // This file was added, not replaced, so putting the folder back means removing it.
    EXPECT_FALSE(fs::exists(steam_a / "Profile2.sav"));
    EXPECT_FALSE(page.buttons().undo);
    EXPECT_EQ(page.command(MoveCommand::close), MoveAction::close_page);
}

// "Restore from a backup…": an archive export wrote is placed by the same
// flow as a move (place --from); the before-place archive that placing
// wrote, picked the same way later, offers its Undo at once, and the undo
// puts the folder back.
TEST_F(MoveToSteam, ARestoredBackupIsPlacedAndItsBeforePlaceArchiveUndoesIt) {
    const PlaceMachine m = machine({{steam_a, "12345", "Ann", true}});
    MoveRecordedEvents events;
    BackupRequest backup{request().source, std::string("Hades"), std::string("26"), scratch / "archives"};
    run_backup(backup, events);
    ASSERT_EQ(events.files.size(), 1u);
    // A copy, not a reference: events goes on recording during the placing below, and a growing
    // vector may move its elements.
    const fs::path archive = events.files[0];
    EXPECT_FALSE(window::is_before_place_archive(archive));

    window::WindowModel model(scratch / "Packages", scratch / "Packages");
    model.reading_started();
    EXPECT_EQ(model.command(window::Command::restore), window::Action::nothing);  // while the stores are read
    // The finished survey is what opens the restore command, which was refused while reading.
    model.survey_done(run_survey({request().source}, events));
    EXPECT_EQ(model.command(window::Command::restore), window::Action::pick_restore_archive);
    std::optional<PlaceJobRequest> restore = model.restore_request(archive, scratch / "backups");
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->from, archive);

    // The started calls are left out here; the page takes the finished reports without them.
    MovePage page(*restore);
    page.plan_done(plan_placing(page.request(), events, m));
    ASSERT_EQ(page.state(), MoveState::ready) << joined_lines(page.text()) << joined_lines(events.failures);
    page.move_done(run_placing(page.request(), events, m));
    ASSERT_EQ(page.state(), MoveState::moved) << joined_lines(page.text());
    EXPECT_EQ(test::read_file(steam_a / "Profile1.sav"), "new");
    ASSERT_TRUE(page.undo_archive());
    const fs::path before_place = *page.undo_archive();
    EXPECT_TRUE(window::is_before_place_archive(before_place)) << before_place;

    MovePage later(*model.restore_request(before_place, scratch / "backups"));
    // No plan is made for this page: offering the archive alone turns Undo on and leaves Move off.
    later.undo_offered(before_place);
    EXPECT_TRUE(later.buttons().undo);
    EXPECT_FALSE(later.buttons().move);
    EXPECT_NE(joined_lines(later.text()).find("Undo puts that folder back"), std::string::npos);
    ASSERT_EQ(later.command(MoveCommand::undo), MoveAction::start_undo);
    later.undo_started();
    later.undo_done(undo_placing_job(*later.undo_archive(), std::nullopt, events, m));
    EXPECT_EQ(later.state(), MoveState::undone) << joined_lines(later.text());
    EXPECT_EQ(test::read_file(steam_a / "Profile1.sav"), "old");
    EXPECT_EQ(test::read_file(steam_a / "mine.txt"), "mine");
    EXPECT_FALSE(fs::exists(steam_a / "Profile2.sav"));
}

// The mark in the name decides together with the extension: a "-2" after the time and an
// upper-case ".ZIP" still count, while a salvage archive or a ".txt" with the mark does not.
TEST(MovePageLogic, BeforePlaceArchivesAreKnownByTheirNames) {
    struct Case {
        const char* name;
        bool before_place;
    } cases[] = {
        {"hades_26_before-place_2024-03-05_14_07_09.zip", true},
        {"hades_26_before-place_2024-03-05_14_07_09-2.ZIP", true},
        {"hades_26_2024-03-05_14_07_09.zip", false},
        {"hades_26_salvage_2024-03-05_14_07_09.zip", false},
        {"hades_26_before-place_2024-03-05_14_07_09.txt", false},
    };
    // The test makes no such files; the paths are only text to be judged.
    for (const Case& c : cases)
        EXPECT_EQ(window::is_before_place_archive(fs::path("C:/x") / c.name), c.before_place) << c.name;
}

// A stop request during the placing undoes it, as Ctrl+C does on the
// command line, and the window can go on afterwards.
TEST_F(MoveToSteam, AStopUndoesThePlacing) {
    PlaceMachine m = machine({{steam_a, "12345", "Ann", true}});
    // The stop comes from the machine itself, so the test needs no second thread and no timing;
    // the store has two files to place.
    m.stop_after = 1;
    MoveRecordedEvents events;
    MovePage page(request());
    page.plan_done(plan_placing(page.request(), events, m));
    ASSERT_EQ(page.state(), MoveState::ready);
    page.move_started();
    page.move_done(run_placing(page.request(), events, m));
    EXPECT_EQ(page.state(), MoveState::not_moved);
    EXPECT_NE(joined_lines(page.text()).find("stopped; every file is as it was"), std::string::npos)
        << joined_lines(page.text());
    EXPECT_EQ(test::read_file(steam_a / "Profile1.sav"), "old");
    EXPECT_FALSE(fs::exists(steam_a / "Profile2.sav"));
    // The placing has already been undone, so there is nothing left to offer an Undo for.
    EXPECT_FALSE(page.undo_archive());
    // The request is asked for without naming a job, so one left standing would reach into
    // whatever runs next.
    EXPECT_FALSE(stop_requested());
    // Trying again begins with a new plan, not with the move.
    EXPECT_EQ(page.command(MoveCommand::try_again), MoveAction::start_plan);
}

// What the plan cannot do is said in words, with the way on.
TEST_F(MoveToSteam, ChoicesAndRefusalsAreSaidWithTheWayOn) {
    MoveRecordedEvents events;
    {
        SCOPED_TRACE("two Steam accounts");
        // The second name holds a raw escape byte, as a terminal control sequence would; the page
        // must show it as the visible text \x1b.
        const PlaceMachine m = machine({{steam_a, "12345", "Ann", true}, {steam_b, "12346", "Bob\x1b[2J", true}});
        MovePage page(request());
        page.plan_done(plan_placing(page.request(), events, m));
        ASSERT_EQ(page.state(), MoveState::choose);
        ASSERT_EQ(page.choices().size(), 2u);
        // rfind from position 0 compared with 0 means "starts with". The time of the newest file
        // varies from run to run, so only the text before and after it is checked. The 2 files are
        // Profile1.sav and mine.txt: the person's own file counts too.
        EXPECT_EQ(page.choices()[0].rfind("Ann (Steam account 12345): 2 files, newest ", 0), 0u) << page.choices()[0];
        EXPECT_TRUE(page.choices()[0].ends_with(" UTC, Steam Cloud")) << page.choices()[0];
        EXPECT_EQ(page.choices()[1].rfind("Bob\\x1b[2J (Steam account 12346): 0 files", 0), 0u) << page.choices()[1];
        EXPECT_FALSE(page.buttons().move);
        // Choices are counted from 0, so 1 is the second account, and its id goes into the request
        // for the next plan.
        page.choose(1);
        EXPECT_EQ(page.request().steam_user, "12346");
        EXPECT_EQ(test::read_file(steam_a / "Profile1.sav"), "old");
    }
    {
        SCOPED_TRACE("Steam is running");
        MovePage page(request());
        page.plan_done(plan_placing(page.request(), events, machine({{steam_a, "12345", "Ann", true}}, true)));
        EXPECT_EQ(page.state(), MoveState::cannot);
        EXPECT_EQ(page.text().back(), "Steam is running. Quit Steam, then Try again.");
        EXPECT_EQ(page.command(MoveCommand::try_again), MoveAction::start_plan);
        EXPECT_EQ(page.command(MoveCommand::move), MoveAction::nothing);
    }
    {
        SCOPED_TRACE("no folder yet");
        PlaceMachine m = machine({});
        const fs::path looked = scratch / "Documents" / "Saved Games" / "Hades";
        // Replaces the fixture's search with one that has no candidates but names where it looked,
        // since the page has to list those places.
        m.find_folders = [looked](const SteamVersion&, const steam::SteamOptions&) {
            steam::SaveFolderSearch search;
            search.looked_in = {looked};
            return search;
        };
        MovePage page(request());
        page.plan_done(plan_placing(page.request(), events, m));
        EXPECT_EQ(page.state(), MoveState::cannot);
        const std::string said = joined_lines(page.text());
        EXPECT_NE(said.find("Start the Steam version of the game once, quit it, and Try again (or choose the folder "
                            "with \"Another folder…\"). Looked for:\n  " + display_path(looked)),
                  std::string::npos) << said;
        // The window must not advise a command-line option; its way on is the button.
        EXPECT_EQ(said.find("--into"), std::string::npos) << said;
        EXPECT_EQ(page.command(MoveCommand::another_folder), MoveAction::pick_folder);
    }
    {
        SCOPED_TRACE("another folder");
        const fs::path other = scratch / "other";
        fs::create_directories(other);
        MovePage page(request());
        page.plan_done(plan_placing(page.request(), events, machine({})));
        // The machine still finds no folder, so only the picked one, carried in page.request(),
        // can bring the second plan to ready.
        page.folder_picked(other);
        page.plan_done(plan_placing(page.request(), events, machine({})));
        ASSERT_EQ(page.state(), MoveState::ready) << joined_lines(page.text());
        page.move_done(run_placing(page.request(), events, machine({})));
        EXPECT_EQ(page.state(), MoveState::moved) << joined_lines(page.text());
        EXPECT_EQ(test::read_file(other / "Profile1.sav"), "new");
        // The picked folder was empty: both saves are added and none replaced.
        EXPECT_NE(joined_lines(page.text()).find("No file was replaced"), std::string::npos)
            << joined_lines(page.text());
    }
}

// A game the Steam version cannot take is refused whatever the folder: no
// "Another folder…".
TEST(MovePageLogic, ARefusedGameOffersNoOtherFolder) {
    // The report is filled in by hand, so this checks the page's wording and buttons without a
    // store or a job.
    PlaceJobReport plan;
    plan.status = 3;
    plan.report.game = "Forza\x07";
    plan.report.refusal = "its saves are bound to the Xbox account";
    MovePage page(PlaceJobRequest{});
    page.plan_done(plan);
    EXPECT_EQ(page.state(), MoveState::cannot);
    EXPECT_EQ(page.text().front(),
              "Forza\\x07 cannot be moved to the Steam version: its saves are bound to the Xbox account. Nothing was "
              "written.");
    EXPECT_FALSE(page.buttons().another_folder);
    // The command is refused as well as the button hidden, so a command that arrives some other
    // way opens no folder picker.
    EXPECT_EQ(page.command(MoveCommand::another_folder), MoveAction::nothing);
    // With no job running, cancel closes the page; during a move it asks for a stop, and during an
    // undo it does nothing.
    EXPECT_EQ(page.command(MoveCommand::cancel), MoveAction::close_page);
}

}  // namespace
}  // namespace sfe
