// Reading an archive a block ahead on a thread of its own: the bytes are
// those of the input wherever the caller asks and whatever it skips; a read
// that fails is raised where the caller reaches the block it failed in,
// never for a block skipped whole. And the archive check of large stored
// entries, whose second halves it checks on a thread of its own: it finds
// the same damage, and raises the same failures and stop requests, as
// reading front to back.
#include "errors.hpp"
#include "platform/interrupt.hpp"
#include "support/assertions.hpp"
#include "support/sample_archive.hpp"
#include "zip/read_ahead.hpp"
#include "zip/zip_check.hpp"
#include "zip/zip_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace sfe {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes counting(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
}

// Bytes in memory whose reads touching [bad_from, bad_to) fail as a file cut
// short does, or, with `stop`, find a stop request.
class FailingInput : public ZipInput {
public:
    FailingInput(const Bytes& bytes, std::uint64_t bad_from, std::uint64_t bad_to, bool stop = false)
        : in_(bytes, "failing.zip"), bad_from_(bad_from), bad_to_(bad_to), stop_(stop) {}
    std::uint64_t size() const override { return in_.size(); }
    void read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override {
        ++reads;
        if (offset < bad_to_ && offset + n > bad_from_) {
            if (stop_) {
                request_stop(StopRequest::ctrl_c);
                check_interrupt();
            }
            throw Error(ErrorKind::Io, "cannot read \"failing.zip\": it changed while it was read");
        }
        in_.read_at(offset, buf, n);
    }
    std::filesystem::path name() const override { return in_.name(); }
    std::atomic<int> reads{0};

private:
    MemoryZipInput in_;
    std::uint64_t bad_from_, bad_to_;
    bool stop_;
};

