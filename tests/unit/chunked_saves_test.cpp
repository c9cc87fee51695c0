// Putting saves back together from their 16-byte-aligned pieces.
#include "errors.hpp"
#include "games/catalogue.hpp"
#include "layouts/chunked_saves.hpp"
#include "layouts/save_paths.hpp"
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

namespace sfe {
namespace {

namespace fs = std::filesystem;

TEST(PieceSlot, ParsesPieceNames) {
    struct Case {
        std::string name;
        std::optional<std::int64_t> slot;
    } cases[] = {
        {"BETHESDAPFH", 0},
        {"P0P", 1},
        {"P1P", 2},
        {"P9P", 10},
        {"P10P", 11},
        {"PP3PP", 4},
        {"7", 8},
        {" P 5 P", std::nullopt},  // blanks before the "P"s stay
        {"P 5 P", 6},
        {"P\t12\tP", 13},
        {"P+4P", 5},
        {"P-1P", 0},
        {"P-5P", -4},
        {"P9223372036854775806P", INT64_MAX},
        {"P9223372036854775807P", std::nullopt},  // the slot would not fit
        {"P-9223372036854775808P", INT64_MIN + 1},
        {"P-9223372036854775809P", INT64_MIN},
        {"P-9223372036854775810P", std::nullopt},
        {"P", std::nullopt},
        {"", std::nullopt},
        {"P+P", std::nullopt},
        {"PxP", std::nullopt},
        {"P1_0P", std::nullopt},
        {"P1.0P", std::nullopt},
        {"BETHESDAPFH2", std::nullopt},
        {"bethesdapfh", std::nullopt},
        {"P\xD9\xA1P", std::nullopt},  // other scripts' digits are not taken
    };
    for (const auto& c : cases) EXPECT_EQ(piece_slot(c.name), c.slot) << c.name;
}

class ChunkedSaves : public ::testing::Test {
public:
    // A container whose pieces are data files written into the scratch folder.
    Container save(const std::string& name, std::vector<std::pair<std::string, std::string>> pieces) {
        Container c;
        c.name = name;
        for (auto& [piece, data] : pieces) {
            fs::path p = store / ("piece" + std::to_string(counter++));
            test::write_file(p, data);
            c.files.push_back({piece, p});
        }
        return c;
    }
    std::vector<SaveEntry> assemble(const std::vector<Container>& cs) {
        return get_save_paths(std::string(*package_of("Starfield")), cs, temp.path());
    }
    test::ScratchDir store, temp;
    int counter = 0;
};

std::string pad(std::size_t n) { return std::string(reinterpret_cast<const char*>(pad_str.data()), n); }

TEST_F(ChunkedSaves, PadsEveryPieceTo16Bytes) {
    auto entries = assemble({save("Saves/A.sfs", {{"BETHESDAPFH", std::string(100, 'a')},
                                                  {"P0P", std::string(32, 'b')},
                                                  {"P1P", ""},
                                                  {"P2P", "c"}})});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, std::vector<std::string>{"A.sfs"});
    std::string got = test::read_file(entries[0].source.full_path());
    ASSERT_EQ(got.size(), 160u);
    EXPECT_EQ(got, std::string(100, 'a') + pad(12) + std::string(32, 'b') + "c" + pad(15));
    EXPECT_EQ(pad(12), std::string("padding\0padd", 12));
}

TEST_F(ChunkedSaves, AssemblesInSlotOrder) {
    // Listed out of order; slots sort by number, not by text; gaps are passed.
    auto entries = assemble({save("Saves/A.sfs", {{"P10P", "k"}, {"P1P", "2"}, {"BETHESDAPFH", "h"},
                                                  {"P0P", "1"}, {"P9P", "j"}, {"P-1P", "replaces h"}})});
    std::string got = test::read_file(entries.at(0).source.full_path());
    std::string expected;
    for (std::string piece : {"replaces h", "1", "2", "j", "k"}) expected += piece + pad(16 - piece.size());
    EXPECT_EQ(got, expected);
}

TEST_F(ChunkedSaves, WhichContainersAreSaves) {
    auto entries = assemble({save("Saves/Autosave.sfs", {{"P0P", "1"}}),
                             save("Saves//Two.sfs", {{"P0P", "2"}}),
                             save("Other/Saves/Three.sfs", {{"P0P", "3"}}),
                             save("Saves\\Four.sfs", {{"P0P", "4"}}),
                             save("Autosave.sfs", {{"P0P", "x"}}),
                             save("Saves/", {{"P0P", "x"}}),
                             save("saves/Lower.sfs", {{"P0P", "x"}}),
                             save("Saves/Empty.sfs", {})});
    ASSERT_EQ(entries.size(), 5u);
    std::vector<std::string> names;
    for (auto& e : entries) names.push_back(e.name.at(0));
    EXPECT_EQ(names, (std::vector<std::string>{"Autosave.sfs", "Two.sfs", "Three.sfs", "Four.sfs", "Empty.sfs"}));
    EXPECT_EQ(test::read_file(entries[3].source.full_path()), "4" + pad(15));
    EXPECT_EQ(test::read_file(entries[4].source.full_path()), "");  // a save without pieces is empty
}

TEST_F(ChunkedSaves, SavesWhoseNamesEndAlikeKeepTheirOwnBytes) {
    auto entries = assemble({save("Saves/A.sfs", {{"P0P", "first"}}), save("Old/Saves/A.sfs", {{"P0P", "second"}})});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, entries[1].name);
    EXPECT_EQ(test::read_file(entries[0].source.full_path()), "first" + pad(11));
    EXPECT_EQ(test::read_file(entries[1].source.full_path()), "second" + pad(10));
    // Assembled files lie in the work folder, named by position.
    EXPECT_EQ(entries[0].source.full_path().parent_path(), temp / "Starfield");
}

