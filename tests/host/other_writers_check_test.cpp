// The archive reader and check on archives of other writers: Info-ZIP's zip
// (stored, deflated, ZIP64 forced with -fz, into a pipe with data
// descriptors, from a pipe into a file with a ZIP64 end record) and Python's
// zipfile (stored, deflated, ZIP64 forced, into a stream that cannot seek). Each checks clean,
// and the reader's entries are those Python's zipfile lists. An archive that
// zip leaves broken, the others refuse and so does the check.
#include "support/scratch_dir.hpp"
#include "support/zip_tools.hpp"
#include "zip/zip_check.hpp"
#include "zip/zip_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace sfe {
namespace {

namespace fs = std::filesystem;

// Writes archives of FILES with Python's zipfile, one for each KIND:
// stored or deflated, ZIP64 forced on every entry or not, into a file or
// into a stream that cannot seek (then with data descriptors). One run for
// all of them: Python takes a while to start.
// Usage: -c WRITER KIND... -- FILE...
const char* python_writer = R"(
import io, sys, zipfile
split = sys.argv.index("--")
kinds, files = sys.argv[1:split], sys.argv[split + 1:]
class Pipe(io.RawIOBase):
    def __init__(self): self.data = bytearray()
    def writable(self): return True
    def write(self, b): self.data += b; return len(b)
for kind in kinds:
    method = zipfile.ZIP_DEFLATED if "deflated" in kind else zipfile.ZIP_STORED
    target = Pipe() if "pipe" in kind else kind + ".zip"
    with zipfile.ZipFile(target, "w", method) as z:
        for f in files:
            with open(f, "rb") as src, z.open(f, "w", force_zip64="zip64" in kind) as dst:
                dst.write(src.read())
    if isinstance(target, Pipe):
        open(kind + ".zip", "wb").write(target.data)
)";

// For each ARCHIVE, a line "ARCHIVE:" and one line per entry as Python's
// zipfile reads it: the name's bytes in hexadecimal, CRC-32, size,
// compressed size, method.
const char* python_lister = R"(
import sys, zipfile
for archive in sys.argv[1:]:
    print(archive + ":")
    with zipfile.ZipFile(archive) as z:
        for i in z.infolist():
            raw = i.orig_filename.encode("utf-8" if i.flag_bits & 0x800 else "cp437")
            print(raw.hex(), i.CRC, i.file_size, i.compress_size, i.compress_type)
)";

std::string hex_of(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

std::string listing_of(const std::string& archive, const std::vector<ZipEntryInfo>& entries) {
    std::ostringstream out;
    out << archive << ":\n";
    for (const ZipEntryInfo& e : entries)
        out << hex_of(e.raw_name) << " " << e.crc << " " << e.size << " " << e.compressed_size << " " << e.method
            << "\n";
    return out.str();
}

std::string problems_of(const ZipCheck& check) {
    std::string t;
    for (const ZipProblem& p : check.problems)
        t += "\n  entry " + (p.entry ? std::to_string(*p.entry) : std::string("-")) + " at " +
             std::to_string(p.offset) + ": " + p.what;
    return t;
}

// The files to archive, in a scratch folder: short and long, compressible
// and not (longer than the check's buffer of 64 KiB), empty, a non-ASCII
// name.
class OtherWriters : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "d");
        fs::create_directories(dir_ / "u");
        test::write_file(dir_ / "a.txt", "hello world\n");
        test::write_file(dir_ / "d" / "b.txt", std::string(5000, 'x'));
        test::write_file(dir_ / "empty", "");
        test::write_file(dir_ / "u" / "\xC3\xA9.txt", "q");
        std::string noise(100 * 1024, '\0');
        std::uint32_t x = 12345;
        for (char& c : noise) c = char((x = x * 1103515245 + 12345) >> 24);
        test::write_file(dir_ / "r.bin", noise);
    }

    // Runs a shell command in the folder.
    void run(const std::string& command) {
        test::Command c = test::run_command({"sh", "-c", "cd '" + dir_.path().string() + "' && " + command}, true);
        ASSERT_EQ(c.status, 0) << command << "\n" << c.out;
    }

    test::ScratchDir dir_;
    const std::string files_ = "a.txt d/b.txt empty u/\xC3\xA9.txt r.bin";
};

TEST_F(OtherWriters, ArchivesCheckCleanAndListAsPythonListsThem) {
    // Each archive is named after how it was written.
    const struct {
        const char* name;
        std::string command;  // Info-ZIP's zip
    } zip_cases[] = {
        {"zip-stored", "zip -q -0 zip-stored.zip " + files_},
        {"zip-deflated", "zip -q zip-deflated.zip " + files_},
        {"zip-fz", "zip -q -0 -fz zip-fz.zip " + files_},  // ZIP64 fields on small entries
        {"zip-fz-deflated", "zip -q -fz zip-fz-deflated.zip " + files_},
        {"zip-pipe", "zip -q -0 - " + files_ + " | cat > zip-pipe.zip"},  // data descriptors
        {"zip-pipe-deflated", "zip -q - " + files_ + " | cat > zip-pipe-deflated.zip"},
        {"zip-from-pipe", "cat r.bin | zip -q -0 zip-from-pipe.zip -"},  // a ZIP64 end record
    };
    const char* python_cases[] = {"python-stored", "python-deflated", "python-stored-zip64",
                                  "python-deflated-zip64", "python-stored-pipe", "python-deflated-zip64-pipe"};
    std::vector<std::string> archives;
    for (const auto& c : zip_cases) {
        run(c.command);
        archives.push_back(c.name + std::string(".zip"));
    }
    std::string python = "python3 -c '" + std::string(python_writer) + "'";
    for (const char* kind : python_cases) {
        python += std::string(" ") + kind;
        archives.push_back(kind + std::string(".zip"));
    }
    run(python + " -- " + files_);

    std::vector<std::string> lister = {"python3", "-c", python_lister};
    for (const std::string& a : archives) lister.push_back((dir_ / a).string());
    const test::Command listed = test::run_command(lister, true);
    ASSERT_EQ(listed.status, 0) << listed.out;
    std::string read_listing, checked_listing;
    for (const std::string& a : archives) {
        SCOPED_TRACE(a);
        const fs::path archive = dir_ / a;
        const ZipCheck check = check_zip(archive);
        EXPECT_TRUE(check.good()) << problems_of(check);
        read_listing += listing_of(archive.string(), read_zip_directory(archive).entries);
        checked_listing += listing_of(archive.string(), check.entries);
    }
    EXPECT_EQ(read_listing, listed.out);
    EXPECT_EQ(checked_listing, listed.out);
}

// zip -fz into a pipe writes an end record whose directory offset holds the
// ZIP64 marker, and no ZIP64 end record: unzip, 7-Zip, bsdtar and Python
// refuse it.
TEST_F(OtherWriters, ZipFzIntoAPipeIsRefusedAsOtherReadersRefuseIt) {
    run("zip -q -0 -fz - a.txt d/b.txt | cat > out.zip");
    const fs::path archive = dir_ / "out.zip";
    EXPECT_NE(test::run_command({"unzip", "-tqq", archive.string()}).status, 0);
    const ZipCheck check = check_zip(archive);
    ASSERT_EQ(check.problems.size(), 1u) << problems_of(check);
    EXPECT_NE(check.problems[0].what.find("does not end where the end records begin"), std::string::npos)
        << check.problems[0].what;
}

}  // namespace
}  // namespace sfe
