// Text on its way to a terminal or a console window: names from a store made
// harmless, the columns a line takes, and console writes cut into pieces
// that every Windows version takes.
#include "platform/console_output.hpp"
#include "terminal_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sfe {
namespace {

TEST(TerminalSafe, EveryCharacterThatWouldActOnATerminalIsShownVisibly) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        // C0 controls and DEL: escape sequences, cursor moves, bells.
        {"Slot\x1b[2J\x1b]0;owned\x07", "Slot\\x1b[2J\\x1b]0;owned\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there\r\nnext\x7f", "tab\\x09here\\x0d\\x0anext\\x7f"},
        // C1 controls (CSI as one character).
        {"\xC2\x9B" "2J \xC2\x85", "\\u009b2J \\u0085"},
        // Bidirectional overrides, isolates and marks.
        {"Save \xE2\x80\xAEgpj.exe", "Save \\u202egpj.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202a\\u202b\\u202c\\u202d"},
        {"\xE2\x81\xA6x\xE2\x81\xA7y\xE2\x81\xA8z\xE2\x81\xA9", "\\u2066x\\u2067y\\u2068z\\u2069"},
        {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200e\\u200f\\u061c"},
        // Ill-formed UTF-8: each byte.
        {"bad \xFF\xFE end", "bad \\xff\\xfe end"},
        {"cut \xE2\x80", "cut \\xe2\\x80"},
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},  // a surrogate's encoding
        // Left as they are: any other character, a real U+FFFD, backslashes
        // of Windows paths.
        {"Player One", "Player One"},
        {"S\xC3\xA9quence \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD",
         "S\xC3\xA9quence \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        {"C:\\Users\\me\\x1b", "C:\\Users\\me\\x1b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal_safe(c.text), c.shown);
        // Safe text stays as it is.
        EXPECT_EQ(terminal_safe(c.shown), c.shown);
    }
}

TEST(DisplayWidth, WideCharactersTakeTwoColumnsAndMarksNone) {
    struct Case {
        std::string text;
        std::size_t columns;
    };
    const Case cases[] = {
        {"Autosave", 8},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6},            // CJK
        {"\xED\x95\x9C\xEA\xB8\x80", 4},                        // Hangul
        {"\xEF\xBC\xA1\xEF\xBC\xA2", 4},                        // fullwidth Latin
        {"\xF0\x9F\x98\x80 ok", 5},                             // an emoji
        {"e\xCC\x81te\xCC\x81", 3},                             // combining acute accents
        {"\xD0\x9F\xD1\x80\xD0\xB8", 3},                        // Cyrillic
    };
    for (const Case& c : cases) EXPECT_EQ(display_width(c.text), c.columns) << c.text;
    // Cut by columns, never inside a wide character, marks kept with
    // their letter.
    EXPECT_EQ(first_columns("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 3), "\xE6\x97\xA5");
    EXPECT_EQ(first_columns("e\xCC\x81te\xCC\x81", 1), "e\xCC\x81");
    EXPECT_EQ(first_columns("abc", 5), "abc");
}

TEST(ConsolePieces, AtMostEightKilobytesAndNeverHalfASurrogatePair) {
    const std::size_t max = platform::console_piece_units;
    EXPECT_EQ(max * sizeof(char16_t), 8192u);
    std::wstring text(max + 10, L'a');
    EXPECT_EQ(platform::console_piece_length(text), max);
    EXPECT_EQ(platform::console_piece_length(std::wstring(5, L'a')), 5u);
    EXPECT_EQ(platform::console_piece_length(L""), 0u);
    // A pair across the piece's end goes whole into the next piece.
    text[max - 1] = wchar_t(0xD83D);
    text[max] = wchar_t(0xDE00);
    EXPECT_EQ(platform::console_piece_length(text), max - 1);
    // A pair that ends the piece is whole.
    text[max - 2] = wchar_t(0xD83D);
    text[max - 1] = wchar_t(0xDE00);
    text[max] = L'a';
    EXPECT_EQ(platform::console_piece_length(text), max);
}

}  // namespace
}  // namespace sfe
