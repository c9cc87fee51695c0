// A valid store made invalid one byte at a time: its containers.index and a
// file list cut at every offset and every byte flipped once. Each run must
// end cleanly: the game fails with a report or is extracted, the next game
// is processed, no temporary folder is left, and an announced archive holds
// what the listing named.
#include "e2e.hpp"

#include "store/guid.hpp"
#include "zip/entry_name.hpp"

#include <cstdlib>
#include <regex>
#include <sstream>

namespace sfe::test {
namespace {

namespace fs = std::filesystem;

struct Mutation {
    std::string what;
    Bytes bytes;
};

std::vector<Mutation> mutations(const std::string& file, const Bytes& valid, std::size_t step) {
    std::vector<Mutation> out;
    for (std::size_t at = 0; at < valid.size(); at += step) {
        out.push_back({file + " cut at " + std::to_string(at), Bytes(valid.begin(), valid.begin() + std::ptrdiff_t(at))});
        Bytes flipped = valid;
        flipped[at] ^= 0xFF;
        out.push_back({file + " byte " + std::to_string(at) + " flipped", flipped});
    }
    return out;
}

// The lines of one game's section of the output.
std::vector<std::string> section(const std::string& out, const std::string& game, const std::string& next) {
    std::size_t from = out.find("- " + game + "\n");
    std::size_t to = out.find("- " + next + "\n");
    std::vector<std::string> lines;
    if (from == std::string::npos || to == std::string::npos || to < from) return lines;
    std::istringstream in(out.substr(from, to - from));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(EndToEnd, EveryCutAndFlippedByteEndsCleanly) {
    auto& user = store.game("Celeste").user("1A_2B");
    user.container("Save0").file("F", "alpha");
    user.container("Save1").file("F", "beta").file_two_guids("G", "gamma", DataFiles::Second);
    store.game("Palworld").user("1A_2B").container("Level").file("L", "level");
    store.write();
    store_written = true;

    fs::path user_dir = root / "MattMakesGamesInc.Celeste_79daxvg0dq3v6/SystemAppData/wgs/1A_2B";
    fs::path index = user_dir / "containers.index";
    fs::path list = user_dir / guid_name(*user.containers[1].guid) / "container.1";
    Bytes valid_index = index_bytes(user);
    Bytes valid_list = file_list_bytes(user.containers[1]);
    // Under Wine each run takes a fifth of a second: every fourteenth byte
    // there.
    // SFE_SWEEP_STEP thins the sweep for slow builds (sanitizers) too.
    std::size_t step = platform.windows ? 14 : 1;
    if (const char* s = std::getenv("SFE_SWEEP_STEP")) step = std::max<std::size_t>(1, std::strtoul(s, nullptr, 10));
    std::vector<Mutation> cases = mutations("containers.index", valid_index, step);
    for (auto& m : mutations("container.1", valid_list, step)) cases.push_back(std::move(m));

    static const std::regex report(R"(error: (FormatError|IoError|LayoutError|UnsupportedGame): .+\n)");
    int failed = 0, extracted = 0;
    for (const Mutation& m : cases) {
        SCOPED_TRACE(m.what);
        write_file(index, std::string(valid_index.begin(), valid_index.end()));
        write_file(list, std::string(valid_list.begin(), valid_list.end()));
        write_file(m.what.starts_with("container.1") ? list : index, std::string(m.bytes.begin(), m.bytes.end()));
        for (auto& a : archives()) fs::remove(work / a);

        options.input = std::string(50, '\n');
        RunResult r = run_program(options);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(fs::is_empty(tmp));
        // The next game is processed as usual.
        std::string palworld = archive("palworld_26");
        ASSERT_TRUE(r.out.ends_with("- Palworld\n  Save files for user 26:\n  - Level.sav\n\n  Save files written to \"" +
                                    palworld + "\"\n\nPress enter to quit\n"))
            << r.out;

        std::vector<std::string> lines = section(r.out, "Celeste", "Palworld");
        ASSERT_FALSE(lines.empty()) << r.out;
        if (lines.back() == "") {
            // A failure: the report names its kind; nothing is announced.
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[lines.size() - 2], "  Failed to extract saves:");
            EXPECT_TRUE(std::regex_match(r.err, report)) << r.err;
            EXPECT_EQ(r.out.find("Save files written to \"celeste"), std::string::npos);
            ++failed;
            continue;
        }
        EXPECT_EQ(r.err, "");
        // Extracted: the archive holds exactly the entries listed.
        std::vector<std::string> listed;
        for (const auto& line : lines)
            if (line.starts_with("  - ")) listed.push_back(normalise_entry_name(line.substr(4)));
        if (listed.empty()) continue;  // no entries: nothing written
        std::smatch m_name;
        ASSERT_TRUE(std::regex_search(r.out, m_name, std::regex("Save files written to \"(celeste_[^\"]+)\""))) << r.out;
        std::vector<std::string> stored;
        for (const auto& e : read_archive(work / m_name[1].str())) stored.push_back(e.name);
        EXPECT_EQ(stored, listed);
        EXPECT_EQ(structure_problems(parse_raw_zip(work / m_name[1].str())), std::vector<std::string>{});
        ++extracted;
    }
    // Both outcomes occur: the sweep reaches past the first field.
    EXPECT_GT(failed, 0);
    EXPECT_GT(extracted, 0);
    RecordProperty("cases", int(cases.size()));
    std::cout << "[ sweep    ] " << cases.size() << " cases: " << failed << " failed cleanly, " << extracted
              << " extracted\n";
}

}  // namespace
}  // namespace sfe::test
