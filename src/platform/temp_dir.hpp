// A fresh, uniquely named folder in the system's temporary location, removed
// with everything in it when the object goes (removal errors are ignored).
#pragma once

#include <filesystem>

namespace sfe {

class TempDir {
public:
    TempDir();  // raises IoError
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void remove();

private:
    std::filesystem::path path_;
};

}  // namespace sfe
