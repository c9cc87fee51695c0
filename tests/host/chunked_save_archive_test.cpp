// Starfield saves copied from their pieces straight into the archive, as other
// ZIP readers see them: the bytes of each save put back together, the size
// known before the copy, and a clean archive of the saves before a piece that
// changed after the listing.
#include "errors.hpp"
#include "games/catalogue.hpp"
#include "layouts/chunked_saves.hpp"
#include "layouts/save_paths.hpp"
#include "save_archive.hpp"
#include "support/archive_reader.hpp"
#include "support/assertions.hpp"
#include "support/dialogue.hpp"
#include "support/scratch_dir.hpp"
#include "support/zip_tools.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;
using Pieces = std::vector<std::pair<std::string, std::string>>;

using test::fixed_moment;

std::string pad(std::size_t n) { return std::string("padding\0padding\0", 16).substr(0, n); }

// A piece of `n` bytes that differ from place to place, so that a piece
// copied to the wrong place shows.
std::string piece_bytes(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char(seed + i * 7 + i / 251);
    return s;
}

// The save the pieces make: each padded to 16 bytes on its own.
std::string joined(const Pieces& pieces) {
    std::string out;
    for (const auto& [name, data] : pieces) out += data + pad((16 - data.size() % 16) % 16);
    return out;
}

class ChunkedSaveArchive : public testing::Test {
protected:
    ChunkedSaveArchive() {
        fs::create_directories(dir / "work");
        fs::create_directories(dir / "store");
        fs::create_directories(dir / "temp");
        options.clock = fixed_moment;
    }

    // A save container whose pieces are files in dir/store; remembers where
    // each piece lies by save and piece name.
    Container save(const std::string& name, const Pieces& pieces) {
        Container c;
        c.name = name;
        for (const auto& [piece, data] : pieces) {
            fs::path p = dir / "store" / ("piece" + std::to_string(written++));
            test::write_file(p, data);
            files[name + "|" + piece] = p;
            c.files.push_back({piece, p});
        }
        return c;
    }

    // The layout step, as the run makes it before the listing.
    std::vector<SaveEntry> layout(const std::vector<Container>& cs) {
        return get_save_paths(std::string(*package_of("Starfield")), cs, dir / "temp");
    }

    std::string write(const std::vector<SaveEntry>& saves) {
        test::WorkingDirectory cwd(dir / "work");
        return write_save_archive("Starfield", "26", saves, options);
    }

    // Name and bytes of every entry, after the structure checks, from
    // libarchive; unzip, 7-Zip, bsdtar and Python's zipfile must read the same.
    Entries read_back(const fs::path& zip) const {
        EXPECT_EQ(test::structure_problems(test::parse_raw_zip(zip)), std::vector<std::string>{});
        Entries out;
        std::vector<test::ExpectedEntry> expected;
        for (auto& e : test::read_archive(zip)) {
            out.emplace_back(e.name, e.data);
            expected.push_back({e.name, e.data});
        }
        EXPECT_EQ(test::reader_disagreements(zip, expected), std::vector<std::string>{});
        return out;
    }

    std::vector<fs::path> files_in(const fs::path& folder) const {
        std::vector<fs::path> out;
        for (const auto& f : fs::directory_iterator(folder)) out.push_back(f.path().filename());
        return out;
    }

    test::ScratchDir dir;
    ArchiveOptions options;
    std::map<std::string, fs::path> files;
    int written = 0;
};

