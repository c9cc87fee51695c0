// Checking backups from the window: the core's job reads every archive of a
// folder whole (what `savefile-store verify` reads), and the page's logic
// turns its report into a state in words for each archive, a summary with
// what to do, and its buttons.
#include "core/jobs/verify_job.hpp"
#include "errors.hpp"
#include "support/sample_archive.hpp"
#include "support/scratch_dir.hpp"
#include "window/check_page.hpp"
#include "window/window_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using window::CheckAction;
using window::CheckCommand;
using window::CheckPage;
using window::CheckState;

// Runs the verify job on archives written to a scratch folder and hands its report, or the error
// it threw, to a CheckPage, whose state, texts and buttons are then compared. One recorder object
// serves as both the job's event receiver and its progress receiver, so the same list of updates
// that a test inspects also decides when to ask for a stop. The page is driven in a fixed order:
// check_started first, then any progress, then one of check_done, check_failed or check_stopped.
class CheckRecordedEvents : public JobEvents, public ArchiveProgress {
public:
    std::vector<std::string> warnings, failures;
    std::vector<std::uint64_t> done;
    std::uint64_t total = 0;
    std::size_t stop_after = SIZE_MAX;  // progress updates; SIZE_MAX: never

    void warning(std::string_view t) override { warnings.emplace_back(t); }
    void note(std::string_view) override {}
    void failure(std::string_view t) override { failures.emplace_back(t); }
    void file_done(const fs::path&) override {}
    void result_line(std::string_view) override {}
    ArchiveProgress* archive_progress() override { return this; }
    // Counts updates already received: with stop_after = 1 the answer is false until the first
    // update has come, then true.
    bool should_stop() const override { return done.size() >= stop_after; }
    void start(std::uint64_t n) override { total = n; }
    void update(std::uint64_t n, std::string_view) override { done.push_back(n); }
    void finish() override {}
};

// Copies by range, so zero bytes inside an archive do not cut the string short.
std::string bytes_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A folder of backups as a person keeps one: a good archive, one whose save
// lost a byte on its way (its CRC-32 no longer matches; its entry's name
// holds an escape character), a text file someone named .zip, and what is
// no archive at all (a note, a folder named like an archive).
struct BackupFolder {
    // Must stay declared before folder, whose initializer uses it; members are initialized in the
    // order of their declaration.
    ScratchDir scratch;
    fs::path folder = scratch / "Backups";
    BackupFolder() {
        // Also creates the Backups folder itself, which the file writes below need.
        fs::create_directories(folder / "old.zip");
        test::write_file(folder / "hades_Player One_2024-03-05_14_07_09.zip",
                         bytes_text(test::written({{"Profile1.sav", "hello world"}, {"Profile2.sav", "again"}})));
        // The hex escape ends at the bracket, which is no hex digit, so the name holds the single
        // byte 0x1b followed by "[2J".
        std::string damaged = bytes_text(test::written({{"Bad\x1b[2Jname.sav", "hello world"}}));
        // Needs the contents to stand uncompressed in the archive, since the result of find is
        // used directly as an index. Swapping one byte keeps all lengths and offsets, so the
        // archive can still be walked and just the contents disagree with the checksum.
        damaged[damaged.find("hello world")] = 'j';
        // The upper-case extension shows that the job takes archives whatever the case of ".zip".
        test::write_file(folder / "Damaged.ZIP", damaged);
        test::write_file(folder / "text.zip", "not an archive");
        test::write_file(folder / "notes.txt", "mine");
    }
};

