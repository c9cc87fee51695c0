// savefile-store's archives: written under a temporary name and renamed
// when complete. Whatever stops the writing, the folder afterwards holds
// what it held before and nothing else; a complete archive never replaces a
// file, it takes the next free number instead. Read back by other readers.
#include "errors.hpp"
#include "layouts/save_entry.hpp"
#include "platform/interrupt.hpp"
#include "store_cli/common/published_archive.hpp"
#include "store_cli/store_program.hpp"
#include "support/archive_reader.hpp"
#include "support/assertions.hpp"
#include "support/dialogue.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_console.hpp"
#include "support/test_sinks.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

#include <set>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::FailingSink;
using test::ScratchDir;
using test::SinkOp;

using test::names_in;

// A few small saves and one large one, which is streamed: the writing goes
// through gathered batches, a header patch, the directory and the flush.
struct Saves {
    ScratchDir dir;
    fs::path out = dir / "out";
    std::vector<SaveEntry> entries;
    std::vector<std::pair<std::string, std::string>> expected;

    Saves() {
        fs::create_directories(out);
        for (int i = 0; i < 3; ++i) add("Slot" + std::to_string(i), "save " + std::to_string(i));
        add("Big", std::string((2u << 20) + 3, 'b'));
        add("Last", "last");
    }
    void add(const std::string& name, const std::string& data) {
        fs::path file = dir / ("data_" + name);
        test::write_file(file, data);
        entries.push_back({{name}, FileRef(file)});
        expected.emplace_back(name, data);
    }
};

std::vector<std::pair<std::string, std::string>> read_back(const fs::path& archive) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const test::ArchiveEntry& e : test::read_archive(archive)) out.emplace_back(e.name, e.data);
    return out;
}

TEST(PublishedArchive, TakesTheFirstFreeNameAndNeverReplacesOne) {
    Saves s;
    ArchiveOptions options;
    options.folder = s.out;
    test::write_file(s.out / "game_user_t.zip", "someone's");
    test::write_file(s.out / "game_user_t-2.zip", "someone else's");
    // A temporary file of another export under way is left alone too.
    test::write_file(s.out / "game_user_t.zip.partial", "another run's");
    EXPECT_EQ(next_free_archive_path(s.out, "game_user_t"), s.out / "game_user_t-3.zip");
    // A name that a dry run has given already counts as taken.
    EXPECT_EQ(next_free_archive_path(s.out, "game_user_t", {s.out / "game_user_t-3.zip"}),
              s.out / "game_user_t-4.zip");

    PublishedArchive a = publish_archive("game_user_t", s.entries, options);
    EXPECT_EQ(a.path, s.out / "game_user_t-3.zip");
    EXPECT_EQ(a.bytes, fs::file_size(a.path));
    ASSERT_EQ(a.entries.size(), s.entries.size());
    EXPECT_EQ(a.entries[3].name, "Big");
    EXPECT_EQ(a.entries[3].bytes, (2u << 20) + 3);
    EXPECT_EQ(read_back(a.path), s.expected);
    EXPECT_EQ(test::read_file(s.out / "game_user_t.zip"), "someone's");
    EXPECT_EQ(test::read_file(s.out / "game_user_t-2.zip"), "someone else's");
    EXPECT_EQ(test::read_file(s.out / "game_user_t.zip.partial"), "another run's");
    EXPECT_EQ(names_in(s.out), (std::set<std::string>{"game_user_t.zip", "game_user_t-2.zip", "game_user_t-3.zip",
                                                     "game_user_t.zip.partial"}));

    PublishedArchive b = publish_archive("game_user_t", s.entries, options);
    EXPECT_EQ(b.path, s.out / "game_user_t-4.zip");

    // A name that would leave the folder is refused before anything is made.
    for (const char* bad : {"../up", "a/b", "/abs"})
        EXPECT_TRUE(test::Raises(ErrorKind::Archive, "plain file name", [&] { publish_archive(bad, s.entries, options); }));
    EXPECT_EQ(names_in(s.out).size(), 5u);
}

