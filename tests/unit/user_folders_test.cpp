// Finding each user's save folder, its label, and the identity file lookup.
#include "errors.hpp"
#include "run.hpp"
#include "store/identity_file.hpp"
#include "store/user_folders.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_console.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::TestConsole;

// The package name goes to both save_store_path and find_user_containers, so the folders a test
// creates lie where the search looks.
const std::string package = "SupergiantGamesLLC.Hades_q53c1yqmx7pha";
// Tests compare this with the console's whole output, so a changed space or line break in the
// printed warning fails them.
const std::string backups_warning =
    "  !! The save directory contains backups !!\n"
    "     This script will currently skip backups made by the Xbox app.\n"
    "     Press enter to continue.\n";

// GoogleTest builds a new fixture for each test, so each has its own scratch folder. That folder
// stands for the packages root: the store path and the identity file path are both derived from
// it.
class UserFolders : public ::testing::Test {
protected:
    // Gives the path without creating anything, so a test can leave the store missing or put a
    // file in its place.
    fs::path store() { return save_store_path(scratch.path(), package); }
    // create_directories makes the store as well when it is missing and accepts folders that
    // exist, so a second call adds to the first.
    void folders(std::initializer_list<const char*> names) {
        for (const char* n : names) fs::create_directories(store() / n);
    }
    void identity(const std::string& text) { test::write_file(identity_file_path(scratch.path()), text); }
    // Labels sorted, since the listing order is the file system's.
    std::vector<std::string> labels(TestConsole& console) {
        // The search gets a warning callback tied to the console, so a backup folder prints and
        // waits there. An Error from the search passes through to the test.
        std::vector<std::string> out;
        for (const auto& u : find_user_containers(scratch.path(), package, backups_warning_to(console)).users)
            out.push_back(u.xbox_username_or_id);
        // The order is that of strings, not of numbers: digits sort before letters, so "15" comes
        // before "Player One".
        std::sort(out.begin(), out.end());
        return out;
    }
    test::ScratchDir scratch;
};

