// Archives past the classic ZIP limits, written by the program from a store
// and read by four other ZIP readers: one entry of 4 GiB + 1 byte (from a
// sparse data file) and one archive of 70,000 entries.
#include "e2e/e2e.hpp"

#include "support/zip_tools.hpp"

namespace sfe::test {
namespace {

namespace fs = std::filesystem;

TEST_F(EndToEnd, EntryOf4GiBPlusOneByte) {
    store.game("Celeste").user("1A_2B").container("Huge").file("F", "");
    store.write();
    store_written = true;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().filename().string().size() == 32)
            fs::resize_file(e.path(), (4ull << 30) + 1);  // sparse: no disk space taken
    RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    std::string a = archive("celeste_26");
    RawZip zip = parse_raw_zip(work / a);
    ASSERT_EQ(zip.entries.size(), 1u);
    EXPECT_EQ(zip.entries[0].size, (4ull << 30) + 1);
    EXPECT_EQ(zip.entries[0].central.uncompressed_size, 0xFFFFFFFFu);
    EXPECT_EQ(reader_disagreements_large(work / a, {"Huge"}), std::vector<std::string>{});
}

TEST_F(EndToEnd, ArchiveOf70000Entries) {
    auto& container = store.game("Hades").user("1A_2B").container("Saves");
    std::vector<ExpectedEntry> expected;
    for (int i = 0; i < 70'000; ++i) {
        std::string name = "save" + std::to_string(i);
        container.file(name, std::to_string(i * 7));
        expected.push_back({name, std::to_string(i * 7)});
    }
    RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    std::string a = archive("hades_26");
    RawZip zip = parse_raw_zip(work / a);
    EXPECT_EQ(zip.entries.size(), 70'000u);
    EXPECT_EQ(zip.end.entries_total, 0xFFFF);  // the count is in the ZIP64 end record
    ASSERT_TRUE(zip.zip64_end.has_value());
    EXPECT_EQ(zip.zip64_end->entries_total, 70'000u);
    EXPECT_EQ(structure_problems(zip), std::vector<std::string>{});
    EXPECT_EQ(reader_disagreements(work / a, expected), std::vector<std::string>{});
}

}  // namespace
}  // namespace sfe::test
