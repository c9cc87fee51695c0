// A file's path, held compactly. A store can name 100,000 data files, and a
// std::filesystem::path keeps its parsed components beside its text (over a
// kilobyte for a store path), so a data file is kept as the folder it shares
// with every other file of its user plus the two GUIDs below it. The file is
// opened through that folder, and its full path is built only for messages.
#pragma once

#include "platform/file.hpp"
#include "store/guid.hpp"

#include <filesystem>
#include <memory>
#include <variant>

namespace sfe {

class FileRef {
public:
    FileRef() = default;
    // A path held whole: for the few files that are not data files of a store.
    FileRef(const std::filesystem::path& path);  // NOLINT: implicit on purpose
    // base / FOLDER / FILE, the GUIDs written as the store names them.
    FileRef(std::shared_ptr<const Folder> base, const Guid& folder, const Guid& file);

    std::filesystem::path full_path() const;
    // Raises IoError when the file cannot be opened.
    std::unique_ptr<InputFile> open() const;
    // Nothing when no regular file is there (absent, or a folder); raises
    // IoError when one is there but cannot be opened.
    std::unique_ptr<InputFile> open_if_regular() const;

private:
    struct DataFile {
        std::shared_ptr<const Folder> base;
        Guid folder;
        Guid file;
        FileBelow below() const;
    };
    std::variant<std::shared_ptr<const std::filesystem::path>, DataFile> file_;
};

}  // namespace sfe
