// The window's logic and the jobs beneath it, without a window: what each
// page shows, what each button does, and that a backup from the window is
// the export's, stops cleanly and leaves nothing half-written.
#include "core/jobs/backup_job.hpp"
#include "core/jobs/salvage_job.hpp"
#include "core/jobs/survey_job.hpp"
#include "errors.hpp"
#include "store/user_folders.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_packages.hpp"
#include "support/tree_digest.hpp"
#include "window/window_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using namespace window;

// Events that keep what a job said, and can ask for a stop after a number
// of progress updates.
class RecordedEvents : public JobEvents, public ArchiveProgress {
public:
    std::vector<std::string> warnings, notes, failures, lines;
    std::vector<fs::path> files;
    int updates = 0;
    int stop_after = -1;  // updates; -1: never

    void warning(std::string_view t) override { warnings.emplace_back(t); }
    void note(std::string_view t) override { notes.emplace_back(t); }
    void failure(std::string_view t) override { failures.emplace_back(t); }
    void file_done(const fs::path& p) override { files.push_back(p); }
    void result_line(std::string_view l) override { lines.emplace_back(l); }
    ArchiveProgress* archive_progress() override { return this; }
    bool should_stop() const override { return stop_after >= 0 && updates >= stop_after; }
    void start(std::uint64_t) override {}
    void update(std::uint64_t, std::string_view) override { ++updates; }
    void finish() override {}
};

std::tm fixed_time(int minute) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = minute;
    return t;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder))
            // The export's lock of the folder stays, as after a command line's run.
            if (e.path().filename() != ".savefile-store.lock") names.insert(path_text(e.path().filename()));
    return names;
}

// Hades with two users: one whole, one whose sync did not finish; and a
// game outside the catalogue.
struct TwoGames {
    ScratchDir scratch;
    fs::path root = scratch / "Packages";
    TwoGames() {
        test::StoreWriter store(root);
        auto& whole = store.package(test::hades).user("1A_2B");
        whole.container("Slot0").file("Profile", std::string(3 << 20, 'p'), 1709647629).file("Meta", "m", 1709600000);
        auto& partial = store.package(test::hades).user("0F_00");
        partial.container("Slot1").file("Profile", "q");
        partial.container("Gone").has_file_list = false;
        store.package("Some.Other_1").user("0E_00").container("C").file("F", "f");
        store.write();
    }
    SurveyRequest request() const { return {{root, std::nullopt, root, {}, {}}}; }
};

TEST(WindowModel, PagesAndButtonsFollowTheJobs) {
    TwoGames store;
    WindowModel model(store.root, store.root);
    EXPECT_EQ(model.page(), Page::reading);
    model.reading_started();
    // While the stores are read nothing can be started, and there is nothing to cancel.
    Buttons b = model.buttons();
    EXPECT_FALSE(b.refresh || b.open_copy || b.back_up || b.check_backups || b.cancel || b.open_folder);
    EXPECT_EQ(model.command(Command::refresh), Action::nothing);
    EXPECT_EQ(model.command(Command::check_backups), Action::nothing);

    RecordedEvents events;
    model.survey_done(run_survey(model.survey_request(), events));
    ASSERT_EQ(model.page(), Page::games);
    ASSERT_EQ(model.rows().size(), 3u);
    ASSERT_TRUE(model.selected());
    EXPECT_TRUE(model.buttons().back_up);
    EXPECT_EQ(model.command(Command::back_up), Action::pick_backup_folder);
    EXPECT_EQ(model.command(Command::move), Action::open_move_page);
    EXPECT_EQ(model.command(Command::check_backups), Action::pick_check_folder);
    ASSERT_TRUE(model.move_request(store.scratch / "backups"));
    EXPECT_EQ(model.move_request(store.scratch / "backups")->user, model.backup_request(store.scratch / "out")->user);
    EXPECT_EQ(model.command(Command::refresh), Action::start_reading);  // F5
    EXPECT_EQ(model.command(Command::cancel), Action::nothing);
    EXPECT_EQ(model.command(Command::close), Action::close_window);

    model.backup_started(store.scratch / "out");
    b = model.buttons();
    EXPECT_TRUE(b.cancel);
    EXPECT_FALSE(b.refresh || b.open_copy || b.back_up || b.move || b.check_backups || b.open_folder);
    EXPECT_FALSE(model.move_request(store.scratch / "backups"));
    EXPECT_EQ(model.command(Command::cancel), Action::ask_stop);  // Esc
    // Closing the window during a backup stops it first.
    EXPECT_EQ(model.command(Command::close), Action::ask_stop);
    EXPECT_FALSE(model.backup_request(store.scratch / "out"));
    model.backup_progress(50, 200);
    EXPECT_EQ(model.progress_permille(), 250);

    model.backup_done({BackupOutcome::End::done, store.scratch / "out", {store.scratch / "out" / "a.zip"}, {}, {}, {}});
    EXPECT_TRUE(model.buttons().open_folder);
    EXPECT_EQ(model.command(Command::open_folder), Action::open_folder);
    EXPECT_EQ(model.last_backup_folder(), store.scratch / "out");
    EXPECT_EQ(model.progress_permille(), 1000);
}

