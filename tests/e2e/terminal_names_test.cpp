// Names from a store on a terminal: a container name holding an escape
// sequence and a right-to-left override is shown visibly ("\x1b",
// "\u202e") wherever either program puts it on a terminal (listing,
// warnings, problems), so that it cannot clear the screen, retitle the
// window or reorder the line; to a pipe the same names go out exactly.
#include "e2e.hpp"

#include "support/assertions.hpp"
#include "support/dialogue.hpp"

namespace sfe::test {
namespace {

namespace fs = std::filesystem;

// Clears the screen, then turns what follows right to left.
const std::string slot = "Slot\x1b[2J\xE2\x80\xAE" "evil";
const std::string slot_shown = "Slot\\x1b[2J\\u202eevil";
// Retitles the window (OSC ... BEL), then the same override.
const std::string gone = "Gone\x1b]0;owned\x07\xE2\x80\xAEgpj";
const std::string gone_shown = "Gone\\x1b]0;owned\\x07\\u202egpj";

TEST_F(EndToEnd, NamesFromAStoreAreShownVisiblyOnATerminalAndExactlyToAPipe) {
    if (platform.windows) GTEST_SKIP() << "Wine gives the program no console";
    // Hades: a container whose file list is missing (a warning names it);
    // Palworld: a container whose name is its save's (the listing shows it).
    store.game("Hades").user("1A_2B").container(gone).has_file_list = false;
    store.game("Palworld").user("1A_2B").container(slot).file("L", "level");
    store.write();
    store_written = true;
    options.close_input = true;
    struct Case {
        Program program;
        std::vector<std::string> args;
        std::vector<std::string> lines;  // as a pipe gets them; each holds a name
        // A table for people: its names are shown made safe wherever it
        // goes, so that its columns line up (scripts take the JSON form).
        bool table = false;
    };
    const Case cases[] = {
        {Program::extractor, {}, {"  !! Missing container \"" + gone + "\" !!", "  - " + slot + ".sav"}},
        {Program::store, {"list"}, {"missing container \"" + gone + "\""}, true},
        {Program::store, {"export"}, {"missing container \"" + gone + "\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program == Program::extractor ? "savefile-extractor" : "savefile-store " + c.args[0]);
        for (const std::string& a : archives()) fs::remove(work / a);
        options.program = c.program;
        options.args = c.args;
        auto shown = [](std::string line) {
            for (auto [name, safe] : {std::pair{gone, gone_shown}, std::pair{slot, slot_shown}})
                if (std::size_t at = line.find(name); at != std::string::npos) line.replace(at, name.size(), safe);
            return line;
        };
        RunResult piped = run_program(options);
        for (const std::string& line : c.lines) {
            const std::string expected = c.table ? shown(line) : line;
            EXPECT_TRUE(contains(piped.out + piped.err, expected)) << "not as " << expected << "\n" << piped.out << piped.err;
        }

        for (const std::string& a : archives()) fs::remove(work / a);
        std::optional<RunResult> terminal = run_in_terminal();
        if (!terminal) GTEST_SKIP() << "no script(1) here";
        EXPECT_EQ(terminal->status, piped.status);
        const std::string& raw = terminal->out;
        // Not one byte that acts on the terminal: no escape, no bell, no
        // override (the program writes none of its own).
        EXPECT_FALSE(contains(raw, "\x1b")) << raw;
        EXPECT_FALSE(contains(raw, "\x07")) << raw;
        EXPECT_FALSE(contains(raw, "\xE2\x80\xAE")) << raw;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(contains(raw, shown(line))) << "not shown as " << shown(line) << "\n" << raw;
    }
    // The extractor's dialogue to a pipe, whole.
    options.program = Program::extractor;
    options.args.clear();
    for (const std::string& a : archives()) fs::remove(work / a);
    RunResult r = run_program(options);
    EXPECT_EQ(r.status, 2);
    const std::string palworld = archive("palworld_26");
    EXPECT_EQ(r.out, banner + "Installed supported games:\n- Hades\n" + sync_warning("Missing container \"" + gone + "\"") +
                         "  Failed to extract saves:\n\n- Palworld\n  Save files for user 26:\n  - " + slot +
                         ".sav\n\n  Save files written to \"" + palworld + "\"\n\nPress enter to quit\n");
}

}  // namespace
}  // namespace sfe::test
