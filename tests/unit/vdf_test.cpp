// Valve's key-values files: what the reader takes, and the faults it names
// by line instead of guessing.
#include "errors.hpp"
#include "steam/account_id.hpp"
#include "steam/app_manifest.hpp"
#include "steam/libraries.hpp"
#include "steam/login_users.hpp"
#include "steam/vdf.hpp"
#include "support/assertions.hpp"
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

namespace sfe::steam {
namespace {

namespace fs = std::filesystem;
using test::Raises;

// The parsed tree in one line: key=text, key{...}.
std::string dump(const VdfNode& node) {
    // Nested blocks are written by recursion. Nothing is quoted or escaped, so an empty key with
    // an empty text shows as a bare "=".
    std::string out;
    for (const VdfNode& e : node.entries) {
        // Testing the output is enough to find the first entry, since each entry adds at least "="
        // or a pair of braces.
        if (!out.empty()) out += ' ';
        out += e.key;
        out += e.block ? "{" + dump(e) + "}" : "=" + e.text;
    }
    return out;
}

// Repeated keys are kept in file order, not merged: a=1 b{} a=2. Keys also keep their spelling, as
// "LibraryFolders" shows.
TEST(Vdf, ReadsWellFormedFiles) {
    struct Case {
        const char* label;
        std::string text;
        std::string tree;
    } cases[] = {
        {"Steam's current library list",
         "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/me/.local/share/Steam\"\n"
         "\t\t\"apps\"\n\t\t{\n\t\t\t\"504230\"\t\t\"1234\"\n\t\t}\n\t}\n}\n",
         "libraryfolders{0{path=/home/me/.local/share/Steam apps{504230=1234}}}"},
        {"the old library list, Windows line ends",
         "\"LibraryFolders\"\r\n{\r\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\r\n\t\"1\"\t\t\"D:\\\\SteamLibrary\"\r\n}\r\n",
         "LibraryFolders{TimeNextStatsReport=1700000000 1=D:\\SteamLibrary}"},
        {"escapes", R"("k" "a\"b\\c\nd\te")", "k=a\"b\\c\nd\te"},
        {"comments everywhere", "// first\n\"a\" // between\n{ // inside\n\"b\" \"c\" // after\n}\n// last",
         "a{b=c}"},
        {"a slash that starts no comment", "\"a\" \"x/y\" b /c", "a=x/y b=/c"},
        {"bare words as Valve's reader takes them", "Root { key value other{} }", "Root{key=value other{}}"},
        {"words back to back", "\"a\"\"b\"c\"d\"e{}", "a=b c=d e{}"},
        {"empty texts and keys", "\"\" \"\" \"e\" {}", "= e{}"},
        {"a text over two lines", "\"a\" \"one\ntwo\"", "a=one\ntwo"},
        {"UTF-8 and a byte-order mark", "\xEF\xBB\xBF\"n\" \"Zo\xC3\xAB\"", "n=Zo\xC3\xAB"},
        {"nothing at all", " \n// only a comment", ""},
        {"several entries at the top", "\"a\" \"1\" \"b\" {} \"a\" \"2\"", "a=1 b{} a=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            EXPECT_EQ(dump(parse_vdf(c.text, "t.vdf")), c.tree);
        } catch (const Error& e) {
            // An Error is recorded as a failure of this case alone, so the cases after it still
            // run.
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(Vdf, KeysAreFoundInEitherCaseTheFirstOneWins) {
    // Each key occurs twice in different case. "sub" is first a block and then a text, which tells
    // apart the two lookups below.
    VdfNode root = parse_vdf("\"AppState\" { \"InstallDir\" \"A\" \"installdir\" \"B\" \"sub\" {} \"SUB\" \"t\" }", "t.acf");
    const VdfNode* state = root.find("appstate");
    // Stops the test here if the block is missing, since the lines below dereference the pointer.
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text_of("INSTALLDIR"), "A");
    EXPECT_EQ(state->text_of("sub"), "t");  // the first that is a text
    // find takes the first entry with the key whatever its kind, so here it gives the block that
    // text_of passed over.
    EXPECT_TRUE(state->find("sub")->block);
    EXPECT_EQ(state->find("missing"), nullptr);
    EXPECT_EQ(state->text_of("missing"), std::nullopt);
}

TEST(Vdf, MalformedFilesNameTheFileAndTheLine) {
    std::string deep;
    for (std::size_t i = 0; i <= vdf_max_depth; ++i) deep += "\"k\"\n{\n";
    std::string very_deep;
    for (int i = 0; i < 200000; ++i) very_deep += "k{";
    struct Case {
        const char* label;
        std::string text;
        int line;
    } cases[] = {
        {"a quoted text never closed", "\"a\" {\n\"b\" \"c\n\n", 2},
        {"a block never closed", "\"a\"\n{\n\"b\" \"c\"\n", 2},
        {"a closing brace too many", "\"a\" {}\n}\n", 2},
        {"a key without a value at the end", "\"a\" \"b\"\n\"c\"", 2},
        {"a key without a value before a brace", "\"a\" {\n\"b\"\n}", 2},
        {"a block where a key belongs", "\"a\" \"b\"\n{ }", 2},
        {"an unknown escape", "\"a\"\n\"C:\\Steam\"", 2},
        {"a backslash at the end", "\"a\" \"b\\", 1},
        {"a NUL byte in a text", std::string("\"a\"\n\"b\0c\"", 9), 2},
        {"a NUL byte in a comment", std::string("// x\0\n", 6), 1},
        {"a control character outside quotes", "\"a\"\n\x01", 2},
        {"a condition", "\"a\" \"b\" [$WIN32]", 1},
        {"blocks nested too deep", deep, int(vdf_max_depth) * 2 + 2},
        {"blocks nested far too deep", very_deep, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(Raises(ErrorKind::Format, "\"t.vdf\" line " + std::to_string(c.line) + ":",
                           [&] { parse_vdf(c.text, "t.vdf"); }));
    }
}

TEST(Vdf, FilesAreReadWholeUpToTheirLimit) {
    test::ScratchDir scratch;
    // An absent file and a folder give nullopt, not an error; errors are for files that exist and
    // are too large or malformed.
    EXPECT_EQ(read_vdf_file(scratch / "absent.vdf"), std::nullopt);
    fs::create_directories(scratch / "folder.vdf");
    EXPECT_EQ(read_vdf_file(scratch / "folder.vdf"), std::nullopt);
    test::write_file(scratch / "ok.vdf", "\"a\" \"b\"");
    std::optional<VdfNode> ok = read_vdf_file(scratch / "ok.vdf");
    ASSERT_TRUE(ok);
    EXPECT_EQ(dump(*ok), "a=b");
    // The quoted value alone fills the limit, and the key, the space and the quotes put the file 6
    // bytes over it. The content is otherwise well formed, so the error can come only from the
    // size.
    test::write_file(scratch / "big.vdf", "\"a\" \"" + std::string(vdf_max_file_size, 'x') + "\"");
    EXPECT_TRUE(Raises(ErrorKind::Format, "big.vdf", [&] { read_vdf_file(scratch / "big.vdf"); }));
    test::write_file(scratch / "bad.vdf", "\"a\"\n\n{");
    EXPECT_TRUE(Raises(ErrorKind::Format, "bad.vdf\" line 3", [&] { read_vdf_file(scratch / "bad.vdf"); }));
}

// The long form is the base 76561197960265728 plus the account number: adding 12345 gives
// 76561197960278073. The account must fit in 32 bits and not be 0. Twenty nines exceed 64 bits, so
// a conversion that wrapped around could turn them into some valid account. A leading zero is
// refused as well.
TEST(SteamAccounts, EitherFormOfAnIdNamesOneAccount) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> account;
    } cases[] = {
        {"12345", 12345u},
        {"76561197960278073", 12345u},
        {"4294967295", 4294967295u},
        {"76561202255233023", 4294967295u},  // the base plus the largest account id
        {"76561202255233024", std::nullopt}, // one past
        {"76561197960265728", std::nullopt}, // the base itself: account 0
        {"4294967296", std::nullopt},        // between the forms
        {"0", std::nullopt},
        {"012345", std::nullopt},
        {"", std::nullopt},
        {"12a45", std::nullopt},
        {"-5", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"999999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(account_id_of(c.text), c.account);
    }
    // The way back gives the long form, the same text as in the table's second case.
    EXPECT_EQ(steam_id64_text(12345), "76561197960278073");
}

TEST(SteamAccounts, PersonaNamesByAccountFromTheLoginUsers) {
    // The raw string leaves the backslashes before the inner quotes in place, so it is the reader
    // that removes them.
    VdfNode file = parse_vdf(R"("users" {
        "76561197960278073" { "AccountName" "ann_login" "PersonaName" "Ann \"the\" First" }
        "76561197960278074" { "AccountName" "bob_login" }
        "not an id" { "PersonaName" "Nobody" }
        "76561197960278075" "a text, not a block"
        "76561197960278076" { "personaname" "Cid" }
    })",
                             "loginusers.vdf");
    std::map<std::uint32_t, std::string> names = persona_names(file);
    // Two of the five entries remain. The login name is not used when the persona name is missing,
    // so bob_login does not appear; the key that is no id and the entry that is a text are skipped
    // without an error. The last id is the base plus 12348, and its lower-case key is found too.
    EXPECT_EQ(names, (std::map<std::uint32_t, std::string>{{12345, "Ann \"the\" First"}, {12348, "Cid"}}));
    // A file without a "users" block gives an empty map, not an error.
    EXPECT_TRUE(persona_names(parse_vdf("\"other\" {}", "x")).empty());
}

TEST(SteamLibraries, BothFormsOfTheListGiveTheirPaths) {
#ifdef _WIN32
    // Backslashes are escaped twice, once for C++ and once for the file: four here are two in the
    // file and one in the path read. The expected paths below are escaped for C++ alone.
    const std::string a = "C:\\\\Games\\\\Steam", b = "D:\\\\SteamLibrary";
    const fs::path pa = "C:\\Games\\Steam", pb = "D:\\SteamLibrary";
#else
    const std::string a = "/home/me/.local/share/Steam", b = "/run/media/sd/SteamLibrary";
    const fs::path pa = a, pb = b;
#endif
    struct Case {
        const char* label;
        std::string text;
        std::vector<fs::path> libraries;
        // Each skipped library adds one warning, so two relative paths give 2. The old form's
        // other keys, such as "TimeNextStatsReport", are no libraries and add none.
        std::size_t warnings;
    } cases[] = {
        {"current", "\"libraryfolders\" { \"0\" { \"path\" \"" + a + "\" \"label\" \"\" } \"1\" { \"path\" \"" + b +
                        "\" } }",
         {pa, pb}, 0},
        {"old", "\"LibraryFolders\" { \"TimeNextStatsReport\" \"1\" \"ContentStatsID\" \"-2\" \"1\" \"" + b + "\" }",
         {pb}, 0},
        {"a library without a path", "\"libraryfolders\" { \"0\" { \"label\" \"x\" } \"1\" { \"path\" \"" + b + "\" } }",
         {pb}, 1},
        {"a relative path", "\"libraryfolders\" { \"1\" \"SteamLibrary\" \"2\" { \"path\" \"../x\" } }", {}, 2},
        {"no list", "\"something\" {}", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new vector for each case, so that the count below holds this case's warnings alone.
        std::vector<std::string> warnings;
        EXPECT_EQ(listed_libraries(parse_vdf(c.text, "libraryfolders.vdf"), warnings), c.libraries);
        EXPECT_EQ(warnings.size(), c.warnings);
    }
}

TEST(SteamManifests, TheInstallFolderIsOnePlainNameBelowCommon) {
    test::ScratchDir scratch;
    fs::path library = scratch.path();
    // The folder exists before the first check, so what is missing there is just the manifest.
    fs::create_directories(library / "steamapps");
    auto manifest = [&](const std::string& text) {
        test::write_file(library / "steamapps" / "appmanifest_504230.acf", text);
    };
    // No manifest means the game is not in this library, which is an answer and not an error.
    EXPECT_EQ(install_folder(library, 504230), std::nullopt);
    manifest("\"AppState\" { \"appid\" \"504230\" \"installdir\" \"Celeste Game\" }");
    // The "common" folder was never created here, so the path comes from the manifest alone,
    // without a look at the disk.
    EXPECT_EQ(install_folder(library, 504230), library / "steamapps" / "common" / "Celeste Game");
    // Each of these would lead out of "common", below a subfolder, or to no proper name. They are
    // refused alike on all systems, "C:x" and the backslash included. The text passes through the
    // reader first: "a\\\\b" arrives as a, one backslash, b, and "a\\tb" as a name with a tab in
    // it.
    for (const char* bad : {"..", ".", "", "../../x", "a/b", "a\\\\b", "C:x", "/etc", "a\\tb"}) {
        SCOPED_TRACE(bad);
        manifest(std::string("\"AppState\" { \"installdir\" \"") + bad + "\" }");
        EXPECT_TRUE(Raises(ErrorKind::Format, "installdir", [&] { install_folder(library, 504230); }));
    }
    // Here the manifest exists but names no folder, so it is an error, unlike the missing manifest
    // above.
    manifest("\"AppState\" { \"name\" \"Celeste\" }");
    EXPECT_TRUE(Raises(ErrorKind::Format, "no installdir", [&] { install_folder(library, 504230); }));
    // A fault in the file's syntax reaches the caller with its line number, not as a missing game.
    manifest("\"AppState\" {");
    EXPECT_TRUE(Raises(ErrorKind::Format, "line 1", [&] { install_folder(library, 504230); }));
}

}  // namespace
}  // namespace sfe::steam
