// Putting saves back together from their 16-byte-aligned pieces.
#include "errors.hpp"
#include "games/catalogue.hpp"
#include "layouts/chunked_saves.hpp"
#include "layouts/pieces_source.hpp"
#include "layouts/save_paths.hpp"
#include "support/assertions.hpp"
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
    // Nothing of a save lands in the temporary folder.
    bool temp_empty() const { return fs::is_empty(temp.path()); }
    test::ScratchDir store, temp;
    int counter = 0;
};

std::string pad(std::size_t n) { return std::string(reinterpret_cast<const char*>(pad_str.data()), n); }

// The save's bytes as the archive writer gets them, `chunk` bytes at a time.
// A read gives fewer bytes than asked only at the end: the writer stops there.
std::string bytes(const SaveEntry& e, std::size_t chunk = 1 << 20) {
    PiecesSource source(std::get<SavePieces>(e.source));
    std::string out;
    std::vector<std::uint8_t> buf(chunk);
    for (;;) {
        std::size_t n = source.read(buf.data(), chunk);
        out.append(reinterpret_cast<const char*>(buf.data()), n);
        if (n < chunk) {
            EXPECT_EQ(source.read(buf.data(), chunk), 0u) << "more after a short read";
            break;
        }
    }
    // The size announced before the copy is the size copied.
    EXPECT_EQ(source.size(), out.size());
    return out;
}

TEST_F(ChunkedSaves, PadsEveryPieceTo16Bytes) {
    auto entries = assemble({save("Saves/A.sfs", {{"BETHESDAPFH", std::string(100, 'a')},
                                                  {"P0P", std::string(32, 'b')},
                                                  {"P1P", ""},
                                                  {"P2P", "c"}})});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, std::vector<std::string>{"A.sfs"});
    std::string got = bytes(entries[0]);
    ASSERT_EQ(got.size(), 160u);
    EXPECT_EQ(got, std::string(100, 'a') + pad(12) + std::string(32, 'b') + "c" + pad(15));
    EXPECT_EQ(pad(12), std::string("padding\0padd", 12));
    EXPECT_TRUE(temp_empty());
}

TEST_F(ChunkedSaves, ReadsTheSameSaveWhateverTheReadSize) {
    // Reads that end inside a piece, at its end, inside its filler, at the
    // filler's end, at the save's end and past it.
    auto entries = assemble({save("Saves/A.sfs", {{"P0P", std::string(100, 'a')},
                                                  {"P1P", std::string(32, 'b')},
                                                  {"P2P", ""},
                                                  {"P3P", "c"}})});
    const std::string whole = std::string(100, 'a') + pad(12) + std::string(32, 'b') + "c" + pad(15);
    for (std::size_t chunk : {1, 2, 15, 16, 100, 101, 112, 113, 159, 160, 161}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(bytes(entries.at(0), chunk), whole);
    }
}

TEST_F(ChunkedSaves, AssemblesInSlotOrder) {
    // Listed out of order; slots sort by number, not by text; gaps are passed.
    auto entries = assemble({save("Saves/A.sfs", {{"P10P", "k"}, {"P1P", "2"}, {"BETHESDAPFH", "h"},
                                                  {"P0P", "1"}, {"P9P", "j"}, {"P-1P", "replaces h"}})});
    std::string got = bytes(entries.at(0));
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
    EXPECT_EQ(bytes(entries[3]), "4" + pad(15));
    EXPECT_EQ(bytes(entries[4]), "");  // a save without pieces is empty
}

TEST_F(ChunkedSaves, SavesWhoseNamesEndAlikeKeepTheirOwnBytes) {
    auto entries = assemble({save("Saves/A.sfs", {{"P0P", "first"}}), save("Old/Saves/A.sfs", {{"P0P", "second"}})});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, entries[1].name);
    EXPECT_EQ(bytes(entries[0]), "first" + pad(11));
    EXPECT_EQ(bytes(entries[1]), "second" + pad(10));
}

TEST_F(ChunkedSaves, NamesFromTheStoreNeverBecomePaths) {
    auto entries = assemble({save("Saves/..\\..\\escape.sfs", {{"P0P", "x"}}),
                             save("Saves/C:evil", {{"P0P", "y"}})});
    // "..\..\escape.sfs" splits into components: the save is named escape.sfs
    // but its parent is "..", not "Saves", so it is no save.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name.at(0), "C:evil");
    EXPECT_EQ(bytes(entries[0]), "y" + pad(15));
    EXPECT_TRUE(temp_empty());
    EXPECT_FALSE(fs::exists(temp.path().parent_path() / "escape.sfs"));
}

