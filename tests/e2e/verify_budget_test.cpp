// verify of a crafted archive stays within a fixed memory and output budget:
// 26 MB of entries whose names are as long as the format allows, every
// local header disagreeing with the central directory in every field. Peak
// memory (the maximum resident set that /usr/bin/time -v reports) and the
// bytes printed are measured, for text and for JSON; not the time.
#include "e2e.hpp"

#include "support/zip_builder.hpp"
#include "support/zip_tools.hpp"

#include <nlohmann/json.hpp>

#include <sstream>

namespace sfe::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t memory_budget_kib = 64 * 1024;
constexpr std::uint64_t output_budget = 1 << 20;

// A name of 65,000 bytes: its index, then letters with an ESC every seventh
// byte, which a terminal must be kept from and JSON escapes six times over.
std::string long_name(int i) {
    std::string name = std::to_string(i) + "/";
    for (std::size_t k = name.size(); k < 65000; ++k) name += k % 7 == 0 ? '\x1b' : char('a' + k % 26);
    return name;
}

struct Measured {
    int status = -1;
    std::uint64_t peak_kib = 0;
    std::string out;
    std::string err;
};

// Runs savefile-store under /usr/bin/time -v; its output goes to files.
Measured run_measured(const fs::path& scratch, const std::vector<std::string>& args) {
    const fs::path out = scratch / "out.txt", err = scratch / "err.txt", time = scratch / "time.txt";
    std::vector<std::string> argv = {"sh", "-c", "out=$1 err=$2; shift 2; exec \"$@\" >\"$out\" 2>\"$err\"", "sh",
                                     out.string(), err.string(), "/usr/bin/time", "-v", "-o", time.string(),
                                     ProgramUnderTest::of(Program::store).program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Measured m;
    m.status = run_command(argv).status;
    m.out = read_file(out);
    m.err = read_file(err);
    std::istringstream report(read_file(time));
    for (std::string line; std::getline(report, line);) {
        const std::string key = "Maximum resident set size (kbytes): ";
        if (const auto at = line.find(key); at != std::string::npos) m.peak_kib = std::stoull(line.substr(at + key.size()));
    }
    return m;
}

TEST(VerifyBudget, ACraftedArchiveStaysWithinMemoryAndOutput) {
    if (ProgramUnderTest::current().wine) GTEST_SKIP() << "the peak memory of a program under Wine is Wine's";
    if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "no /usr/bin/time (scripts/install-deps installs it)";
    ScratchDir scratch;
    ZipBuild zip;
    for (int i = 0; i < 200; ++i)
        zip.entries.push_back({.name = long_name(i), .data = "save " + std::to_string(i), .local_disagrees = true});
    const std::vector<std::uint8_t> bytes = build_zip(zip);
    ASSERT_GT(bytes.size(), 26'000'000u);
    const fs::path archive = scratch / "crafted.zip";
    write_file(archive, std::string(bytes.begin(), bytes.end()));

    // 7 problems an entry, 1,400 in all.
    const Measured text = run_measured(scratch.path(), {"verify", archive.string()});
    EXPECT_EQ(text.status, 3) << text.err;
    EXPECT_GT(text.peak_kib, 0u);
#ifndef __SANITIZE_ADDRESS__  // the sanitizers' shadow memory is not the program's
    EXPECT_LT(text.peak_kib, memory_budget_kib);
#endif
    EXPECT_LT(text.out.size(), output_budget);
    EXPECT_TRUE(text.out.starts_with(archive.string() + ": damaged, 200 entries, 1400 problems\n")) << text.out.substr(0, 300);
    EXPECT_TRUE(text.out.ends_with(" more problems\n")) << text.out.substr(text.out.size() - std::min<std::size_t>(300, text.out.size()));
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.err, "savefile-store: error: \"" + archive.string() + "\" is damaged: 1400 problems\n");

    const Measured json = run_measured(scratch.path(), {"verify", archive.string(), "--json"});
    EXPECT_EQ(json.status, 3) << json.err;
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(json.peak_kib, memory_budget_kib);
#endif
    EXPECT_LT(json.out.size(), output_budget);
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    const nlohmann::json& a = doc["archives"][0];
    EXPECT_EQ(a["problem_count"], 1400);
    ASSERT_FALSE(a["problem_entries"].empty());
    // Each entry referred to named once, exactly; the problems by index.
    std::uint64_t accounted = a["unlisted_problems"].get<std::uint64_t>();
    for (const nlohmann::json& e : a["problem_entries"]) {
        EXPECT_EQ(e["name"], long_name(e["index"].get<int>()));
        accounted += e["problems"].get<std::uint64_t>();
    }
    for (const nlohmann::json& p : a["problems"]) EXPECT_TRUE(p["entry"].is_number());
    EXPECT_EQ(accounted, 1400u);
    // The figures, in the XML report (--gtest_output=xml).
    RecordProperty("text_peak_kib", std::to_string(text.peak_kib));
    RecordProperty("text_output_bytes", std::to_string(text.out.size()));
    RecordProperty("json_peak_kib", std::to_string(json.peak_kib));
    RecordProperty("json_output_bytes", std::to_string(json.out.size()));
}

}  // namespace
}  // namespace sfe::test
