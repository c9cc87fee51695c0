// An opened file as the source of an archive entry, with its modification
// time.
#pragma once

#include "platform/file.hpp"
#include "zip/dos_time.hpp"
#include "zip/entry_source.hpp"

namespace sfe {

class FileSource : public EntrySource {
public:
    // Examines the file: raises when its time cannot be stored.
    explicit FileSource(InputFile& file);
    std::uint64_t size() override { return size_; }
    std::size_t read(std::uint8_t* buf, std::size_t n) override { return file_.read(buf, n); }
    DosDateTime time() const { return time_; }

private:
    InputFile& file_;
    std::uint64_t size_ = 0;
    DosDateTime time_;
};

}  // namespace sfe
