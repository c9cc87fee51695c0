// The progress line of a long write: when it shows, what it says, and that
// nothing of it stays on the console.
#include "progress_line.hpp"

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

}  // namespace
}  // namespace sfe
