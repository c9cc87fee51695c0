// The entry names savefile-store makes from a store's names: each component
// made safe on its own and never resolved against its neighbours, no entry
// both a file and a folder, no two entries of one name; and the names an
// ordinary store gives, byte for byte as the catalogue's rules give them.
#include "games/catalogue.hpp"
#include "layouts/save_paths.hpp"
#include "store/container_index.hpp"
#include "store_cli/common/entry_names.hpp"
#include "store_cli/common/user_plan.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "unicode_case.hpp"
#include "zip/entry_name.hpp"

#include <gtest/gtest.h>

namespace sfe {
namespace {

namespace fs = std::filesystem;

TEST(EntryNames, EachComponentIsMadeSafeOnItsOwn) {
    struct Case {
        std::string component;
        std::string safe;
    };
    const std::vector<Case> cases = {
        // Names that need nothing stay as they are.
        {"Profile1.sav", "Profile1.sav"},
        {"Sauvegarde \xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xAE", "Sauvegarde \xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xAE"},
        {"--containerDisplayName.chunk", "--containerDisplayName.chunk"},
        {"Quicksave0 (1).sfs", "Quicksave0 (1).sfs"},
        {"100%", "100%"},
        {".hidden", ".hidden"},
        {"...x", "...x"},
        {"CONSOLE", "CONSOLE"},
        {"COM10", "COM10"},
        {"Nul1", "Nul1"},
        // Dots that would name this folder or the one above it.
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "..%2E"},
        // Control characters: C0 (NUL, BEL, ESC), DEL, C1.
        {std::string("nul\0in", 6), "nul%00in"},
        {"bell\a", "bell%07"},
        {"\x1b[2Jclear", "%1B[2Jclear"},
        {"del\x7f", "del%7F"},
        {"c1\u0085next", "c1%C2%85next"},
        // Bidirectional controls, which show a name in another order.
        {"evil\u202Etxt.exe", "evil%E2%80%AEtxt.exe"},
        {"\u2066a\u2069\u200E\u200F\u061C", "%E2%81%A6a%E2%81%A9%E2%80%8E%E2%80%8F%D8%9C"},
        // What Windows cannot hold in a name; "C:" would be a drive.
        {"C:", "C%3A"},
        {"a<b>c:d\"e|f?g*h", "a%3Cb%3Ec%3Ad%22e%7Cf%3Fg%2Ah"},
        // A dot or space at the end, which Windows drops.
        {"trailing dot.", "trailing dot%2E"},
        {"trailing space ", "trailing space%20"},
        {"both. ", "both.%20"},
        // Device names, also before an extension, in any case, with a
        // superscript digit.
        {"CON", "%43ON"},
        {"con.txt", "%63on.txt"},
        {"Aux.tar.gz", "%41ux.tar.gz"},
        {"NUL .x", "%4EUL .x"},
        {"PRN", "%50RN"},
        {"COM1", "%43OM1"},
        {"lpt9", "%6Cpt9"},
        {"COM\u00B9", "%43OM\u00B9"},
        {"CONIN$", "%43ONIN$"},
        {"CONOUT$.log", "%43ONOUT$.log"},
        // Bytes that are no UTF-8.
        {"bad \xff utf-8", "bad %FF utf-8"},
    };
    for (const Case& c : cases) {
        const std::string safe = safe_entry_component(c.component);
        EXPECT_EQ(safe, c.safe) << ::testing::PrintToString(c.component);
        // The archive writer has nothing left to change in it.
        EXPECT_EQ(normalise_entry_name(safe), safe) << ::testing::PrintToString(c.component);
    }
}

TEST(EntryNames, SeparatorsSplitAndNothingIsResolvedAgainstItsNeighbours) {
    struct Case {
        std::string name;
        std::string safe;  // joined with "/"
    };
    const std::vector<Case> cases = {
        {"Saves/Autosave1.sfs", "Saves/Autosave1.sfs"},
        {"Slot0\\Data.chunk", "Slot0/Data.chunk"},
        {"Dup/", "Dup"},
        {"//a//b\\\\c/", "a/b/c"},
        {"a/..", "a/%2E%2E"},
        {"a/../b", "a/%2E%2E/b"},
        {"lost-X/v3/../../Hades/v2/Profile1.sav", "lost-X/v3/%2E%2E/%2E%2E/Hades/v2/Profile1.sav"},
        {"./x", "%2E/x"},
        {"C:\\Windows\\x", "C%3A/Windows/x"},
        {"C:x", "C%3Ax"},
        {"CON/AUX.sav", "%43ON/%41UX.sav"},
        {"trailing./dot", "trailing%2E/dot"},
        {"", ""},
        {"/\\/", ""},
    };
    for (const Case& c : cases) {
        const std::string safe = join_entry_path(safe_entry_path(c.name));
        EXPECT_EQ(safe, c.safe) << ::testing::PrintToString(c.name);
        EXPECT_EQ(normalise_entry_name(safe), safe) << ::testing::PrintToString(c.name);
    }
}

// Names claimed in order: the later of two that meet gets the suffix, on
// the component where they meet.
TEST(EntryNames, NoEntryIsBothAFileAndAFolderNorSharesAName) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> given;
    };
    const std::vector<Case> cases = {
        {"distinct names stay", {"a/b", "a/c", "b"}, {"a/b", "a/c", "b"}},
        {"a duplicate", {"Dup/f", "Dup/f"}, {"Dup/f", "Dup/f~2"}},
        {"three of one name", {"x", "x", "x"}, {"x", "x~2", "x~3"}},
        {"a suffix that is taken already", {"x", "x~2", "x"}, {"x", "x~2", "x~3"}},
        {"a file, then a folder of its name", {"Slot/data", "Slot/data/x", "Slot/data/y"},
         {"Slot/data", "Slot/data~2/x", "Slot/data~2/y"}},
        {"a folder, then a file of its name", {"Slot/data/x", "Slot/data"}, {"Slot/data/x", "Slot/data~2"}},
        {"a file at the top, then a deep folder", {"a", "a/b/c"}, {"a", "a~2/b/c"}},
        {"a renamed folder's name taken by a later file", {"a", "a/b", "a~2"}, {"a", "a~2/b", "a~2~2"}},
        {"both at once", {"a/b", "a", "a/b/c"}, {"a/b", "a~2", "a/b~2/c"}},
        // One file on Windows and exFAT: equal after simple case folding.
        {"names equal but for ASCII case", {"Slot1", "SLOT1", "slot1"}, {"Slot1", "SLOT1~2", "slot1~3"}},
        {"names equal but for a Latin letter's case", {"\u00C4.sav", "\u00E4.sav"}, {"\u00C4.sav", "\u00E4.sav~2"}},
        {"the Kelvin sign is K", {"k", "\u212A"}, {"k", "\u212A~2"}},
        {"Greek final and capital sigma", {"\u03C2", "\u03A3"}, {"\u03C2", "\u03A3~2"}},
        {"a suffix taken in another case", {"x", "X~2", "X"}, {"x", "X~2", "X~3"}},
        {"a file, then a folder of its name in another case", {"save", "SAVE/x"}, {"save", "SAVE~2/x"}},
        {"a folder, then a file of its name in another case", {"Save/x", "SAVE"}, {"Save/x", "SAVE~2"}},
        {"folders of one name in two cases are one folder", {"Slot/a", "SLOT/b", "SLOT/A"},
         {"Slot/a", "SLOT/b", "SLOT/A~2"}},
        {"sharp s is no ss: simple folding only", {"\u00DF", "ss", "SS"}, {"\u00DF", "ss", "SS~2"}},
        {"a dotted capital I is no i", {"\u0130", "i"}, {"\u0130", "i"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryNameSet set;
        std::vector<std::string> given;
        for (const std::string& n : c.names) {
            std::vector<std::string> parts = safe_entry_path(n);
            const std::string name = set.claim(parts);
            EXPECT_EQ(join_entry_path(parts), name);
            given.push_back(name);
        }
        EXPECT_EQ(given, c.given);
        // None is a file and a folder, none twice, in any case.
        for (std::size_t i = 0; i < given.size(); ++i)
            for (std::size_t j = 0; j < given.size(); ++j) {
                if (i == j) continue;
                EXPECT_FALSE(equal_folded(given[i], given[j])) << given[i] << " / " << given[j];
                EXPECT_FALSE(fold_case(given[j]).starts_with(fold_case(given[i]) + "/")) << given[i] << " / " << given[j];
            }
    }
}

TEST(EntryNames, EntriesGetTheirNamesAndTheRenamedAreTold) {
    std::vector<SaveEntry> entries = {
        {{"Dup/f"}, FileRef{}},          {{"Dup/", "f"}, FileRef{}}, {{"/\\"}, FileRef{}},
        {{"Slot/data"}, FileRef{}},      {{"Slot/data/x"}, FileRef{}}, {{"a/.."}, FileRef{}},
        {{"a", "%2E%2E"}, FileRef{}},    {{"C/\u00C4.sav"}, FileRef{}}, {{"C/\u00E4.sav"}, FileRef{}},
    };
    std::vector<std::string> nameless;
    std::vector<RenamedEntry> renamed =
        give_entry_names(entries, [&](const SaveEntry& e) { nameless.push_back(e.joined_name()); });
    std::vector<std::string> names;
    for (const SaveEntry& e : entries) names.push_back(e.joined_name());
    EXPECT_EQ(names, (std::vector<std::string>{"Dup/f", "Dup/f~2", "Slot/data", "Slot/data~2/x", "a/%2E%2E",
                                               "a/%2E%2E~2", "C/\u00C4.sav", "C/\u00E4.sav~2"}));
    // Each name as components: the listing shows them with the system's
    // separator.
    EXPECT_EQ(entries[3].name, (std::vector<std::string>{"Slot", "data~2", "x"}));
    EXPECT_EQ(nameless, std::vector<std::string>{"/\\"});
    ASSERT_EQ(renamed.size(), 4u);
    EXPECT_EQ(renamed[0].from, "Dup/f");
    EXPECT_EQ(renamed[0].to, "Dup/f~2");
    EXPECT_EQ(renamed[1].from, "Slot/data/x");
    EXPECT_EQ(renamed[1].to, "Slot/data~2/x");
    EXPECT_EQ(renamed[2].from, "a/%2E%2E");
    EXPECT_EQ(renamed[2].to, "a/%2E%2E~2");
    EXPECT_EQ(renamed[3].from, "C/\u00E4.sav");
    EXPECT_EQ(renamed[3].to, "C/\u00E4.sav~2");
    // Said with the names made harmless for a terminal.
    EXPECT_EQ(renamed_entry_text({"e\x1b[2J", "e\x1b[2J~2"}),
              "the entry name \"e\\x1b[2J\" is taken by an earlier entry (a file or a folder of that name); this one "
              "is \"e\\x1b[2J~2\"");
}

// An ordinary store of every game in the catalogue: savefile-store names the
// entries exactly as the rule does and the extractor stores them.
TEST(EntryNames, OrdinaryStoresKeepTheirNamesByteForByte) {
    for (const CatalogueEntry& game : supported_xgp_apps) {
        SCOPED_TRACE(std::string(game.title));
        test::ScratchDir scratch;
        test::UserSpec u;
        u.folder = "1A_2B";
        u.package_identity = test::u16(std::string(game.package) + "!Game");
        if (game.rule == LayoutRule::ChunkedSaves) {
            u.container("Saves/Save1_13CA6711_506C61796572_000008_20231010234537_1_0_4.sfs")
                .file("BETHESDAPFH", "h")
                .file("P0P", "p");
            u.container("Saves/Quicksave0_FC1ED60AM5068696C6970_020934_20231007160123_335_0_4 (1).sfs")
                .file("BETHESDAPFH", "h");
        } else {
            u.container("Slot0").file("Data", "d").file("Meta", "m");
            u.container("0012Profile 2").file("Data", "d");
            u.container("Sauvegarde \xC3\xA9t\xC3\xA9").file("donn\xC3\xA9" "es", "d");
            u.container("Folder/Sub").file("file.sav", "f");
        }
        const fs::path dir = scratch / u.folder;
        test::write_user_folder(dir, u);
        fs::create_directories(scratch / "rule");
        std::vector<std::string> expected;
        for (const SaveEntry& e :
             get_save_paths(game.rule, game.suffix, read_user_containers(dir, [](const StoreProblem&) {}).containers, scratch / "rule"))
            expected.push_back(normalise_entry_name(e.joined_name()));

        fs::create_directories(scratch / "plan");
        UserPlan plan;
        plan_user(dir, false, scratch / "plan", plan);
        std::vector<std::string> names;
        for (const SaveEntry& e : plan.entries) names.push_back(e.joined_name());
        EXPECT_EQ(names, expected);
        EXPECT_FALSE(names.empty());
        EXPECT_TRUE(plan.renamed.empty());
        EXPECT_TRUE(plan.left_out.empty());
    }
}

// The container names of a real store (only its index was published):
// safe as they are.
TEST(EntryNames, TheRealStarfieldStoreKeepsItsNames) {
    std::vector<std::string> names;
    read_user_containers(fs::path(SFE_REALDATA_DIR) / "starfield-store",
                         [&](const StoreProblem& p) { names.push_back(p.container); });
    ASSERT_EQ(names.size(), 5u);
    for (const std::string& n : names) EXPECT_EQ(join_entry_path(safe_entry_path(n)), n);
}

}  // namespace
}  // namespace sfe
