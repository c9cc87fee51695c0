// Wildcards in file operands, expanded as a shell would: the matching and
// the walk through folders are plain logic over a listing, checked here on
// every system with made-up folders; the Windows listing itself is checked
// under Wine through the programs.
#include "platform/wildcards.hpp"

#include "errors.hpp"
#include "support/scratch_dir.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

TEST(WildcardMatches, AsAShellMatchesOneName) {
    struct Case {
        const char* pattern;
        const char* name;
        bool ignore_case;
        bool matches;
    };
    const Case cases[] = {
        {"*.zip", "hades_1.zip", false, true},
        {"*.zip", "hades_1.zip.part", false, false},
        {"*.zip", ".zip", false, false},            // hidden: no leading wildcard matches it
        {"*.zip", ".hidden.zip", false, false},
        {"?zip", ".zip", false, false},
        {".*.zip", ".hidden.zip", false, true},     // a leading "." does
        {"*", ".", false, false},
        {"*", "..", false, false},
        {".*", "..", false, false},                 // never "." or "..", even so
        {"*", "a", false, true},
        {"*", "", false, false},
        {"a*b*c", "abc", false, true},
        {"a*b*c", "aXbYbZc", false, true},
        {"a*b*c", "aXbYcZ", false, false},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, false},  // no blow-up
        {"h?des.zip", "hades.zip", false, true},
        {"h?des.zip", "hdes.zip", false, false},
        {"??.sav", "\xc3\xa4\xc3\xb6.sav", false, true},  // "?" is a character, not a byte
        {"?.sav", "\xc3\xa4\xc3\xb6.sav", false, false},
        {"*.ZIP", "a.zip", false, false},           // a POSIX shell tells case apart
        {"*.ZIP", "a.zip", true, true},             // Windows does not
        {"\xc3\x84*", "\xc3\xa4rger.zip", true, true},  // nor for letters beyond ASCII
        {"plain.zip", "PLAIN.ZIP", true, true},
        {"plain.zip", "plain.zi", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::wildcard_matches(c.pattern, c.name, c.ignore_case), c.matches)
            << c.pattern << " / " << c.name << (c.ignore_case ? " (ignoring case)" : "");
}

// A made-up tree: each folder's names, in no particular order, as a system
// lists them.
struct MadeUpFolders {
    std::map<std::string, std::vector<platform::ListedName>> folders;
    std::vector<std::string> listed;

    platform::ListNames list() {
        return [this](const fs::path& folder) -> std::optional<std::vector<platform::ListedName>> {
            const std::string key = from_u8(folder.generic_u8string());
            listed.push_back(key);
            auto it = folders.find(key);
            if (it == folders.end()) return std::nullopt;
            return it->second;
        };
    }
};

std::vector<std::string> texts(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    // "/" as the table has it, whatever the system joins names with.
    for (const fs::path& p : paths) out.push_back(from_u8(p.generic_u8string()));
    return out;
}

