// A fresh folder for one test, removed with its contents afterwards.
#pragma once

#include "platform/temp_dir.hpp"

#include <filesystem>
#include <set>
#include <string>

namespace sfe::test {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    TempDir dir_;
    std::filesystem::path path_;
};

// Whole-file helpers for tests.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
// The names of the entries of a folder, sorted; none for a folder that is
// not there.
std::set<std::string> names_in(const std::filesystem::path& folder);

}  // namespace sfe::test
