// The names the store gives its folders, data files and file lists, told
// apart from names that only look like them.
#include "store/store_names.hpp"
#include "support/store_builder.hpp"

#include <gtest/gtest.h>

namespace sfe {
namespace {

TEST(StoreNames, GuidNameIsReadBackOnlyAsTheStoreWritesIt) {
    Guid g = test::guid_from_text("0123456789ABCDEF0011223344556677");
    // Stops the test here if the name is refused, since the next line dereferences the result.
    ASSERT_TRUE(guid_of_name(guid_name(g)));
    EXPECT_EQ(*guid_of_name(guid_name(g)), g);
    // Starting from text pins the upper-case spelling, which the round trip above would not notice
    // if both functions agreed on another.
    EXPECT_EQ(guid_name(*guid_of_name("FEDCBA98765432100123456789ABCDEF")), "FEDCBA98765432100123456789ABCDEF");
    struct Case {
        const char* name;
        bool other_case;  // a GUID with lower-case letters
    } not_names[] = {
        {"0123456789abcdef0011223344556677", true},
        {"0123456789ABCDEF00112233445566a7", true},
        {"0123456789ABCDEF001122334455667", false},    // 31 digits
        {"0123456789ABCDEF00112233445566778", false},  // 33
        {"0123456789ABCDEG0011223344556677", false},
        {"01234567-89AB-CDEF-0011-223344556677", false},
        {"{0123456789ABCDEF0011223344556677}", false},
        {"", false},
    };
    for (const Case& c : not_names) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(guid_of_name(c.name));
        // Refused names are sorted further: a single lower-case letter, as in the row ending "a7",
        // is enough for true, while a wrong length, dashes or braces give false.
        EXPECT_EQ(is_guid_in_other_case(c.name), c.other_case);
    }
    EXPECT_FALSE(is_guid_in_other_case("0123456789ABCDEF0011223344556677"));
    EXPECT_FALSE(is_guid_in_other_case("01234567890123456789012345678901"));  // no letters at all
}

TEST(StoreNames, FileListNumberIsTheIndexNumberAsTheStoreWritesIt) {
    struct Case {
        const char* name;
        // No uint8_t can be -1, so it cannot be confused with a real number such as 0.
        int number;  // -1: not a file list's name
    } cases[] = {
        {"container.0", 0},    {"container.1", 1},    {"container.255", 255}, {"container.256", -1},
        {"container.007", -1}, {"container.00", -1},  {"container.", -1},     {"container.-1", -1},
        {"container.+1", -1},  {"container.1a", -1},  {"Container.1", -1},   {"container1", -1},
        {"container.1000", -1}, {"containers.index", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result holds at most 255, so "container.256" must come back empty rather than wrap
        // to 0; "container.007" is refused too, leaving 7 one spelling.
        std::optional<std::uint8_t> n = file_list_number(c.name);
        EXPECT_EQ(n ? int(*n) : -1, c.number);
    }
}

}  // namespace
}  // namespace sfe