TEST_F(ChunkedSaveArchive, SavesAreCopiedFromTheirPieces) {
    // A small save (gathered with others in the writer's buffer), one larger
    // than that buffer (streamed, its pieces across buffer boundaries), one
    // whose pieces need no filler, and an empty one.
    const Pieces small = {{"BETHESDAPFH", piece_bytes(100, 'h')}, {"P0P", piece_bytes(1, 'a')}};
    const Pieces large = {{"BETHESDAPFH", piece_bytes(300'001, 'H')},
                          {"P0P", piece_bytes(1'500'007, 'b')},
                          {"P1P", ""},
                          {"P2P", piece_bytes(700'003, 'c')}};
    const Pieces aligned = {{"P0P", piece_bytes(32, 'x')}, {"P1P", piece_bytes(16, 'y')}};
    std::vector<SaveEntry> saves = layout({save("Saves/Small.sfs", small), save("Saves/Large.sfs", large),
                                           save("Saves/Aligned.sfs", aligned), save("Saves/Empty.sfs", {})});
    const fs::path zip = dir / "work" / write(saves);
    EXPECT_EQ(read_back(zip), (Entries{{"Small.sfs", joined(small)},
                                       {"Large.sfs", joined(large)},
                                       {"Aligned.sfs", joined(aligned)},
                                       {"Empty.sfs", ""}}));
    EXPECT_EQ(joined(aligned).size(), 48u);
    // Each entry carries the moment it was put together: the clock's time,
    // its odd second rounded down.
    for (const test::RawEntry& e : test::parse_raw_zip(zip).entries) {
        EXPECT_EQ(e.central.date, (2024 - 1980) << 9 | 3 << 5 | 5) << e.central.name;
        EXPECT_EQ(e.central.time, 14 << 11 | 7 << 5 | 9 / 2) << e.central.name;
    }
    // Nothing was written into the temporary folder.
    EXPECT_EQ(files_in(dir / "temp"), std::vector<fs::path>{});
}

TEST_F(ChunkedSaveArchive, TheSizeAnnouncedDecidesZip64) {
    // The 32-bit marker lowered to 48: a save of 32 bytes fits a classic
    // field, one of 48 (pieces of 20 and 17 bytes with their fillers) needs
    // ZIP64 sizes, which the local header must carry before the data.
    options.limits = {48, 0xFFFF};
    std::vector<SaveEntry> saves = layout({save("Saves/A.sfs", {{"P0P", piece_bytes(20, 'a')}}),
                                           save("Saves/B.sfs", {{"P0P", piece_bytes(20, 'b')},
                                                                {"P1P", piece_bytes(1, 'c')}})});
    const fs::path zip = dir / "work" / write(saves);
    test::RawZip raw = test::parse_raw_zip(zip);
    ASSERT_EQ(raw.entries.size(), 2u);
    EXPECT_EQ(test::zip64_values(raw.entries[0].local.extras), std::vector<std::uint64_t>{});
    EXPECT_EQ(test::zip64_values(raw.entries[1].local.extras), (std::vector<std::uint64_t>{48, 48}));
    EXPECT_EQ(test::structure_problems(raw), std::vector<std::string>{});
    Entries got;
    for (auto& e : test::read_archive(zip)) got.emplace_back(e.name, e.data);
    EXPECT_EQ(got, (Entries{{"A.sfs", piece_bytes(20, 'a') + pad(12)},
                            {"B.sfs", piece_bytes(20, 'b') + pad(12) + piece_bytes(1, 'c') + pad(15)}}));
}

// A piece changed after the listing fails the game where the copy reaches it:
// the archive holds the saves before, every reader reads it, and nothing else
// is left.
TEST_F(ChunkedSaveArchive, PieceChangedBetweenTheListingAndTheCopy) {
    struct Change {
        const char* label;
        std::function<void(const fs::path&)> apply;
        const char* gist;
    } changes[] = {
        {"removed", [](const fs::path& p) { fs::remove(p); }, "cannot open"},
        {"truncated", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); },
         "changed size after it was listed"},
        {"grown", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) + 1); },
         "changed size after it was listed"},
    };
    // Pieces small enough to be gathered in the writer's buffer, and large
    // enough that the save's first piece reaches the file before the second
    // fails.
    for (std::size_t size : {std::size_t(40), std::size_t(2'000'003)}) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(c.label) + ", pieces of " + std::to_string(size) + " bytes");
            for (const auto& f : fs::directory_iterator(dir / "work")) fs::remove(f.path());
            const Pieces first = {{"P0P", piece_bytes(size, 'f')}};
            std::vector<SaveEntry> saves =
                layout({save("Saves/First.sfs", first),
                        save("Saves/Second.sfs", {{"P0P", piece_bytes(size, 's')}, {"P1P", piece_bytes(size, 't')}}),
                        save("Saves/Third.sfs", {{"P0P", "third"}})});
            c.apply(files.at("Saves/Second.sfs|P1P"));
            EXPECT_TRUE(test::Raises(ErrorKind::Io, c.gist, [&] { write(saves); }));
            const std::vector<fs::path> left = files_in(dir / "work");
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(read_back(dir / "work" / left[0]), (Entries{{"First.sfs", joined(first)}}));
        }
    }
}

}  // namespace
}  // namespace sfe