TEST(VerifyJob, ChecksEveryArchiveOfAFolderWholeInTheOrderOfTheirNames) {
    BackupFolder b;
    CheckRecordedEvents events;
    const VerifyReport report = run_verify_job({b.folder}, events);
    ASSERT_EQ(report.archives.size(), 3u);
    EXPECT_EQ(report.archives[0].path, b.folder / "Damaged.ZIP");
    EXPECT_EQ(report.archives[1].path, b.folder / "hades_Player One_2024-03-05_14_07_09.zip");
    EXPECT_EQ(report.archives[2].path, b.folder / "text.zip");
    EXPECT_TRUE(report.archives[0].damaged());
    // A failed checksum is a finding about an archive that could be read, so error stays empty
    // while damaged() is true.
    EXPECT_FALSE(report.archives[0].error);
    EXPECT_FALSE(report.archives[1].damaged());
    EXPECT_EQ(report.archives[1].entries, 2u);
    EXPECT_TRUE(report.archives[2].damaged());
    EXPECT_FALSE(report.against_store);
    EXPECT_EQ(verify_status(report), 3);
    // The progress counts archives read whole.
    EXPECT_EQ(events.total, 3u);
    // Damaged archives advance the count too: text.zip, the last by name, brings it to 3.
    EXPECT_EQ(events.done, (std::vector<std::uint64_t>{1, 2, 3}));
    // Damage is told through the report, not through failure().
    EXPECT_TRUE(events.failures.empty());
}

TEST(VerifyJob, AStopRequestEndsItBeforeTheNextArchiveAndAMissingFolderFails) {
    BackupFolder b;
    CheckRecordedEvents events;
    events.stop_after = 1;
    EXPECT_THROW(run_verify_job({b.folder}, events), JobStopped);
    EXPECT_EQ(events.done, (std::vector<std::uint64_t>{1}));

    // A fresh recorder is needed: the first already holds one update and would ask for a stop at
    // once.
    CheckRecordedEvents other;
    EXPECT_THROW(run_verify_job({b.scratch / "missing"}, other), Error);
}

TEST(CheckPage, EachArchiveHasItsStateInWordsAndTheSummarySaysWhatToDo) {
    BackupFolder b;
    CheckRecordedEvents events;
    CheckPage page(b.folder);
    page.check_started();
    EXPECT_EQ(page.state(), CheckState::checking);
    // The page takes the numbers as given, whatever the folder holds: 1 of 4 is 1000 * 1 / 4 = 250
    // permille.
    page.check_progress(1, 4);
    EXPECT_EQ(page.progress_permille(), 250);
    EXPECT_NE(page.summary().find("1 of 4"), std::string::npos) << page.summary();

    page.check_done(run_verify_job(page.request(), events));
    EXPECT_EQ(page.state(), CheckState::checked);
    // The last progress told to the page was 1 of 4, so check_done itself has to fill the bar.
    EXPECT_EQ(page.progress_permille(), 1000);
    ASSERT_EQ(page.rows().size(), 3u);
    const window::CheckRow& damaged = page.rows()[0];
    EXPECT_EQ(damaged.archive, "Damaged.ZIP");
    EXPECT_TRUE(damaged.damaged);
    // The escape byte is shown as the four visible characters \x1b, so a name from an archive
    // cannot put a control character into the window's text.
    EXPECT_TRUE(damaged.state.starts_with("Damaged: 1 problem: Bad\\x1b[2Jname.sav: ")) << damaged.state;
    EXPECT_EQ(damaged.state.find('\x1b'), std::string::npos);
    EXPECT_EQ(page.rows()[1].state, "Good: 2 files");
    EXPECT_FALSE(page.rows()[1].damaged);
    // Either wording passes, so the test does not fix whether text.zip fails to open or opens with
    // problems.
    EXPECT_TRUE(page.rows()[2].state.starts_with("Cannot be read: ") || page.rows()[2].state.starts_with("Damaged: "))
        << page.rows()[2].state;
    EXPECT_TRUE(page.rows()[2].damaged);
    EXPECT_NE(page.summary().find("2 archives of 3"), std::string::npos) << page.summary();
    EXPECT_NE(page.summary().find("Back up again"), std::string::npos) << page.summary();
    // The first damaged archive is selected: its state in full under the list.
    EXPECT_EQ(page.selected(), 0u);
    EXPECT_EQ(page.text(), (std::vector<std::string>{page.summary(), "", "Damaged.ZIP: " + damaged.state}));
    page.select(1);
    EXPECT_EQ(page.text().back(), "hades_Player One_2024-03-05_14_07_09.zip: Good: 2 files");
    // Rows run from 0 to 2; selecting past them drops the blank line and the detail, leaving the
    // summary alone.
    page.select(3);  // no such row
    EXPECT_EQ(page.text(), std::vector<std::string>{page.summary()});
}

