// One user's archive when writing it fails at any point: in a batch of
// gathered entries, in a streamed entry or its header patch, in the central
// directory, in the end records or in the flush; once, for good, or with the
// disk full from there on. Whatever is left on disk must be an archive that
// every reader opens, holding exactly the entries it lists, and the failure
// must still be reported.
#include "errors.hpp"
#include "layouts/save_entry.hpp"
#include "save_archive.hpp"
#include "support/archive_reader.hpp"
#include "support/assertions.hpp"
#include "support/dialogue.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_sinks.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::FailingSink;
using test::Raises;
using test::FullDiskSink;
using test::SinkOp;

const std::string archive_name = "hades_26_2024-03-05_14_07_09.zip";

using test::fixed_moment;

struct Input {
    std::string name;
    std::string data;
};

// 5,000 small saves with long names, so that the data goes out in several
// gathered batches and the central directory (over 1 MiB) in several
// writes; one save of 3 MiB in the middle, streamed.
constexpr std::size_t small_count = 5000;
constexpr std::size_t big_index = 2500;

std::vector<Input> make_inputs() {
    std::vector<Input> in;
    for (std::size_t i = 0; i < small_count; ++i) {
        if (i == big_index) {
            std::string big((3u << 20) + 5, '\0');
            for (std::size_t k = 0; k < big.size(); ++k) big[k] = char(k * 7 + k / 4093);
            in.push_back({"Big/save", big});
        }
        in.push_back({"Slot " + std::to_string(i) + "/" + std::string(180, 'n'), "save " + std::to_string(i)});
    }
    return in;
}

// Where each part of the archive lies, from a run that does not fail.
struct Layout {
    std::vector<std::uint64_t> offsets;  // local headers
    std::vector<std::uint64_t> central;  // central header sizes
    std::uint64_t cd_offset = 0, cd_size = 0, end_offset = 0;
    std::optional<std::uint64_t> zip64_end_offset;
    std::uint64_t size = 0;
    std::vector<SinkOp> ops;

    // The size of an archive that holds the first k entries.
    std::uint64_t archive_size(std::size_t k, const ZipLimits& limits) const {
        const std::uint64_t at = k < offsets.size() ? offsets[k] : cd_offset;
        std::uint64_t cd = 0;
        for (std::size_t i = 0; i < k; ++i) cd += central[i];
        const bool zip64 = k >= limits.marker16 || cd >= limits.marker32 || at >= limits.marker32;
        return at + cd + (zip64 ? 56 + 20 : 0) + 22;
    }
};

// The limits every case writes with: past 4,000 entries the archive needs
// ZIP64 end records.
constexpr ZipLimits limits{0xFFFFFFFF, 4000};

