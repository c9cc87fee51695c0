// Every request to stop a run, not only Ctrl+C: a service manager, `timeout`
// or `kill` sends SIGTERM, a terminal that is closed sends SIGHUP. Each ends
// either program at once while it writes an archive: the unfinished archive
// and the temporary folder are removed, the archives finished before stay
// whole, nothing is written after, and the status is 128 + the signal's
// number.
#include "e2e.hpp"

#include <csignal>

namespace sfe::test {
namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST_F(EndToEnd, SigtermAndSighupWhileWritingEndTheRunAndRemoveTheUnfinishedArchive) {
    if (platform.windows) GTEST_SKIP() << "Wine turns no Linux signal into a console event";
    struct Case {
        Program program;
        int signal;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {Program::extractor, SIGTERM, 143, "stopped by SIGTERM"},
        {Program::extractor, SIGHUP, 129, "stopped by SIGHUP"},
        {Program::store, SIGTERM, 143, "stopped by SIGTERM"},
        {Program::store, SIGHUP, 129, "stopped by SIGHUP"},
    };
    // Both programs take Octopath Traveller, Chorus and Celeste in this
    // order (the catalogue's, and their packages' names in order): one
    // archive is finished before the large one is begun, one would come
    // after it.
    store.game("Octopath Traveller").user("1A_2B").container("Slot").file("Data", "octopath save");
    store.game("Chorus").user("1A_2B").container("C").file("Big", "");
    store.game("Celeste").user("1A_2B").container("Save0").file("F", "celeste save");
    store.write();
    store_written = true;
    make_empty_data_files_large(8ull << 30);
    for (const Case& c : cases) {
        const bool extractor = c.program == Program::extractor;
        SCOPED_TRACE(std::string(extractor ? "savefile-extractor" : "savefile-store") + ", " + c.message);
        for (const std::string& a : archives()) fs::remove(work / a);
        options.program = c.program;
        options.args = extractor ? std::vector<std::string>{} : std::vector<std::string>{"export"};
        RunningProgram program(options, scratch / "out", scratch / "err");
        std::optional<int> status = interrupt_while_writing(program, c.signal);
        ASSERT_TRUE(status.has_value()) << "still running 10 s after the signal";
        EXPECT_EQ(*status, c.status);
        EXPECT_EQ(read_file(scratch / "err"),
                  std::string(extractor ? "error: Interrupted: " : "savefile-store: error: ") + c.message + "\n");
        // The archive finished before is all that is left, whole; the
        // large one is not announced, and no game after it was begun.
        const std::string octopath = archive("octopath_traveller_26");
        EXPECT_EQ(archives(), std::vector<std::string>{octopath});
        EXPECT_EQ(entries(octopath), (Entries{{"Data", "octopath save"}}));
        const std::string out = read_file(scratch / "out");
        EXPECT_EQ(out.find("chorus"), std::string::npos) << out;
        EXPECT_EQ(out.find("eleste"), std::string::npos) << out;
        // The temporary folder is checked empty after the test.
        EXPECT_TRUE(fs::is_empty(tmp));
    }
}

}  // namespace
}  // namespace sfe::test
