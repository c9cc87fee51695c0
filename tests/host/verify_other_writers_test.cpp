// savefile-store verify on archives of other writers: the saves extracted
// and packed again by Info-ZIP's zip and Python's zipfile, stored and
// deflated, check clean and compare the same as the store they came from.
#include "errors.hpp"
#include "store_cli/store_program.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_console.hpp"
#include "support/zip_tools.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

namespace sfe {
namespace {

namespace fs = std::filesystem;

TEST(VerifyOtherWriters, RepackedSavesCheckCleanAndMatchTheStore) {
    test::ScratchDir scratch;
    const fs::path root = scratch / "Packages";
    test::StoreWriter store(root);
    std::string noise(100 * 1024, '\0');
    std::uint32_t x = 12345;
    // The fixed seed gives the same bytes on each run. Unsigned arithmetic wraps modulo 2^32, and
    // the top byte is taken because the low bits of such a generator repeat after short cycles.
    for (char& c : noise) c = char((x = x * 1103515245 + 12345) >> 24);
    // The user folder "1A_2B" appears as user 26 in the expected report: the part before "_" read
    // as hexadecimal, 0x1A = 26.
    store.package("Acme.Widgets_8x7k2p0q").user("1A_2B").container("C").file("A", "alpha").file("B", noise);
    store.write();
    // The saves as files, as an extractor would leave them.
    fs::create_directories(scratch / "files" / "C");
    test::write_file(scratch / "files" / "C" / "A", "alpha");
    test::write_file(scratch / "files" / "C" / "B", noise);

    const std::string base = "acme.widgets_26_2024-03-05_12_00_00";
    // With -0 zip stores, without it zip deflates; ZipFile stores unless given ZIP_DEFLATED. In
    // the scripts sys.argv[1] is the archive and the rest are the files, matching the arguments
    // appended below.
    const std::vector<std::pair<std::string, std::string>> writers = {
        {base + ".zip", "zip -q -0 -X"},
        {base + "-2.zip", "zip -q -X"},
        {base + "-3.zip", "python3 -c 'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                          "    [z.write(f) for f in sys.argv[2:]]'"},
        {base + "-4.zip", "python3 -c 'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
                          "    [z.write(f) for f in sys.argv[2:]]'"},
    };
    std::vector<std::string> args = {"verify", "--against-store", "--packages", path_text(root)};
    std::string expected;
    for (const auto& [name, writer] : writers) {
        const fs::path archive = scratch / name;
        // Running inside "files" makes the entry names C/A and C/B, without the scratch folder in
        // front.
        test::Command c = test::run_command(
            {"sh", "-c", "cd '" + (scratch / "files").string() + "' && " + writer + " '" + archive.string() + "' C/A C/B"}, true);
        ASSERT_EQ(c.status, 0) << writer << "\n" << c.out;
        args.push_back(path_text(archive));
        // Built in the same order as args, since the whole output of the single run is compared as
        // one text.
        expected += path_text(archive) + ": ok, 2 entries\n  the same as the store of Acme.Widgets_8x7k2p0q, user 26\n";
    }
    test::TestConsole console;
    EXPECT_EQ(run_store_command(args, console, root, root), 0) << console.err();
    EXPECT_EQ(console.out(), expected);
    EXPECT_EQ(console.err(), "");
}

}  // namespace
}  // namespace sfe