class ArchiveFailures : public testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new test::ScratchDir;
        inputs_ = new std::vector<Input>(make_inputs());
        saves_ = new std::vector<SaveEntry>;
        fs::create_directories(*scratch_ / "src");
        for (std::size_t i = 0; i < inputs_->size(); ++i) {
            fs::path file = *scratch_ / "src" / std::to_string(i);
            test::write_file(file, (*inputs_)[i].data);
            saves_->push_back(SaveEntry{{(*inputs_)[i].name}, file});
        }
        layout_ = new Layout(measure());
    }
    static void TearDownTestSuite() {
        delete layout_;
        delete saves_;
        delete inputs_;
        delete scratch_;
    }

    using Wrap = std::function<std::unique_ptr<ZipSink>(ZipSink&)>;

    // Writes the archive in a fresh working folder through the sink `wrap`
    // makes; returns the archive's path.
    static fs::path write(const Wrap& wrap, const std::string& folder) {
        fs::path work = *scratch_ / folder;
        fs::remove_all(work);
        fs::create_directories(work);
        test::WorkingDirectory cwd(work);
        ArchiveOptions options;
        options.clock = fixed_moment;
        options.limits = limits;
        options.wrap_sink = wrap;
        write_save_archive("Hades", "26", *saves_, options);
        return work / archive_name;
    }

    static Layout measure() {
        Layout l;
        fs::path zip = write(
            [&](ZipSink& file) {
                return std::make_unique<FailingSink>(file, [&](const SinkOp& op) {
                    l.ops.push_back(op);
                    return false;
                });
            },
            "measure");
        test::RawZip raw = test::parse_raw_zip(zip);
        for (const auto& e : raw.entries) {
            l.offsets.push_back(e.local_header_offset);
            l.central.push_back(46 + e.central.name_length + e.central.extra_length);
        }
        l.cd_offset = raw.cd_offset;
        l.cd_size = raw.cd_size;
        l.end_offset = raw.end.offset;
        if (raw.zip64_end) l.zip64_end_offset = raw.zip64_end->offset;
        l.size = raw.file_size;
        return l;
    }

    // The entries of the archive, after checking it with every reader; an
    // archive without entries is only its end record.
    static std::vector<Input> read_back(const fs::path& zip) {
        test::RawZip raw = test::parse_raw_zip(zip);
        EXPECT_EQ(test::structure_problems(raw), std::vector<std::string>{});
        std::vector<Input> out;
        for (auto& e : test::read_archive(zip, test::ZipReader::Streaming)) out.push_back({e.name, e.data});
        if (raw.entries.empty()) {
            EXPECT_EQ(fs::file_size(zip), 22u);
            EXPECT_EQ(test::run_unzip("-t", zip).status, 1);  // "zipfile is empty"
            return out;
        }
        std::vector<test::ArchiveEntry> seekable = test::read_archive(zip, test::ZipReader::Seekable);
        EXPECT_EQ(seekable.size(), out.size());
        EXPECT_TRUE(test::unzip_test_ok(zip)) << test::run_unzip("-t", zip).output;
        return out;
    }

    // The archive holds exactly the first `count` inputs, laid out as in the
    // run that did not fail.
    static void expect_prefix(const fs::path& zip, std::size_t count) {
        ASSERT_TRUE(fs::exists(zip));
        std::vector<Input> got = read_back(zip);
        ASSERT_EQ(got.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            if (got[i].name != (*inputs_)[i].name || got[i].data != (*inputs_)[i].data) {
                ADD_FAILURE() << "entry " << i << " is \"" << got[i].name << "\" (" << got[i].data.size()
                              << " bytes), not the input";
                break;
            }
        }
        EXPECT_EQ(fs::file_size(zip), layout_->archive_size(count, limits));
    }

    static std::size_t entries_before(std::uint64_t offset) {
        std::size_t n = 0;
        while (n < layout_->offsets.size() && layout_->offsets[n] < offset) ++n;
        return n;
    }

    static const Layout& layout() { return *layout_; }
    static std::size_t total() { return inputs_->size(); }

    static inline test::ScratchDir* scratch_ = nullptr;
    static inline std::vector<Input>* inputs_ = nullptr;
    static inline std::vector<SaveEntry>* saves_ = nullptr;
    static inline Layout* layout_ = nullptr;
};

// A write that reaches this offset of the archive.
std::function<bool(const SinkOp&)> write_covering(std::uint64_t offset) {
    return [offset](const SinkOp& op) {
        return op.kind == SinkOp::Write && op.offset <= offset && offset < op.offset + op.size;
    };
}

// The first operation that `pick` picks; nothing after it.
std::function<bool(const SinkOp&)> once(std::function<bool(const SinkOp&)> pick) {
    auto fired = std::make_shared<bool>(false);
    return [pick, fired](const SinkOp& op) {
        if (*fired || !pick(op)) return false;
        return *fired = true;
    };
}

// A failure point: which operation, and how many entries are left when it
// fails once.
struct Point {
    const char* what;
    std::function<bool(const SinkOp&)> pick;
    std::function<std::size_t()> kept_after_one_failure;
    bool appends = true;  // a write at the end, which a full disk can fail
};

