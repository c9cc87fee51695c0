#include "zip/file_source.hpp"

#include "errors.hpp"

namespace sfe {

FileSource::FileSource(InputFile& file) : file_(file) {
    // The size and the modification time of the file opened, from the open
    // handle: no second look-up of the path.
    size_ = file_.size();
    time_ = local_dos_time(static_cast<std::time_t>(file_.modified()), [this] { return file_.path(); });
}

std::size_t FileSource::read(std::uint8_t* buf, std::size_t n) {
    const std::size_t got = file_.read(buf, n);
    done_ += got;
    if (done_ > size_ || (got < n && done_ < size_))
        throw Error(ErrorKind::Io, "\"" + path_text(file_.path()) + "\" changed size while it was read (from " +
                                       std::to_string(size_) + " bytes)");
    return got;
}

}  // namespace sfe
