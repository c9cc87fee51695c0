#include "zip/file_source.hpp"

namespace sfe {

FileSource::FileSource(InputFile& file) : file_(file) {
    // The size and the modification time of the file opened, from the open
    // handle: no second look-up of the path.
    size_ = file_.size();
    time_ = local_dos_time(static_cast<std::time_t>(file_.modified()), [this] { return file_.path(); });
}

}  // namespace sfe