std::vector<Point> points(const Layout& l, std::size_t total, const std::function<std::size_t(std::uint64_t)>& before) {
    const std::uint64_t big = l.offsets[big_index];
    auto all = [total] { return total; };
    auto up_to_big = [] { return big_index; };
    // The op that first wrote the gathered entries from offset 0: all of
    // them are written again one by one, and the entry being added when the
    // batch went out is the first one lost.
    std::uint64_t first_batch_end = 0;
    for (const SinkOp& op : l.ops)
        if (op.kind == SinkOp::Write && op.offset == 0) first_batch_end = op.size;
    return {
        {"a gathered batch", write_covering(0), [before, first_batch_end] { return before(first_batch_end); }},
        {"the header of a streamed entry", write_covering(big), up_to_big},
        {"the middle of a streamed entry", write_covering(big + (2u << 20)), up_to_big},
        {"the header patch of a streamed entry",
         [big](const SinkOp& op) { return op.kind == SinkOp::WriteAt && op.offset == big; }, up_to_big, false},
        {"the middle of the central directory", write_covering(l.cd_offset + l.cd_size / 2), all},
        {"the ZIP64 end record", write_covering(*l.zip64_end_offset), all},
        {"the end record", write_covering(l.end_offset), all},
        {"the flush", [](const SinkOp& op) { return op.kind == SinkOp::Flush; }, all, false},
    };
}

TEST_F(ArchiveFailures, LayoutOfTheRunThatDoesNotFail) {
    // The cases below rely on it: gathered batches before and after the
    // streamed entry, several directory writes, ZIP64 end records.
    const Layout& l = layout();
    EXPECT_TRUE(l.zip64_end_offset.has_value());
    EXPECT_GT(l.cd_size, 1u << 20);
    int directory_writes = 0, batches = 0;
    for (const SinkOp& op : l.ops) {
        if (op.kind == SinkOp::Write && op.offset >= l.cd_offset && op.offset < l.cd_offset + l.cd_size)
            ++directory_writes;
        if (op.kind == SinkOp::Write && (op.offset + op.size <= l.offsets[big_index] ||
                                         (op.offset >= l.offsets[big_index + 1] && op.offset < l.cd_offset)))
            ++batches;
    }
    EXPECT_GE(directory_writes, 2);
    EXPECT_GE(batches, 2);
    EXPECT_EQ(fs::file_size(*scratch_ / "measure" / archive_name), l.size);
    expect_prefix(*scratch_ / "measure" / archive_name, total());
}

TEST_F(ArchiveFailures, FailingOnceKeepsTheEntriesFinishedBeforeIt) {
    for (const Point& p : points(layout(), total(), entries_before)) {
        SCOPED_TRACE(p.what);
        int failures = 0;
        fs::path zip;
        EXPECT_TRUE(Raises(ErrorKind::Io, "no space left", [&] {
            write(
                [&](ZipSink& file) {
                    auto pick = once(p.pick);
                    return std::make_unique<FailingSink>(file, [&failures, pick](const SinkOp& op) {
                        bool fail = pick(op);
                        failures += fail;
                        return fail;
                    });
                },
                "once");
        }));
        EXPECT_EQ(failures, 1);
        expect_prefix(*scratch_ / "once" / archive_name, p.kept_after_one_failure());
    }
}

TEST_F(ArchiveFailures, DiskFullKeepsTheMostEntriesThatFit) {
    for (const Point& p : points(layout(), total(), entries_before)) {
        if (!p.appends) continue;
        // The disk fills up half-way through the write the point names.
        std::uint64_t capacity = 0;
        for (const SinkOp& op : layout().ops)
            if (p.pick(op)) {
                capacity = op.offset + op.size / 2;
                break;
            }
        SCOPED_TRACE(std::string(p.what) + ", room for " + std::to_string(capacity) + " bytes");
        EXPECT_TRUE(Raises(ErrorKind::Io, "no space left", [&] {
            write([&](ZipSink& file) { return std::make_unique<FullDiskSink>(file, capacity); }, "full");
        }));
        const fs::path zip = *scratch_ / "full" / archive_name;
        ASSERT_TRUE(fs::exists(zip));
        std::size_t kept = read_back(zip).size();
        // As many entries as fit: one more would not have.
        EXPECT_LE(layout().archive_size(kept, limits), capacity);
        EXPECT_GT(layout().archive_size(kept + 1, limits), capacity);
        expect_prefix(zip, kept);
    }
}

