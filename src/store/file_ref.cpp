/*
 * Turns either stored form of a path into a full path or an open file; data files are opened
 * through their shared folder, other files by their whole path.
 */
#include "store/file_ref.hpp"

namespace sfe {

FileRef::FileRef(const std::filesystem::path& path)
    : file_(std::make_shared<const std::filesystem::path>(path)) {}

FileRef::FileRef(std::shared_ptr<const Folder> base, const Guid& folder, const Guid& file)
    : file_(DataFile{std::move(base), folder, file}) {}

FileBelow FileRef::DataFile::below() const { return {base, guid_name(folder) + "/" + guid_name(file)}; }

std::filesystem::path FileRef::full_path() const {
    if (const DataFile* d = std::get_if<DataFile>(&file_)) return d->below().full_path();
    const auto& whole = std::get<std::shared_ptr<const std::filesystem::path>>(file_);
    // A default-constructed FileRef holds a null pointer here and yields the empty path.
    return whole ? *whole : std::filesystem::path();
}

std::unique_ptr<InputFile> FileRef::open() const {
    if (const DataFile* d = std::get_if<DataFile>(&file_)) return std::make_unique<InputFile>(d->below());
    return std::make_unique<InputFile>(full_path());
}

std::unique_ptr<InputFile> FileRef::open_if_regular() const {
    // Same two routes as open, but an absent file is a null result.
    if (const DataFile* d = std::get_if<DataFile>(&file_)) return InputFile::open_regular(d->below());
    return InputFile::open_regular(full_path());
}

}  // namespace sfe
