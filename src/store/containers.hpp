// A user's save containers, as the container index and file lists name them.
#pragma once

#include "store/file_ref.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace sfe {

struct ContainerFile {
    std::string name;    // at most 64 UTF-16 code units, UTF-8 here
    FileRef path;        // the data file that holds its bytes
};

struct Container {
    std::string name;
    std::uint8_t number = 0;
    std::vector<ContainerFile> files;  // in file-list order
};

struct UserContainers {
    std::string store_pkg_name;
    std::vector<Container> containers;  // in index order
};

}  // namespace sfe