TEST(CheckPage, TheSummaryOfAFolderOfGoodArchivesOfNoneAndOfOneThatCannotBeRead) {
    ScratchDir scratch;
    fs::create_directories(scratch / "empty");
    fs::create_directories(scratch / "good");
    test::write_file(scratch / "good" / "a.zip", bytes_text(test::written(test::three)));
    // An archive without entries still counts as good, which makes the summary say 2.
    test::write_file(scratch / "good" / "b.zip", bytes_text(test::written({})));
    struct Case {
        std::string name;
        fs::path folder;
        CheckState state;
        std::string says;
    } cases[] = {
        {"no archive", scratch / "empty", CheckState::checked, "There is no backup archive (.zip file) in"},
        {"all good", scratch / "good", CheckState::checked, "All 2 archives in"},
        {"no such folder", scratch / "missing", CheckState::failed, "cannot be checked: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckPage page(c.folder);
        page.check_started();
        CheckRecordedEvents events;
        // A missing folder makes the job throw, and the message goes to check_failed; an empty
        // folder gives a report without archives and ends as checked.
        try {
            page.check_done(run_verify_job(page.request(), events));
        } catch (const Error& e) {
            page.check_failed(e.what());
        }
        EXPECT_EQ(page.state(), c.state);
        EXPECT_NE(page.summary().find(c.says), std::string::npos) << page.summary();
        EXPECT_NE(page.summary().find(path_text(c.folder)), std::string::npos) << page.summary();
    }
}

TEST(CheckPage, ButtonsFollowTheCheck) {
    ScratchDir scratch;
    CheckPage page(scratch / "a");
    page.check_started();
    window::CheckButtons b = page.buttons();
    EXPECT_TRUE(b.cancel);
    EXPECT_FALSE(b.another_folder || b.close);
    // Asking for a stop does not change the page's state, so the close command that follows is
    // still answered as during a check.
    EXPECT_EQ(page.command(CheckCommand::cancel), CheckAction::ask_stop);
    // Esc or the close box during the check stops it; the page stays until it is back.
    EXPECT_EQ(page.command(CheckCommand::close), CheckAction::ask_stop);
    EXPECT_EQ(page.command(CheckCommand::another_folder), CheckAction::nothing);

    page.check_stopped();
    EXPECT_EQ(page.state(), CheckState::stopped);
    EXPECT_FALSE(page.selected());
    EXPECT_TRUE(page.rows().empty());
    EXPECT_NE(page.summary().find("nothing was changed"), std::string::npos);
    b = page.buttons();
    EXPECT_FALSE(b.cancel);
    EXPECT_TRUE(b.another_folder && b.close);
    EXPECT_EQ(page.command(CheckCommand::close), CheckAction::close_page);
    EXPECT_EQ(page.command(CheckCommand::cancel), CheckAction::nothing);
    EXPECT_EQ(page.command(CheckCommand::another_folder), CheckAction::pick_folder);
    // The next request names the picked folder instead of the one given to the constructor.
    page.folder_picked(scratch / "b");
    EXPECT_EQ(page.request().folder, scratch / "b");
}

// States built by hand: what a row says for each kind of finding.
TEST(CheckPage, ArchiveStateTexts) {
    VerifiedArchive unreadable;
    unreadable.error = "cannot open \x1b]0;x";
    VerifiedArchive empty;
    VerifiedArchive many;
    many.entries = 4;
    many.problem_count = 5;
    // One problem is listed while problem_count is 5: the text takes its number from the count and
    // its wording from the first listed. Without an entry name, no name stands before the message.
    many.problems = {{std::nullopt, 10, "the end record says 4 entries, the directory holds 3"}};
    struct Case {
        const VerifiedArchive* archive;
        std::string text;
    } cases[] = {
        {&unreadable, "Cannot be read: cannot open \\x1b]0;x"},
        {&empty, "Good, but it holds no file"},
        {&many, "Damaged: 5 problems, the first: the end record says 4 entries, the directory holds 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(window::archive_state_text(*c.archive), c.text);
}

}  // namespace
}  // namespace sfe
