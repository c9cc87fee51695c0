// Sinks for testing the archive writer: one that fails chosen operations,
// one that runs out of room like a full disk, and one that keeps only the
// bytes that are not zero, so that archives past 4 GiB of zeros can be
// written and read back without 4 GiB of disk or memory.
#pragma once

#include "zip/sink.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sfe::test {

// One operation on a sink, as a FailingSink sees it.
struct SinkOp {
    enum Kind { Write, WriteAt, Truncate, Flush } kind;
    std::uint64_t offset = 0;  // where the bytes land, or the truncated size
    std::uint64_t size = 0;    // bytes written
    int index = 0;             // this operation's number among those of its kind, from 0
};

const char* sink_op_name(SinkOp::Kind kind);

// Passes every operation on to `inner` except those `fail` picks (it sees
// each operation once, in order, before it is done): those raise
// Error(Io) with a message that names the operation. A failing write first
// lets the first half of its bytes through, as a disk that fills up in the
// middle of it does.
class FailingSink : public ZipSink {
public:
    FailingSink(ZipSink& inner, std::function<bool(const SinkOp&)> fail)
        : inner_(inner), fail_(std::move(fail)) {}

    void write(const void* buf, std::size_t n) override;
    void write_at(std::uint64_t offset, const void* buf, std::size_t n) override;
    void truncate(std::uint64_t size) override;
    std::uint64_t position() const override { return inner_.position(); }
    void flush() override;


private:
    SinkOp next(SinkOp::Kind kind, std::uint64_t offset, std::uint64_t size);
    void maybe_fail(const SinkOp& op);
    [[noreturn]] void fail(const SinkOp& op);

    ZipSink& inner_;
    std::function<bool(const SinkOp&)> fail_;
    int counts_[4] = {};
};

// A disk with room for `capacity` bytes: a write past it writes what fits
// and raises Error(Io) "no space left"; cutting the file frees room again.
class FullDiskSink : public ZipSink {
public:
    FullDiskSink(ZipSink& inner, std::uint64_t capacity) : inner_(inner), capacity_(capacity) {}

    void write(const void* buf, std::size_t n) override;
    void write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
        inner_.write_at(offset, buf, n);
    }
    void truncate(std::uint64_t size) override { inner_.truncate(size); }
    std::uint64_t position() const override { return inner_.position(); }
    void flush() override { inner_.flush(); }

private:
    ZipSink& inner_;
    std::uint64_t capacity_;
};

// Keeps the bytes written in pages of 64 KiB, except pages that never held
// anything but zeros: an archive of zeros takes the room of its headers.
class SparseSink : public ZipSink {
public:
    void write(const void* buf, std::size_t n) override;
    void write_at(std::uint64_t offset, const void* buf, std::size_t n) override;
    void truncate(std::uint64_t size) override;
    std::uint64_t position() const override { return size_; }
    void flush() override {}

    // n bytes from `offset`, zeros where nothing was kept.
    std::string read(std::uint64_t offset, std::uint64_t n) const;
    std::uint64_t kept_bytes() const { return pages_.size() * page_size; }

    static constexpr std::size_t page_size = 64 << 10;

private:
    void put(std::uint64_t offset, const std::uint8_t* p, std::size_t n);
    std::map<std::uint64_t, std::string> pages_;  // page number -> its bytes
    std::uint64_t size_ = 0;
};

}  // namespace sfe::test