// The caller's reads, each from an offset on, as many bytes as asked or up
// to the end of the block: what comes back is the input's.
TEST(ZipReadAhead, GivesTheInputsBytesWhereverAsked) {
    struct Case {
        const char* what;
        std::uint64_t begin, end;
        std::size_t block;
        std::vector<std::uint64_t> asked;  // offsets, rising; each read to the end of its block
    };
    const Bytes bytes = counting(10'000);
    const std::vector<Case> cases = {
        {"every block in turn, the last one short", 0, 10'000, 1'024, {}},
        {"a stretch from an odd offset", 333, 9'000, 1'000, {}},
        {"within blocks and across them", 0, 10'000, 1'024, {0, 10, 1'023, 1'024, 2'000, 5'000, 9'999}},
        {"blocks skipped whole", 100, 10'000, 512, {100, 4'000, 4'100, 9'900}},
        {"one block", 0, 700, 1'024, {0, 699}},
        {"one byte blocks", 5, 40, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryZipInput in(bytes, "bytes");
        Bytes buffer(2 * c.block);
        ZipReadAhead ahead(in, c.begin, c.end, buffer);
        std::vector<std::uint64_t> asked = c.asked;
        if (asked.empty())  // every byte, a block at a time
            for (std::uint64_t at = c.begin; at < c.end; at = (at - c.begin) / c.block * c.block + c.begin + c.block)
                asked.push_back(at);
        for (std::uint64_t at : asked) {
            const std::span<const std::uint8_t> got = ahead.at(at);
            const std::uint64_t block_end = std::min(c.end, c.begin + ((at - c.begin) / c.block + 1) * c.block);
            ASSERT_EQ(got.size(), block_end - at) << "at " << at;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) << "at " << at;
        }
    }
}

// A failed read comes to the caller at the block it failed in, as it was
// raised; the blocks before it are read whole, and a block after it read
// still; nothing is raised for a block the caller skips.
TEST(ZipReadAhead, RaisesAFailedReadWhereTheCallerReachesIt) {
    const Bytes bytes = counting(8'192);
    {
        FailingInput in(bytes, 4'100, 4'101);  // in block 4 of 1 KiB
        Bytes buffer(2'048);
        ZipReadAhead ahead(in, 0, 8'192, buffer);
        for (std::uint64_t at = 0; at < 4'096; at += 1'024) EXPECT_EQ(ahead.at(at).size(), 1'024u);
        EXPECT_TRUE(test::Raises(ErrorKind::Io, "changed while it was read", [&] { ahead.at(4'096); }));
        EXPECT_TRUE(test::Raises(ErrorKind::Io, "changed while it was read", [&] { ahead.at(5'000); }));
        EXPECT_EQ(ahead.at(5'120)[0], bytes[5'120]);
    }
    {
        FailingInput in(bytes, 2'048, 3'072);  // block 2, skipped
        Bytes buffer(2'048);
        ZipReadAhead ahead(in, 0, 8'192, buffer);
        EXPECT_EQ(ahead.at(1'000)[0], bytes[1'000]);
        EXPECT_EQ(ahead.at(3'072)[0], bytes[3'072]);
        EXPECT_EQ(ahead.at(8'191).size(), 1u);
    }
    {
        // Given up early: the thread ends with the read-ahead, no block
        // read that no one can take.
        FailingInput in(bytes, 0, 0);
        Bytes buffer(512);
        { ZipReadAhead ahead(in, 0, 8'192, buffer); }
        EXPECT_LE(in.reads.load(), 2);
    }
}

// Stored entries of 2.5 MiB, each checked in two halves at once: a byte
// changed anywhere in either half is found, a failed read and a stop request
// in either half are raised as they came, and the undamaged archive checks
// clean.
TEST(ZipCheck, ChecksLargeEntriesInTwoHalvesAsReadFrontToBack) {
    std::vector<test::Sample> samples;
    for (int i = 0; i < 3; ++i) {
        const Bytes b = counting(2'560 * 1024 + static_cast<std::size_t>(i));
        samples.push_back({"save" + std::to_string(i), std::string(b.begin(), b.end())});
    }
    const Bytes archive = test::written(samples);
    const ZipDirectory dir = read_zip_directory(archive, "big.zip");
    auto data_of = [&](std::size_t k) { return dir.entries[k].local_offset + 30 + dir.entries[k].raw_name.size(); };

    const ZipCheck clean = check_zip(archive, "big.zip");
    EXPECT_TRUE(clean.good());
    EXPECT_EQ(clean.entries.size(), 3u);

    struct Case {
        const char* what;
        std::size_t entry;
        std::uint64_t at;  // from the entry's data
    };
    const std::vector<Case> damaged = {
        {"first byte of the first entry", 0, 0},
        {"last byte of a first half", 1, 1'280 * 1024 - 1},
        {"first byte of a second half", 1, 1'280 * 1024},
        {"last byte of the last entry", 2, 2'560 * 1024 + 1},
    };
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.what);
        Bytes b = archive;
        b.at(data_of(c.entry) + c.at) ^= 0x01;
        const ZipCheck check = check_zip(b, "big.zip");
        ASSERT_EQ(check.problems.size(), 1u);
        EXPECT_EQ(check.problems[0].entry, c.entry);
        EXPECT_EQ(check.problems[0].offset, data_of(c.entry));
        EXPECT_NE(check.problems[0].what.find("its data's CRC-32 is"), std::string::npos) << check.problems[0].what;
    }

    struct Failing {
        const char* what;
        std::uint64_t at;
    };
    const std::vector<Failing> failing = {
        {"in a first half", data_of(1) + 1'000},
        {"in a second half", data_of(1) + 2'000 * 1024},
    };
    for (const Failing& f : failing) {
        SCOPED_TRACE(f.what);
        {
            FailingInput in(archive, f.at, f.at + 1);
            EXPECT_TRUE(test::Raises(ErrorKind::Io, "\"failing.zip\": it changed while it was read", [&] { check_zip(in); }));
        }
        forget_stop_request();
        FailingInput in(archive, f.at, f.at + 1, true);
        bool stopped = false;
        try {
            check_zip(in);
        } catch (const Interrupted& e) {
            stopped = e.request() == StopRequest::ctrl_c;
        }
        forget_stop_request();
        EXPECT_TRUE(stopped);
    }
}

}  // namespace
}  // namespace sfe