TEST(WindowModel, NothingFoundSaysWhereItLookedAndAFailureWhy) {
    ScratchDir scratch;
    fs::create_directories(scratch / "Packages");
    RecordedEvents events;
    struct Case {
        std::string name;
        std::optional<fs::path> root;
        Page page;
        std::string says;
    } cases[] = {
        {"empty packages folder", scratch / "Packages", Page::nothing_found, path_text(scratch / "Packages")},
        {"no LOCALAPPDATA", std::nullopt, Page::nothing_found, "LOCALAPPDATA is not set"},
        {"packages folder is a file", scratch / "file", Page::failed, "cannot be read from"},
    };
    test::write_file(scratch / "file", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowModel model(c.root, scratch / "Packages");
        model.reading_started();
        model.survey_done(run_survey(model.survey_request(), events));
        EXPECT_EQ(model.page(), c.page);
        EXPECT_NE(model.page_text().find(c.says), std::string::npos) << model.page_text();
        EXPECT_FALSE(model.buttons().back_up);
        EXPECT_EQ(model.command(Command::open_copy), Action::pick_store_folder);
        // Backups may be all that is left of the saves: they can be checked.
        EXPECT_EQ(model.command(Command::check_backups), Action::pick_check_folder);
    }
}

TEST(WindowModel, RowsShowEachUserWithItsStateAndSavesAsTheArchiveNamesThem) {
    TwoGames store;
    RecordedEvents events;
    Survey survey = run_survey(store.request(), events);
    std::vector<GameRow> rows = game_rows(survey);
    ASSERT_EQ(rows.size(), 3u);
    // By title (the survey reads Some.Other_1 before SupergiantGamesLLC.Hades_...),
    // a game's users by folder name: 0F_00 (15) before 1A_2B (26).
    EXPECT_EQ(rows[0].game, "Hades");
    EXPECT_EQ(rows[0].user_label, "15");
    EXPECT_EQ(rows[0].saves, "1");
    EXPECT_EQ(rows[0].state, "Not fully synced: 1 save missing");
    EXPECT_NE(rows[0].explanation.find("read again (F5)"), std::string::npos) << rows[0].explanation;
    EXPECT_TRUE(rows[0].can_back_up);
    EXPECT_EQ(rows[1].game, "Hades");
    EXPECT_EQ(rows[1].user_label, "26");
    EXPECT_EQ(rows[1].saves, "2");
    EXPECT_EQ(rows[1].size, "3.0 MB");
    EXPECT_EQ(rows[1].newest, "2024-03-05 14:07 UTC");
    EXPECT_EQ(rows[1].state, "OK");
    EXPECT_EQ(rows[1].explanation, "");
    EXPECT_EQ(rows[2].game, "Some.Other_1");

    const std::vector<SaveRow> saves = save_rows(survey.stores[rows[1].store].users[rows[1].user]);
    std::vector<std::string> names;
    for (const SaveRow& s : saves) names.push_back(s.name);
    // The names an export writes into its archive, and their sizes.
    ASSERT_EQ(names.size(), 2u);
    for (const SaveRow& s : saves) EXPECT_TRUE(s.size == "3.0 MB" || s.size == "1 byte") << s.name << " " << s.size;
}

TEST(WindowModel, NamesFromAStoreAreMadeHarmless) {
    ScratchDir scratch;
    fs::path root = scratch / "Packages";
    test::StoreWriter store(root);
    // A package folder's name can hold a direction override on every
    // system (a control character not on Windows); the index's names hold
    // anything.
    store.package("Evil\xe2\x80\xae.Game_1").user("1A_2B").container("C\x1b[2J").file("F\xe2\x80\xaegpj\x07.exe", "f");
    store.identity(R"({"XboxUserId": 26, "Gamertag": "Bad\u202Egamer\u0007"})");
    store.write();
    RecordedEvents events;
    Survey survey = run_survey({{root, std::nullopt, root, {}, {}}}, events);
    std::vector<GameRow> rows = game_rows(survey);
    ASSERT_EQ(rows.size(), 1u);
    std::vector<std::string> texts = {rows[0].game, rows[0].user_label};
    for (const SaveRow& s : save_rows(survey.stores[0].users[0])) texts.push_back(s.name);
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(t.find('\x1b'), std::string::npos);
        EXPECT_EQ(t.find('\a'), std::string::npos);
        EXPECT_EQ(t.find("\xe2\x80\xae"), std::string::npos);  // U+202E
    }
    EXPECT_NE(rows[0].user_label.find("gamer"), std::string::npos);
}