// There is no identity file here, so a label is the part before the underscore turned from
// hexadecimal to decimal: 1A is 1*16+10 = 26 and 0F is 15. The eighteen F digits are 72 bits,
// 2^72-1, which no 64-bit integer holds. Names without exactly one underscore, such as "ABC" and
// "1A_2B_3C", are passed over, and "1A_backup" counts as a backup although its first piece is
// hexadecimal.
TEST_F(UserFolders, WhichEntriesAreUserFolders) {
    struct Case {
        const char* label;
        std::vector<const char*> folders;
        std::vector<std::string> users;
        bool backups;
    } cases[] = {
        {"no user folder among the others", {"t", "backup.1", "ABC", "1A_2B_3C"}, {}, true},
        {"a backup named like a user folder", {"1A_backup", "0F_00"}, {"15"}, true},
        {"two user folders", {"1A_2B", "0F_00"}, {"15", "26"}, false},
        {"empty title piece", {"1A_"}, {"26"}, false},
        {"ids wider than 64 bits stay exact", {"FFFFFFFFFFFFFFFFFF_1"}, {"4722366482869645213695"}, false},
        {"lower-case digits", {"ff_1"}, {"255"}, false},
        {"a store with nothing", {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one scratch folder, so what the previous case left would be listed
        // again. The store is created anew at once because the last case means an empty store, not
        // a missing one.
        fs::remove_all(store());
        fs::create_directories(store());
        for (const char* f : c.folders) fs::create_directories(store() / f);
        // Without its check for folders the search would take this name too: it has one underscore
        // and would add a second "26" or an unexpected one.
        test::write_file(store() / "1A_2B.txt", "a file, not a folder");
        // The line end answers the prompt that the backups warning waits at.
        TestConsole console("\n");
        EXPECT_EQ(labels(console), c.users);
        EXPECT_EQ(console.out(), c.backups ? backups_warning : "");
        // Counting the waits catches a prompt shown when there is no backup, which would hold up a
        // person for nothing.
        EXPECT_EQ(console.waits(), c.backups ? 1 : 0);
    }
}

TEST_F(UserFolders, MissingStoreYieldsNothing) {
    TestConsole console;
    EXPECT_TRUE(find_user_containers(scratch.path(), package, backups_warning_to(console)).users.empty());
    // Now the store's path exists but cannot be listed as a folder; the result must still be
    // empty, not an exception.
    test::write_file(store(), "a file where the store should be");
    EXPECT_TRUE(find_user_containers(scratch.path(), package, backups_warning_to(console)).users.empty());
    // Checked after both searches, so neither may have printed anything.
    EXPECT_EQ(console.out(), "");
}

// A folder with one underscore has the form of a user folder, so a bad id raises an error instead
// of being skipped. "_2B" has an empty id; "+1" and "0x1A" are spellings that common number
// parsers accept and that must be refused here.
TEST_F(UserFolders, NonHexadecimalIdFailsTheGameAfterTheWarning) {
    struct Case {
        const char* folder;
        bool backups;
    } cases[] = {
        {"Backup_1", false},  // "backup" is matched case-sensitively
        {"_2B", true},
        {"1G_2B", true},
        {"+1_2B", true},
        {"0x1A_2B", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::remove_all(store());
        folders({c.folder});
        // The warning is expected although the search then throws, which fixes the order: backups
        // are reported before the ids are converted.
        if (c.backups) folders({"backup"});
        TestConsole console("\n");
        try {
            find_user_containers(scratch.path(), package, backups_warning_to(console)).users;
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test.
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Format);
            // The message has to contain the folder's name, so that a person can tell which one is
            // at fault.
            EXPECT_NE(std::string(e.what()).find(c.folder), std::string::npos) << e.what();
        }
        EXPECT_EQ(console.out(), c.backups ? backups_warning : "");
    }
}

TEST_F(UserFolders, InputEndingAtTheBackupsPromptFails) {
    folders({"backup", "1A_2B"});
    // With no input at all, the wait for Enter meets the end of input. That must end the search,
    // although 1A_2B is a valid user folder.
    TestConsole console("");
    try {
        find_user_containers(scratch.path(), package, backups_warning_to(console)).users;
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::InputEnded);
    }
    // The text was printed before the wait failed.
    EXPECT_EQ(console.out(), backups_warning);
}

TEST_F(UserFolders, LabelsFromTheIdentityFile) {
    // The two folders stay for all cases; each case overwrites just the identity file. Its id 26
    // belongs to 1A_2B, so "15" keeps its number throughout.
    folders({"1A_2B", "0F_00"});
    struct Case {
        const char* label;
        std::string identity;
        std::vector<std::string> labels;
    } cases[] = {
        {"gamertag for the matching id", R"({"XboxUserId": 26, "Gamertag": "Player One"})", {"15", "Player One"}},
        {"id as a string matches nothing", R"({"XboxUserId": "26", "Gamertag": "Player One"})", {"15", "26"}},
        {"empty gamertag", R"({"XboxUserId": 26, "Gamertag": ""})", {"15", "26"}},
        {"byte-order mark refused", "\xEF\xBB\xBF{\"XboxUserId\": 26, \"Gamertag\": \"Player One\"}", {"15", "26"}},
        {"not JSON", "<xml/>", {"15", "26"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        identity(c.identity);
        TestConsole console;
        EXPECT_EQ(labels(console), c.labels);
    }
    // A missing identity file has the same effect as an unusable one: plain decimal ids.
    fs::remove(identity_file_path(scratch.path()));
    TestConsole console;
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(labels(console), (std::vector<std::string>{"15", "26"}));
}

// The number's text is compared by value, whatever its notation: 2600E-2 is 2600/100 = 26 and
// matches, 26.5 does not. 9007199254740993 is 2^53+1, which a double would round to
// 9007199254740992. 1e400 is beyond a double's range and must simply not match.
TEST(IdentityFile, MatchesTheIdByExactDecimalValue) {
    struct Case {
        std::string json;
        std::string id;  // decimal
        std::optional<std::string> gamertag;
    } cases[] = {
        {R"({"XboxUserId": 26, "Gamertag": "P"})", "26", "P"},
        {R"({"XboxUserId": 26.0, "Gamertag": "P"})", "26", "P"},
        {R"({"XboxUserId": 2.6e1, "Gamertag": "P"})", "26", "P"},
        {R"({"XboxUserId": 2600E-2, "Gamertag": "P"})", "26", "P"},
        {R"({"XboxUserId": 26.5, "Gamertag": "P"})", "26", std::nullopt},
        {R"({"XboxUserId": 27, "Gamertag": "P"})", "26", std::nullopt},
        {R"({"XboxUserId": "26", "Gamertag": "P"})", "26", std::nullopt},
        {R"({"XboxUserId": -26, "Gamertag": "P"})", "26", std::nullopt},
        {R"({"XboxUserId": -0, "Gamertag": "P"})", "0", "P"},
        {R"({"XboxUserId": 0e5, "Gamertag": "P"})", "0", "P"},
        // Beyond 2^53 a double cannot tell these apart; the text can.
        {R"({"XboxUserId": 9007199254740993, "Gamertag": "P"})", "9007199254740993", "P"},
        {R"({"XboxUserId": 9007199254740993.0, "Gamertag": "P"})", "9007199254740993", "P"},
        {R"({"XboxUserId": 9007199254740992.0, "Gamertag": "P"})", "9007199254740993", std::nullopt},
        {R"({"XboxUserId": 4722366482869645213695, "Gamertag": "P"})", "4722366482869645213695", "P"},
        {R"({"XboxUserId": 1e400, "Gamertag": "P"})", "26", std::nullopt},
        // The last of duplicate members counts.
        {R"({"XboxUserId": 1, "XboxUserId": 26, "Gamertag": "P"})", "26", "P"},
        {R"({"XboxUserId": 26, "XboxUserId": 1, "Gamertag": "P"})", "26", std::nullopt},
        {R"({"XboxUserId": 26, "Gamertag": "A", "Gamertag": "B"})", "26", "B"},
        {R"({"XboxUserId": 26, "Gamertag": "A", "Gamertag": null})", "26", std::nullopt},
        // Missing, null or non-string gamertags give nothing.
        {R"({"XboxUserId": 26})", "26", std::nullopt},
        {R"({"XboxUserId": 26, "Gamertag": null})", "26", std::nullopt},
        {R"({"XboxUserId": 26, "Gamertag": 5})", "26", std::nullopt},
        {R"({"XboxUserId": 26, "Gamertag": ["P"]})", "26", std::nullopt},
        // Members of nested objects are not the user's.
        {R"({"Other": {"XboxUserId": 26, "Gamertag": "Q"}, "XboxUserId": 26, "Gamertag": "P"})", "26", "P"},
        {R"({"Other": {"XboxUserId": 26, "Gamertag": "Q"}})", "26", std::nullopt},
        {R"([{"XboxUserId": 26, "Gamertag": "P"}])", "26", std::nullopt},
        {R"({"XboxUserId": 26, "Gamertag": "P")", "26", std::nullopt},   // cut short
        {R"({"XboxUserId": 26, "Gamertag": "P"} x)", "26", std::nullopt},  // trailing text
        {R"({"XboxUserId": NaN, "Gamertag": "P"})", "26", std::nullopt},
        {"{\"XboxUserId\": 26, \"Gamertag\": \"Jos\xC3\xA9\"}", "26", "Jos\xC3\xA9"},
        {"{\"XboxUserId\": 26, \"Gamertag\": \"Jos\xE9\"}", "26", std::nullopt},  // not UTF-8
        {"", "26", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Both a mismatch and unreadable JSON give nullopt, so a caller cannot tell them apart and
        // falls back to the id in either case.
        EXPECT_EQ(gamertag_in(c.json, c.id), c.gamertag);
    }
}

TEST(IdentityFile, HexadecimalIdsToDecimal) {
    EXPECT_EQ(hex_to_decimal("1A"), "26");
    // Leading zeros go, but one digit remains.
    EXPECT_EQ(hex_to_decimal("0000"), "0");
    EXPECT_EQ(hex_to_decimal("DEADbeef"), "3735928559");
    // This is 2^64, the first value that no longer fits in 64 bits.
    EXPECT_EQ(hex_to_decimal("10000000000000000"), "18446744073709551616");
    // No digits is a refusal, not zero.
    EXPECT_EQ(hex_to_decimal(""), std::nullopt);
    // One bad character refuses the whole text; the 1 before it is not returned.
    EXPECT_EQ(hex_to_decimal("1 "), std::nullopt);
}

}  // namespace
}  // namespace sfe