TEST_F(ChunkedSaves, NamesFromTheStoreNeverBecomePaths) {
    auto entries = assemble({save("Saves/..\\..\\escape.sfs", {{"P0P", "x"}}),
                             save("Saves/C:evil", {{"P0P", "y"}})});
    // "..\..\escape.sfs" splits into components: the save is named escape.sfs
    // but its parent is "..", not "Saves", so it is no save.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name.at(0), "C:evil");
    EXPECT_EQ(entries[0].source.full_path().parent_path(), temp / "Starfield");
    EXPECT_FALSE(fs::exists(temp.path().parent_path() / "escape.sfs"));
}

TEST_F(ChunkedSaves, Failures) {
    struct Case {
        const char* label;
        std::function<Container(ChunkedSaves&)> make;
    } cases[] = {
        {"a piece name that is no number", [](ChunkedSaves& t) { return t.save("Saves/A.sfs", {{"P0P", "a"}, {"Px", "b"}}); }},
        {"a save named ..", [](ChunkedSaves& t) { return t.save("Saves/..", {{"P0P", "a"}}); }},
        {"a missing piece", [](ChunkedSaves& t) {
             Container c = t.save("Saves/A.sfs", {{"P0P", "a"}});
             c.files.push_back({"P1P", t.store / "missing"});
             return c;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::ScratchDir fresh;
        std::vector<Container> cs{c.make(*this)};
        EXPECT_THROW(get_save_paths(std::string(*package_of("Starfield")), cs, fresh.path()), Error);
    }
    // The work folder must be new.
    fs::create_directory(temp / "Starfield");
    EXPECT_THROW(assemble({}), Error);
}

TEST_F(ChunkedSaves, NoSavesGiveNoEntries) {
    EXPECT_TRUE(assemble({save("Other.sfs", {{"P0P", "x"}})}).empty());
    EXPECT_TRUE(fs::is_directory(temp / "Starfield"));
}

}  // namespace
}  // namespace sfe
