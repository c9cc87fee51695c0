// The progress line of a long write: when it shows, what it says, and that
// nothing of it stays on the console.
#include "progress_line.hpp"

#include "terminal_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sfe {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ProgressLine, TextSaysBytesPercentAndEntryWithinTheWidth) {
    struct Case {
        std::uint64_t done, total;
        std::string entry;
        std::string text;
    };
    const Case cases[] = {
        {0, 0, "", "  Writing 0 B of 0 B (100 %)"},
        {512, 2048, "Profile", "  Writing 512 B of 2.0 kB (25 %): Profile"},
        {1'234'000'000, 3'400'000'000, "Saves/Autosave.sfs", "  Writing 1.2 GB of 3.4 GB (36 %): Saves/Autosave.sfs"},
        {5, 3, "grew", "  Writing 5 B of 3 B (100 %): grew"},  // a file that grew since it was listed
        // A long name is cut to the width, by characters, not bytes.
        {1, 2, std::string(100, 'x'), "  Writing 1 B of 2 B (50 %): " + std::string(47, 'x') + "..."},
        {1, 2, "S\xC3\xA9" + std::string(80, 'e'), "  Writing 1 B of 2 B (50 %): S\xC3\xA9" + std::string(45, 'e') + "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressLine::text(c.done, c.total, c.entry), c.text) << c.entry;
    for (const Case& c : cases) {
        std::string t = ProgressLine::text(c.done, c.total, c.entry);
        EXPECT_LE(t.size() - (t.find('\xC3') != std::string::npos ? 1 : 0), 79u);
    }
}

// A clock the test moves, and everything drawn.
struct Screen {
    Clock::time_point now{};
    std::vector<std::string> drawn;
    ProgressLine line{[this](std::string_view t) { drawn.emplace_back(t); }, [this] { return now; }};
};

TEST(ProgressLine, QuietForASecondThenAtMostFourTimesASecondThenErased) {
    Screen s;
    s.line.start(1000);
    s.line.update(100, "a");
    s.now += 900ms;
    s.line.update(200, "a");
    EXPECT_TRUE(s.drawn.empty()) << "nothing in the first second";
    s.now += 100ms;
    s.line.update(300, "b");
    ASSERT_EQ(s.drawn.size(), 1u);
    EXPECT_EQ(s.drawn[0], "\r  Writing 300 B of 1.0 kB (30 %): b");
    s.now += 200ms;
    s.line.update(400, "b");
    EXPECT_EQ(s.drawn.size(), 1u) << "not again within 250 ms";
    s.now += 50ms;
    s.line.update(500, "c");
    ASSERT_EQ(s.drawn.size(), 2u);
    EXPECT_EQ(s.drawn[1], "\r  Writing 500 B of 1.0 kB (50 %): c");
    s.now += 300ms;
    s.line.update(600, "");  // shorter: blanks cover what the longer line left
    ASSERT_EQ(s.drawn.size(), 3u);
    EXPECT_EQ(s.drawn[2], "\r  Writing 600 B of 1.0 kB (60 %)   ");
    s.line.finish();
    ASSERT_EQ(s.drawn.size(), 4u);
    EXPECT_EQ(s.drawn[3], "\r" + std::string(35, ' ') + "\r");
    // Finished: no more drawing, and a second finish erases nothing.
    s.now += 10s;
    s.line.update(700, "d");
    s.line.finish();
    EXPECT_EQ(s.drawn.size(), 4u);
}

TEST(ProgressLine, AQuickArchiveDrawsNothingAtAll) {
    Screen s;
    s.line.start(10);
    s.line.update(10, "a");
    s.now += 500ms;
    s.line.finish();
    EXPECT_TRUE(s.drawn.empty());
}

// A name from a store holds anything: on the progress line it is made
// harmless, the line's own carriage return stays, and a wide character
// counts as two columns, so that the line never wraps.
TEST(ProgressLine, EntryNamesAreMadeSafeAndMeasuredInColumns) {
    const std::string evil = ProgressLine::text(1, 2, "Slot\x1b[2J\xE2\x80\xAE.sav");
    EXPECT_EQ(evil, "  Writing 1 B of 2 B (50 %): Slot\\x1b[2J\\u202e.sav");
    const std::string wide = "\xE6\x97\xA5";  // two columns
    std::string name;
    for (int i = 0; i < 40; ++i) name += wide;
    const std::string line = ProgressLine::text(1, 2, name, 79);
    EXPECT_LE(display_width(line), 79u);
    EXPECT_GE(display_width(line), 78u);  // no more cut than a wide character needs
    EXPECT_TRUE(line.ends_with("..."));
    // Narrow windows: the line is cut, never longer than the width.
    for (std::size_t width : {1u, 10u, 30u, 33u, 34u, 35u})
        EXPECT_LE(display_width(ProgressLine::text(123456, 7890123, name, width)), width) << width;
}

// The window is resized while the line shows: each redraw fits the width of
// the moment and covers what was drawn before only up to the window's edge.
TEST(ProgressLine, RedrawnToTheWidthOfTheWindowAfterAResize) {
    Clock::time_point now{};
    std::size_t columns = 80;
    std::vector<std::string> drawn;
    ProgressLine line{[&](std::string_view t) { drawn.emplace_back(t); }, [&] { return now; }, [&] { return columns; }};
    const std::string entry(100, 'n');
    line.start(1000);
    now += 1s;
    line.update(100, entry);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].size(), 1u + 79u);  // "\r" and the last column left free
    columns = 40;
    now += 1s;
    line.update(200, entry);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].size(), 1u + 39u);
    EXPECT_TRUE(drawn[1].ends_with("...")) << drawn[1];
    columns = 120;
    now += 1s;
    line.update(300, "ab");
    ASSERT_EQ(drawn.size(), 3u);
    // Blanks over the 39 columns drawn before, no more.
    EXPECT_EQ(drawn[2], "\r  Writing 300 B of 1.0 kB (30 %): ab   ");
    columns = 20;
    line.finish();
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[3], "\r" + std::string(19, ' ') + "\r");
}

}  // namespace
}  // namespace sfe