// A failure at any point of the writing, or a stop request: the failure is
// raised and the folder holds exactly what it held before.
TEST(PublishedArchive, AnyFailureLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::function<bool(const SinkOp&)> fail;
    };
    const std::vector<Case> cases = {
        {"the first write", [](const SinkOp& op) { return op.kind == SinkOp::Write && op.index == 0; }},
        {"the middle of the streamed save", [](const SinkOp& op) { return op.kind == SinkOp::Write && op.offset > (1u << 20); }},
        {"the streamed save's header patch", [](const SinkOp& op) { return op.kind == SinkOp::WriteAt; }},
        {"the last write (directory and end records)",
         [](const SinkOp& op) { return op.kind == SinkOp::Write && op.offset > (2u << 20) && op.size < 4096; }},
        {"the flush", [](const SinkOp& op) { return op.kind == SinkOp::Flush; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Saves s;
        test::write_file(s.out / "kept.txt", "kept");
        ArchiveOptions options;
        options.folder = s.out;
        bool failed_once = false;
        options.wrap_sink = [&](ZipSink& file) -> std::unique_ptr<ZipSink> {
            return std::make_unique<FailingSink>(file, [&](const SinkOp& op) {
                bool fail = !failed_once && c.fail(op);
                failed_once = failed_once || fail;
                return fail;
            });
        };
        EXPECT_TRUE(test::Raises(ErrorKind::Io, [&] { publish_archive("game_user_t", s.entries, options); }));
        EXPECT_TRUE(failed_once) << "the failure point was never reached";
        EXPECT_EQ(names_in(s.out), std::set<std::string>{"kept.txt"});
    }

    // Ctrl+C (or SIGTERM, SIGHUP) in the middle of the streamed save.
    Saves s;
    ArchiveOptions options;
    options.folder = s.out;
    options.wrap_sink = [&](ZipSink& file) -> std::unique_ptr<ZipSink> {
        return std::make_unique<FailingSink>(file, [](const SinkOp& op) {
            if (op.kind == SinkOp::Write && op.offset > (1u << 20)) request_stop(StopRequest::ctrl_c);
            return false;
        });
    };
    bool interrupted = false;
    try {
        publish_archive("game_user_t", s.entries, options);
    } catch (const Interrupted&) {
        interrupted = true;
    }
    forget_stop_request();
    EXPECT_TRUE(interrupted);
    EXPECT_TRUE(names_in(s.out).empty()) << ::testing::PrintToString(names_in(s.out));
}

// Saves whose files cannot be opened are left out and told; when none is
// left, no archive at all.
TEST(PublishedArchive, UnreadableSavesAreLeftOutAndNoneLeftMeansNoArchive) {
    Saves s;
    fs::remove(s.dir / "data_Slot1");
    ArchiveOptions options;
    options.folder = s.out;
    std::vector<std::string> told;
    options.on_unreadable = [&](const SaveEntry& e, const std::exception&) { told.push_back(e.joined_name()); };
    PublishedArchive a = publish_archive("game_user_t", s.entries, options);
    EXPECT_EQ(told, std::vector<std::string>{"Slot1"});
    s.expected.erase(s.expected.begin() + 1);
    EXPECT_EQ(read_back(a.path), s.expected);

    told.clear();
    std::vector<SaveEntry> gone = {{{"Gone"}, FileRef(s.dir / "nothing here")}};
    PublishedArchive none = publish_archive("other_user_t", gone, options);
    EXPECT_EQ(told, std::vector<std::string>{"Gone"});
    EXPECT_TRUE(none.path.empty());
    EXPECT_EQ(names_in(s.out), std::set<std::string>{"game_user_t.zip"});
}

// Two exports of one game and user in one second, and two packages whose
// names give one prefix: every archive is kept, numbered.
TEST(StoreExport, ArchivesOfOneNameInOneSecondAreNumbered) {
    ScratchDir scratch;
    fs::path root = scratch / "Packages";
    fs::path out = scratch / "out";
    test::StoreWriter store(root);
    store.package("Acme.Widgets_1").user("0F_00").container("C").file("F", "first");
    store.package("Acme.Widgets_2").user("0F_00").container("C").file("F", "second");
    store.write();
    ArchiveOptions options;
    options.clock = test::fixed_moment;
    for (int run = 0; run < 2; ++run) {
        test::TestConsole console;
        EXPECT_EQ(run_store_command({"export", "-o", path_text(out)}, console, root, root, options), 0) << console.err();
    }
    const std::string base = "acme.widgets_15_2024-03-05_14_07_09";
    // Beside the archives, only the output folder's lock file.
    EXPECT_EQ(names_in(out), (std::set<std::string>{base + ".zip", base + "-2.zip", base + "-3.zip", base + "-4.zip",
                                                   ".savefile-store.lock"}));
    EXPECT_EQ(read_back(out / (base + ".zip")), (std::vector<std::pair<std::string, std::string>>{{"C/F", "first"}}));
    EXPECT_EQ(read_back(out / (base + "-2.zip")), (std::vector<std::pair<std::string, std::string>>{{"C/F", "second"}}));
}

}  // namespace
}  // namespace sfe