// A save that cannot be read fails the archive while the saves before it
// are still gathered in memory; closing the archive then finds the disk
// full. Every save whose data and directory fit is kept, not one fewer: the
// directory of all the saves that reached the disk is tried before any is
// cut.
TEST_F(ArchiveFailures, DiskFullAfterAFailedReadKeepsEverySaveThatFits) {
    const fs::path src = *scratch_ / "gathered-src";
    fs::create_directories(src);
    constexpr std::size_t readable = 30;
    // Each save is larger than the directory records of all 30, so the disk
    // that has room for k saves and their directory has none for one more.
    std::vector<SaveEntry> saves;
    std::vector<Input> inputs;
    for (std::size_t i = 0; i < readable; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Save %02zu", i);
        inputs.push_back({name, std::string(4000, char('a' + i % 26))});
        test::write_file(src / name, inputs.back().data);
        saves.push_back(SaveEntry{{name}, src / name});
    }
    saves.push_back(SaveEntry{{"Unreadable"}, src / "missing"});
    // Local header, name and data; central header and name; the end record.
    auto archive_size = [](std::size_t k) { return k * (30 + 7 + 4000) + k * (46 + 7) + 22; };
    struct Case {
        std::uint64_t room;
        std::size_t kept;
    };
    const Case cases[] = {
        {archive_size(20), 20},      {archive_size(20) + 4000, 20}, {archive_size(20) - 1, 19},
        {archive_size(1), 1},        {archive_size(0), 0},          {archive_size(29), 29},
        {archive_size(readable), readable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("room for " + std::to_string(c.room) + " bytes");
        const fs::path work = *scratch_ / "gathered";
        fs::remove_all(work);
        fs::create_directories(work);
        ArchiveOptions options;
        options.clock = fixed_moment;
        options.folder = work;
        options.wrap_sink = [&](ZipSink& file) { return std::make_unique<FullDiskSink>(file, c.room); };
        EXPECT_TRUE(Raises(ErrorKind::Io, "missing", [&] { write_save_archive("Hades", "26", saves, options); }));
        const fs::path zip = work / archive_name;
        ASSERT_TRUE(fs::exists(zip));
        std::vector<Input> got = read_back(zip);
        ASSERT_EQ(got.size(), c.kept);
        for (std::size_t i = 0; i < c.kept; ++i) {
            EXPECT_EQ(got[i].name, inputs[i].name);
            EXPECT_TRUE(got[i].data == inputs[i].data) << got[i].name;
        }
        EXPECT_EQ(fs::file_size(zip), archive_size(c.kept));
    }
}

TEST_F(ArchiveFailures, AFailedCutLeavesNoRecordOfWhatItDropped) {
    const Layout& l = layout();
    const std::uint64_t big = l.offsets[big_index];
    // The batch after the streamed entry.
    const std::uint64_t batch = l.offsets[big_index + 1];
    struct Case {
        const char* what;
        std::function<bool(const SinkOp&)> write;
        bool every_cut_fails;
        std::optional<std::size_t> kept;  // nothing: no archive is left
    };
    const Case cases[] = {
        {"a gathered batch, and the cut after it", write_covering(batch), false, entries_before(batch)},
        {"a streamed entry, and the cut after it", write_covering(big + (2u << 20)), false, big_index},
        {"a streamed entry, and every cut after it", write_covering(big + (2u << 20)), true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Raises(ErrorKind::Io, "no space left", [&] {
            write(
                [&](ZipSink& file) {
                    auto write_fails = once(c.write);
                    auto failed = std::make_shared<bool>(false);
                    auto cuts = std::make_shared<int>(0);
                    return std::make_unique<FailingSink>(
                        file, [=, every = c.every_cut_fails](const SinkOp& op) {
                            // The cut right after the failed write fails too.
                            if (op.kind == SinkOp::Truncate) return *failed && (every || (*cuts)++ == 0);
                            if (!write_fails(op)) return false;
                            return *failed = true;
                        });
                },
                "cut");
        }));
        const fs::path zip = *scratch_ / "cut" / archive_name;
        if (c.kept) {
            expect_prefix(zip, *c.kept);
        } else {
            EXPECT_FALSE(fs::exists(zip)) << "an archive that cannot be closed is removed";
            EXPECT_TRUE(fs::is_empty(*scratch_ / "cut"));
        }
    }
}

}  // namespace
}  // namespace sfe
