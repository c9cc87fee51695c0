// The progress line as a user at a terminal sees it: the program runs in a
// pseudo-terminal (util-linux's `script`) on a store that takes well over a
// second to write; the screen shows a progress line while it writes, and
// afterwards exactly the dialogue. With output to a file, no progress text
// at all.
#include "e2e.hpp"

#include "support/zip_tools.hpp"


namespace sfe::test {
namespace {

namespace fs = std::filesystem;

// Quoted for sh.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The text a terminal shows after `raw`: a carriage return goes back to the
// start of the line and what follows overwrites it; trailing blanks are no
// text.
std::string screen(const std::string& raw) {
    std::vector<std::string> lines(1);
    std::size_t col = 0;
    for (char c : raw) {
        if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            col = 0;
        } else {
            std::string& line = lines.back();
            if (col < line.size()) line[col] = c;
            else line += c;
            ++col;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        if (i + 1 < lines.size()) out += '\n';
    }
    return out;
}

// One save of 1 GiB, a sparse file: quick to read, seconds to check and
// store; written while a terminal watches.
class ProgressOnATerminal : public EndToEnd {
public:
    void SetUp() override {
        if (platform.windows) GTEST_SKIP() << "Wine gives the program no console";
        if (run_command({"sh", "-c", "command -v script"}).status != 0) GTEST_SKIP() << "no script(1) here";
        store.game("Hades").user("1A_2B").container("C").file("Big", "");
        store.write();
        store_written = true;
        make_empty_data_files_large(1ull << 30);
    }

    // Runs the program (with `rest` after its name in the shell, such as
    // arguments and a redirection) in a pseudo-terminal whose input ends at
    // once; every byte the terminal got.
    //
    // The line is drawn only once a write has taken a second, and a fast
    // machine writes the save in less: once the archive has begun to grow
    // in the working folder, the program is stopped for longer than that,
    // so that its next step finds the write slow, however fast the machine.
    Command in_terminal(Program which, const std::string& rest, std::string& raw) {
        const std::string command =
            "cd " + quoted(work.string()) + " || exit 1; exec 3<&0; LOCALAPPDATA=" + quoted(local.string()) +
            " TMPDIR=" + quoted(tmp.string()) + " TZ=UTC " + quoted(ProgramUnderTest::of(which).program.string()) +
            rest + " <&3 3<&- & p=$!; "
                   "while kill -0 $p 2>/dev/null && [ -z \"$(find . -maxdepth 1 -type f -size +1M)\" ]; do sleep 0.01; done; "
                   "kill -STOP $p 2>/dev/null; sleep 1.5; kill -CONT $p 2>/dev/null; wait $p";
        const fs::path typescript = scratch / "terminal";
        Command r = run_command({"sh", "-c", "script -qefc " + quoted(command) + " /dev/null < /dev/null > " +
                                                 quoted(typescript.string())});
        raw = read_file(typescript);
        return r;
    }
};

TEST_F(ProgressOnATerminal, ALongWriteShowsProgressOnATerminalOnly) {
    std::string raw;
    // Its input ends at once: the closing prompt then reports that, after
    // the dialogue this test reads.
    Command r = in_terminal(Program::extractor, "", raw);
    ASSERT_EQ(r.status, 2) << "the closing prompt meets the end of the input";
    std::string name = archive("hades_26");
    EXPECT_NE(raw.find("  Writing "), std::string::npos) << "no progress line while writing: " << raw;
    EXPECT_NE(raw.find("\r  Writing "), std::string::npos) << "drawn in place";
    // What the window shows afterwards: the dialogue, and nothing else.
    std::string shown = screen(raw);
    EXPECT_EQ(shown.substr(0, shown.find("Press enter to quit") + 19),
              banner + "Installed supported games:\n- Hades\n  Save files for user 26:\n  - Big\n\n"
                       "  Save files written to \"" + name + "\"\n\nPress enter to quit")
        << shown;

    // Output to a file or a pipe: not a byte of it.
    fs::remove(work / name);
    RunResult piped = run();
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.find("Writing"), std::string::npos);
    EXPECT_EQ(piped.out.find('\r'), std::string::npos);
    fs::remove(work / archive("hades_26"));
}

// savefile-store's standard output is data (archive paths, JSON): its
// progress goes to standard error, where a user watches it, and only when
// that is a terminal.
TEST_F(ProgressOnATerminal, StoreExportShowsProgressOnStandardErrorOnATerminalOnly) {
    const fs::path listing = scratch / "stdout";
    std::string raw;
    Command r = in_terminal(Program::store, " export > " + quoted(listing.string()), raw);
    ASSERT_EQ(r.status, 0);
    std::string name = archive("hades_26");
    EXPECT_NE(raw.find("\r  Writing "), std::string::npos) << "no progress line while writing: " << raw;
    EXPECT_EQ(screen(raw), "") << "the line is erased when done";
    EXPECT_EQ(read_file(listing), shown_path(work / name) + "\n");

    // Standard error to a pipe: not a byte of it.
    fs::remove(work / name);
    options.program = Program::store;
    options.args = {"export"};
    RunResult piped = run_program(options);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    fs::remove(work / archive("hades_26"));
}

}  // namespace
}  // namespace sfe::test
