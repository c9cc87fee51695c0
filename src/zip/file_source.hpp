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
    // Raises IoError when the file turns out shorter or longer than it was
    // when it was opened: it was written to meanwhile, and what was read is
    // no save as it ever was.
    std::size_t read(std::uint8_t* buf, std::size_t n) override;
    DosDateTime time() const { return time_; }

private:
    InputFile& file_;
    std::uint64_t size_ = 0;
    std::uint64_t done_ = 0;
    DosDateTime time_;
};

}  // namespace sfe
