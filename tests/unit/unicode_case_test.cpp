// Names compared as NTFS and exFAT compare them: Unicode simple case folding,
// one character for one, with bytes that are no UTF-8 kept as they are.
#include "unicode_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sfe {
namespace {

TEST(FoldCase, NamesAreOneFileExactlyWhenTheirSimpleCaseFoldingsAreEqual) {
    struct Case {
        const char* why;
        std::string a, b;
        bool one_file;
    };
    const Case cases[] = {
        {"ASCII letters", "Slot1.SAV", "slot1.sav", true},
        {"ASCII, another digit", "Slot1", "SLOT2", false},
        {"Latin-1 letter", "\xC3\x84.sav", "\xC3\xA4.sav", true},  // Ä, ä
        {"Greek final sigma and capital sigma", "\xCF\x82", "\xCE\xA3", true},  // ς, Σ
        {"Greek final and medial sigma", "\xCF\x82", "\xCF\x83", true},          // ς, σ
        {"sharp s has no simple folding to ss", "\xC3\x9F", "ss", false},        // ß
        {"capital sharp s folds to sharp s", "\xE1\xBA\x9E", "\xC3\x9F", true},  // ẞ, ß
        {"Kelvin sign is K", "\xE2\x84\xAA", "k", true},
        {"title-case digraph", "\xC7\x85", "\xC7\x84", true},                   // ǅ, Ǆ
        {"dotted capital I folds only in Turkic or fully", "\xC4\xB0", "i", false},  // İ
        {"four-byte letters (Deseret)", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},
        {"two different invalid bytes", "save\xFF", "save\xFE", false},
        {"an invalid byte and a real U+FFFD", "\xFF", "\xEF\xBF\xBD", false},
        {"invalid bytes stay, the letters around them fold", "\xC3Slot", "\xC3slot", true},
        {"a truncated sequence and a whole one", "\xC3", "\xC3\xA4", false},
        {"empty names", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(equal_folded(c.a, c.b), c.one_file);
        EXPECT_EQ(equal_folded(c.b, c.a), c.one_file);
        EXPECT_EQ(fold_case(c.a) == fold_case(c.b), c.one_file);
    }
}

TEST(FoldCase, FoldsToLowerCaseAndKeepsBytesThatAreNoUtf8) {
    struct Case {
        std::string text, folded;
    };
    const Case cases[] = {
        {"Profile2.SAV", "profile2.sav"},
        {"\xC3\x84RGER \xCE\xA3", "\xC3\xA4rger \xCF\x83"},  // ÄRGER Σ
        {"\xC3\x9F", "\xC3\x9F"},                              // ß stays
        {"\xE2\x84\xAA", "k"},                                 // Kelvin sign
        {"A\xFF" "B\xC3", "a\xFF" "b\xC3"},
        {"\xED\xA0\x80Z", "\xED\xA0\x80z"},  // a surrogate's encoding, byte by byte
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // no case
    };
    for (const Case& c : cases) EXPECT_EQ(fold_case(c.text), c.folded) << c.text;
}

}  // namespace
}  // namespace sfe