TEST(WindowSizes, AsExplorerCounts) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bytes"},         {1, "1 byte"},           {1023, "1023 bytes"},           {1024, "1.0 KB"},
        {1536, "1.5 KB"},       {1048576, "1.0 MB"},     {5ull << 30, "5.0 GB"},         {3ull << 40, "3.0 TB"},
        {2048ull << 40, "2048.0 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

// A backup from the window is an export: the same archive name and record,
// so that a later `export --if-changed` in the folder finds it the same.
TEST(BackupJob, WritesTheArchiveExportWritesAndCountsInItsHistory) {
    TwoGames store;
    RecordedEvents events;
    WindowModel model(store.root, store.root);
    model.survey_done(run_survey(model.survey_request(), events));
    model.select(1);  // Hades, user 26
    const fs::path out = store.scratch / "backups";
    std::optional<BackupRequest> request = model.backup_request(out);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->package, test::hades);
    EXPECT_EQ(request->user, "26");

    ArchiveOptions options;
    options.clock = [] { return fixed_time(7); };
    BackupReport report = run_backup(*request, events, options);
    EXPECT_TRUE(events.failures.empty()) << events.failures.front();
    ASSERT_EQ(events.files.size(), 1u);  // only the user chosen
    EXPECT_EQ(names_in(out), (std::set<std::string>{"hades_26_2024-03-05_14_07_00.zip"}));
    ASSERT_EQ(report.archives.size(), 1u);
    EXPECT_EQ(report.archives[0].outcome, ExportedArchive::Outcome::written);
    // The saves the window listed are the archive's entries, name for name.
    std::vector<std::string> listed, written;
    for (const SaveRow& s : model.selected_saves()) listed.push_back(s.name);
    for (const WrittenEntry& e : report.archives[0].entries) written.push_back(e.name);
    EXPECT_EQ(listed, written);
    EXPECT_TRUE(events.lines.empty());  // nothing printed for a reader of text

    // The command line's export with --if-changed, a minute later, counts it.
    ExportRequest again = backup_export_request(*request);
    again.if_changed = true;
    options.clock = [] { return fixed_time(8); };
    RecordedEvents later;
    ExportReport second = run_export(again, later, options);
    ASSERT_EQ(second.archives.size(), 1u);
    EXPECT_EQ(second.archives[0].outcome, ExportedArchive::Outcome::unchanged);
    EXPECT_EQ(names_in(out).size(), 1u);
}