TEST(ExpandWildcards, GivesWhatAShellGivesInItsOrder) {
    MadeUpFolders tree;
    tree.folders["/saves"] = {{"b.zip", false}, {"A.zip", false}, {"a.zip", false}, {".c.zip", false},
                              {"notes.txt", false}, {"old", true}, {"z.zip", true}};
    tree.folders["/saves/old"] = {{"x.zip", false}, {"y.sav", false}};
    tree.folders["."] = {{"here.zip", false}, {"sub", true}};
    tree.folders["sub"] = {{"in.zip", false}};
    tree.folders["/p"] = {{"Hades_1", true}, {"Hades_2", true}, {"Hades_3", false}, {"Celeste_1", true}};
    tree.folders["/p/Hades_1"] = {{"wgs", true}};
    tree.folders["/p/Hades_2"] = {{"other", true}};
    struct Case {
        const char* pattern;
        bool ignore_case;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        // By name, upper case before lower where case counts, together where
        // it does not; a folder matched by the last component is a match.
        {"/saves/*.zip", false, {"/saves/A.zip", "/saves/a.zip", "/saves/b.zip", "/saves/z.zip"}},
        {"/saves/*.zip", true, {"/saves/A.zip", "/saves/a.zip", "/saves/b.zip", "/saves/z.zip"}},
        {"/saves/*.ZIP", false, {}},
        {"/saves/.*", false, {"/saves/.c.zip"}},
        {"/saves/?.txt", false, {}},
        {"/saves/*/x.zip", false, {"/saves/old/x.zip"}},         // a folder component, the rest must be there
        {"/saves/*/*", false, {"/saves/old/x.zip", "/saves/old/y.sav"}},
        {"/missing/*.zip", false, {}},                            // a folder that cannot be listed
        {"/saves/notes.txt/*", false, {}},                        // nor a file
        {"*.zip", false, {"here.zip"}},                           // relative stays relative
        {"sub/*.zip", false, {"sub/in.zip"}},
        {"/p/Hades_*/wgs", false, {"/p/Hades_1/wgs"}},
        {"/p/hades_?/WGS", true, {"/p/Hades_1/wgs"}},
        {"/saves/*.zip/", false, {"/saves/A.zip", "/saves/a.zip", "/saves/b.zip", "/saves/z.zip"}},
        // No wildcard: as it stands, there or not, and nothing is listed.
        {"/saves/none.zip", false, {"/saves/none.zip"}},
        {"rel/../x.zip", false, {"rel/../x.zip"}},
    };
    for (const Case& c : cases) {
        tree.listed.clear();
        EXPECT_EQ(texts(platform::expand_wildcards(c.pattern, tree.list(), c.ignore_case)), c.paths)
            << c.pattern << (c.ignore_case ? " (ignoring case)" : "");
        if (std::string_view(c.pattern).find_first_of("*?") == std::string_view::npos) {
            EXPECT_TRUE(tree.listed.empty());
        }
    }
}

TEST(ExpandWildcards, ListsOnlyTheFoldersFromTheFirstWildcardOn) {
    MadeUpFolders tree;
    tree.folders["/a/b"] = {{"c", true}};
    tree.folders["/a/b/c"] = {{"d.zip", false}};
    EXPECT_EQ(texts(platform::expand_wildcards("/a/b/?/d.zip", tree.list(), false)),
              std::vector<std::string>{"/a/b/c/d.zip"});
    EXPECT_EQ(tree.listed, (std::vector<std::string>{"/a/b", "/a/b/c"}));
}

#ifndef _WIN32
// Here a shell has expanded the operands: what reaches the program is a name,
// "*" and all.
TEST(ExpandOperand, IsTheOperandAloneWhereAShellExpandsThem) {
    ScratchDir dir;
    std::ofstream(dir.path() / "a.zip").put('x');
    const fs::path pattern = dir.path() / "*.zip";
    EXPECT_EQ(platform::expand_operand(pattern), std::vector<fs::path>({pattern}));
}
#else
// Windows' own listing, through the wide API: names beyond ASCII, the
// listing's case, and hidden names left out as a shell leaves them.
TEST(ExpandOperand, MatchesThisMachinesFilesOnWindows) {
    ScratchDir dir;
    for (const char* name : {"b.zip", "A.ZIP", "\xc3\xa4.zip", ".h.zip", "c.txt"})
        std::ofstream(dir.path() / path_from_utf8(name)).put('x');
    std::vector<std::string> names;
    for (const fs::path& p : platform::expand_operand(dir.path() / "*.zip")) {
        EXPECT_EQ(p.parent_path(), dir.path());
        names.push_back(path_text(p.filename()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A.ZIP", "b.zip", "\xc3\xa4.zip"}));
    EXPECT_TRUE(platform::expand_operand(dir.path() / "*.none").empty());
}
#endif

}  // namespace
}  // namespace sfe