// Everything that fails a save fails it in the layout step, before the
// listing, as when the saves were put together there.
TEST_F(ChunkedSaves, AnythingThatFailsASaveFailsItBeforeTheListing) {
    struct Case {
        const char* label;
        ErrorKind kind;
        const char* gist;
        std::function<Container(ChunkedSaves&)> make;
    } cases[] = {
        {"a piece name that is no number", ErrorKind::Layout, "piece name \"Px\" is not a number",
         [](ChunkedSaves& t) { return t.save("Saves/A.sfs", {{"P0P", "a"}, {"Px", "b"}}); }},
        {"a save named ..", ErrorKind::Layout, "cannot create a save named \"..\"",
         [](ChunkedSaves& t) { return t.save("Saves/..", {{"P0P", "a"}}); }},
        {"a missing piece", ErrorKind::Io, "cannot open",
         [](ChunkedSaves& t) {
             Container c = t.save("Saves/A.sfs", {{"P0P", "a"}});
             c.files.push_back({"P1P", t.store / "missing"});
             return c;
         }},
        {"a folder for a piece", ErrorKind::Io, "not a regular file",
         [](ChunkedSaves& t) {
             Container c = t.save("Saves/A.sfs", {{"P0P", "a"}});
             fs::create_directory(t.store / "folder");
             c.files.push_back({"P1P", t.store / "folder"});
             return c;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A good save before the bad one does not hide it.
        std::vector<Container> cs{save("Saves/Good.sfs", {{"P0P", "good"}}), c.make(*this)};
        EXPECT_TRUE(test::Raises(c.kind, c.gist, [&] { assemble(cs); }));
    }
    EXPECT_TRUE(temp_empty());
}

TEST_F(ChunkedSaves, NoSavesGiveNoEntries) {
    EXPECT_TRUE(assemble({save("Other.sfs", {{"P0P", "x"}})}).empty());
    EXPECT_TRUE(temp_empty());
}

// A piece changed after the listing fails the copy when the copy reaches it;
// the bytes before it come out as they were.
TEST_F(ChunkedSaves, PieceChangedAfterTheListing) {
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> change;
        ErrorKind kind;
        const char* gist;
    } cases[] = {
        {"removed", [](const fs::path& p) { fs::remove(p); }, ErrorKind::Io, "cannot open"},
        {"truncated", [](const fs::path& p) { fs::resize_file(p, 10); }, ErrorKind::Io,
         "changed size after it was listed: 40 bytes then, 10 now"},
        {"emptied", [](const fs::path& p) { fs::resize_file(p, 0); }, ErrorKind::Io,
         "40 bytes then, 0 now"},
        {"grown", [](const fs::path& p) { test::write_file(p, std::string(41, 'B')); }, ErrorKind::Io,
         "40 bytes then, 41 now"},
        {"replaced by a folder",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         ErrorKind::Io, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto entries = assemble({save("Saves/A.sfs", {{"P0P", std::string(20, 'a')}, {"P1P", std::string(40, 'b')}})});
        c.change(store / ("piece" + std::to_string(counter - 1)));
        PiecesSource source(std::get<SavePieces>(entries.at(0).source));
        EXPECT_EQ(source.size(), 80u);  // as listed
        std::uint8_t buf[32];
        // The first piece and its filler come out whole.
        ASSERT_EQ(source.read(buf, sizeof buf), 32u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 32), std::string(20, 'a') + pad(12));
        EXPECT_TRUE(test::Raises(c.kind, c.gist, [&] { source.read(buf, sizeof buf); }));
    }
}

// A piece whose size changes while it is copied: the copy checks the end it
// finds against the size listed.
TEST_F(ChunkedSaves, PieceChangingDuringTheCopy) {
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> change;
        const char* gist;
    } cases[] = {
        {"cut short", [](const fs::path& p) { fs::resize_file(p, 5); }, "it ended after 5 of its 40 bytes"},
        {"grown", [](const fs::path& p) { fs::resize_file(p, 41); }, "it holds more than its 40 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto entries = assemble({save("Saves/A.sfs", {{"P0P", std::string(40, 'b')}, {"P1P", "c"}})});
        PiecesSource source(std::get<SavePieces>(entries.at(0).source));
        std::uint8_t buf[64];
        ASSERT_EQ(source.read(buf, 1), 1u);  // the piece is open
        c.change(store / ("piece" + std::to_string(counter - 2)));
        EXPECT_TRUE(test::Raises(ErrorKind::Io, c.gist, [&] { source.read(buf, sizeof buf); }));
    }
}

}  // namespace
}  // namespace sfe
