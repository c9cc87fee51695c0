// The archive file as the writer's sink.
#pragma once

#include "platform/file.hpp"
#include "zip/sink.hpp"

#include <filesystem>

namespace sfe {

class FileSink : public ZipSink {
public:
    // Creates the file exclusively: raises Error(Archive) when any file of
    // that name exists (it is left untouched), IoError otherwise.
    explicit FileSink(const std::filesystem::path& path) : file_(path) {}

    void write(const void* buf, std::size_t n) override;
    void write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
        file_.write_at(offset, buf, n);
    }
    void truncate(std::uint64_t size) override { file_.truncate(size); }
    std::uint64_t position() const override { return file_.position(); }
    void flush() override { file_.sync(); }

    void close() { file_.close(); }
    const std::filesystem::path& path() const { return file_.path(); }

private:
    OutputFile file_;
};

}  // namespace sfe
