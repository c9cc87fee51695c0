// Data files named by a shared folder and two GUIDs: opened through the
// folder held open or by the full path, the same file either way, and named
// in full in messages.
#include "errors.hpp"
#include "platform/file.hpp"
#include "store/file_ref.hpp"
#include "support/assertions.hpp"
#include "support/scratch_dir.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace sfe {
namespace {

namespace fs = std::filesystem;

Guid guid_of(std::uint8_t first) {
    Guid g;
    for (std::size_t i = 0; i < g.bytes.size(); ++i) g.bytes[i] = std::uint8_t(first + i);
    return g;
}

std::string read_all(InputFile& in) {
    std::string out(64, '\0');
    out.resize(in.read(out.data(), out.size()));
    return out;
}

TEST(FileRef, OpensTheDataFileBelowTheFolderHeldOrNot) {
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "folder held open" : "folder not held");
        test::ScratchDir dir;
        Guid folder = guid_of(0x10), file = guid_of(0x40);
        fs::path expected = dir / guid_name(folder) / guid_name(file);
        fs::create_directories(expected.parent_path());
        test::write_file(expected, "data");
        test::write_file(dir / guid_name(file), "a decoy one level up");

        FileRef ref(std::make_shared<const Folder>(dir.path(), held), folder, file);
        EXPECT_EQ(ref.full_path(), expected);
        std::unique_ptr<InputFile> in = ref.open();
        EXPECT_EQ(in->path(), expected);
        EXPECT_EQ(in->size(), 4u);
        EXPECT_EQ(read_all(*in), "data");

        // A missing file fails with its full path in the message.
        FileRef missing(std::make_shared<const Folder>(dir.path(), held), folder, guid_of(0x70));
        try {
            missing.open();
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Io);
            EXPECT_NE(std::string(e.what()).find(path_text(missing.full_path())), std::string::npos) << e.what();
        }
    }
}

TEST(FileRef, AWholePathIsOpenedAsItIs) {
    test::ScratchDir dir;
    test::write_file(dir / "0_--containerDisplayName.chunk", "Slot");
    FileRef ref(dir / "0_--containerDisplayName.chunk");
    EXPECT_EQ(ref.full_path(), dir / "0_--containerDisplayName.chunk");
    std::unique_ptr<InputFile> in = ref.open();
    EXPECT_EQ(read_all(*in), "Slot");
}

// Reads at a place of the file, wherever reads in order have got to: an
// archive's directory is read from its end first.
TEST(InputFile, ReadsAtAnyOffset) {
    test::ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes += char('a' + i % 26);
    test::write_file(dir / "f", bytes);
    InputFile in(dir / "f");
    struct Case {
        std::uint64_t offset;
        std::size_t n;
        std::size_t got;
    };
    const Case cases[] = {
        {69990, 10, 10}, {0, 5, 5}, {65536, 100, 100}, {69995, 10, 5}, {70000, 4, 0}, {80000, 4, 0}, {3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::string buf(c.n, '\0');
        ASSERT_EQ(in.read_at(c.offset, buf.data(), c.n), c.got);
        EXPECT_EQ(buf.substr(0, c.got), bytes.substr(std::min<std::size_t>(c.offset, bytes.size()), c.got));
    }
}

}  // namespace
}  // namespace sfe
