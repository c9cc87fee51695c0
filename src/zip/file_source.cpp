#include "zip/file_source.hpp"

namespace sfe {

FileSource::FileSource(InputFile& file) : file_(file) {
    size_ = file_.size();
#ifdef _WIN32
    time_ = file_dos_time(file_.path());
#else
    // The size and the modification time of the file opened, from one fstat:
    // no second lookup of the path.
    time_ = local_dos_time(static_cast<std::time_t>(file_.modified()), [this] { return file_.path(); });
#endif
}

}  // namespace sfe
