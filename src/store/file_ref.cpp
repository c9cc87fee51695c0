#include "store/file_ref.hpp"

namespace sfe {

FileRef::FileRef(const std::filesystem::path& path) : base_(std::make_shared<const Folder>(path, false)) {}

FileRef::FileRef(std::shared_ptr<const Folder> base, const Guid& folder, const Guid& file)
    : base_(std::move(base)), folder_(folder), file_(file), guid_names_(true) {}

FileBelow FileRef::below() const { return {base_, guid_name(folder_) + "/" + guid_name(file_)}; }

std::filesystem::path FileRef::full_path() const {
    if (!base_) return {};
    return guid_names_ ? below().full_path() : base_->path();
}

std::unique_ptr<InputFile> FileRef::open() const {
    if (!guid_names_) return std::make_unique<InputFile>(full_path());
    return std::make_unique<InputFile>(below());
}

}  // namespace sfe