// Cancel: the archive being written is removed, the folder is as before;
// archives finished earlier in the job stay whole.
TEST(BackupJob, AStopLeavesNothingHalfWritten) {
    TwoGames store;
    const fs::path out = store.scratch / "backups";
    fs::create_directories(out);
    test::write_file(out / "mine.txt", "a person's file");
    struct Case {
        const char* name;
        std::optional<std::string> user;
        int stop_after;
        std::set<std::string> left;
    } cases[] = {
        // The 3 MB save is written in several blocks: the stop comes between them.
        {"during the only archive", "26", 1, {"mine.txt"}},
        // User 15's archive (one small save) is done before user 26's starts.
        {"between two users", std::nullopt, 2, {"mine.txt", "hades_15_2024-03-05_14_07_00.zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& n : names_in(out))
            if (n != "mine.txt") fs::remove(out / n);
        BackupRequest request{{store.root, std::nullopt, store.root, {}, {}}, test::hades, c.user, out};
        RecordedEvents events;
        events.stop_after = c.stop_after;
        ArchiveOptions options;
        options.clock = [] { return fixed_time(7); };
        EXPECT_THROW(run_backup(request, events, options), JobStopped);
        EXPECT_EQ(names_in(out), c.left);
        EXPECT_EQ(test::read_file(out / "mine.txt"), "a person's file");
    }
}

TEST(BackupJob, AStoreCopyIsBackedUpFromItsFolder) {
    TwoGames store;
    const fs::path copy = store.scratch / "copy";
    fs::copy(save_store_path(store.root, test::hades), copy, fs::copy_options::recursive);
    WindowModel model(std::nullopt, store.root);
    model.store_copy_picked(copy);
    RecordedEvents events;
    model.survey_done(run_survey(model.survey_request(), events));
    ASSERT_EQ(model.page(), Page::games);
    ASSERT_EQ(model.rows().size(), 2u);
    EXPECT_EQ(model.rows()[0].game, "Hades");  // named by the users' indexes
    model.select(1);
    std::optional<BackupRequest> request = model.backup_request(store.scratch / "out");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->source.store, copy);
    ArchiveOptions options;
    options.clock = [] { return fixed_time(7); };
    run_backup(*request, events, options);
    EXPECT_EQ(names_in(store.scratch / "out"), (std::set<std::string>{"hades_26_2024-03-05_14_07_00.zip"}));
}

TEST(WindowReport, SaysHowABackupEnded) {
    const fs::path out = "C:/Backups";
    struct Case {
        BackupOutcome outcome;
        std::string first;
    } cases[] = {
        {{BackupOutcome::End::done, out, {out / "Hades_26_x.zip"}, {}, {}, {}}, "Backed up into " + path_text(out)},
        {{BackupOutcome::End::stopped, out, {}, {}, {}, {}}, "Cancelled. The archive being written was removed; nothing"},
        {{BackupOutcome::End::failed, out, {}, {}, {}, "disk full\x1b"}, "The backup failed: disk full"},
        {{BackupOutcome::End::done, out, {out / "hades_26_salvage_x.zip"}, {}, {}, {}, true},
         "Lost saves recovered into " + path_text(out)},
        {{BackupOutcome::End::done, out, {}, {}, {}, {}, true}, "Nothing was lost: the store's index names every file"},
        {{BackupOutcome::End::failed, out, {}, {}, {}, "disk full", true}, "The recovery failed: disk full"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = backup_report_lines(c.outcome);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines[0].starts_with(c.first)) << lines[0];
        for (const std::string& l : lines) EXPECT_EQ(l.find('\x1b'), std::string::npos);
    }
    EXPECT_EQ(backup_report_lines(cases[0].outcome).at(1), "  Hades_26_x.zip");
}

// "Recover lost saves…": the selected game and user's files that the index
// no longer names, into the folder picked, as `salvage` writes them; the
// store is only read, a stop leaves nothing half-written, and a user
// without saves has it too (a lost sync may have left only those files).
TEST(RecoveryJob, WritesWhatSalvageWritesForTheRowAndStopsCleanly) {
    ScratchDir scratch;
    const fs::path root = scratch / "Packages";
    {
        test::StoreWriter store(root);
        auto& user = store.package(test::hades).user("1A_2B");
        user.container("Slot0").file("Profile", "p", 1709647629).unlisted_file(std::string(3 << 20, 'l'), 1709600000);
        store.package(test::hades).user("0F_00").container("Slot1").file("Profile", "q");
        store.write();
    }
    RecordedEvents events;
    WindowModel model(root, root);
    model.reading_started();
    EXPECT_EQ(model.command(Command::recover), Action::nothing);
    model.survey_done(run_survey(model.survey_request(), events));
    ASSERT_EQ(model.rows().size(), 2u);
    model.select(1);  // user 26
    EXPECT_EQ(model.command(Command::recover), Action::pick_recover_folder);
    const fs::path out = scratch / "recovered";
    std::optional<SalvageJobRequest> request = model.recover_request(out);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->user, "26");
    EXPECT_EQ(request->out, out);

    const std::string before = test::tree_digest(root);
    ArchiveOptions options;
    options.clock = [] { return fixed_time(7); };
    // A stop during the archive: nothing of it stays.
    RecordedEvents stopping;
    stopping.stop_after = 1;
    EXPECT_THROW(run_salvage_job(*request, stopping, options), JobStopped);
    EXPECT_EQ(names_in(out), std::set<std::string>{});

    model.recovery_started(out);
    EXPECT_EQ(model.job(), Job::recovering);
    EXPECT_TRUE(model.buttons().cancel);
    EXPECT_FALSE(model.buttons().recover || model.buttons().back_up);
    EXPECT_EQ(model.command(Command::close), Action::ask_stop);
    RecordedEvents recorded;
    const SalvageReport report = run_salvage_job(*request, recorded, options);
    EXPECT_EQ(names_in(out), std::set<std::string>{"hades_26_salvage_2024-03-05_14_07_00.zip"});
    ASSERT_EQ(report.archives.size(), 1u);  // only the user chosen
    EXPECT_EQ(report.archives[0].entries.size(), 1u);
    ASSERT_EQ(recorded.files.size(), 1u);
    EXPECT_EQ(test::tree_digest(root), before);
    model.backup_done({BackupOutcome::End::done, out, recorded.files, recorded.warnings, recorded.failures, {}, true});
    EXPECT_EQ(model.job(), Job::none);
    ASSERT_GE(model.report().size(), 2u);
    EXPECT_TRUE(model.report()[0].starts_with("Lost saves recovered into ")) << model.report()[0];
    EXPECT_EQ(model.report()[1], "  hades_26_salvage_2024-03-05_14_07_00.zip");
    EXPECT_EQ(model.last_backup_folder(), out);
}

}  // namespace
}  // namespace sfe
