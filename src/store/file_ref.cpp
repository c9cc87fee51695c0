#include "store/file_ref.hpp"

namespace sfe {

FileRef::FileRef(const std::filesystem::path& path) : base_(std::make_shared<const Folder>(path, false)) {}

FileRef::FileRef(std::shared_ptr<const Folder> base, const Guid& folder, const Guid& file)
    : base_(std::move(base)), folder_(folder), file_(file), guid_names_(true) {}

std::filesystem::path FileRef::full_path() const {
    if (!base_) return {};
    if (!guid_names_) return base_->path();
    return ascii_path_below(base_->path(), {guid_name(folder_), guid_name(file_)});
}

std::unique_ptr<InputFile> FileRef::open() const {
    if (!guid_names_) return std::make_unique<InputFile>(full_path());
    return std::make_unique<InputFile>(FileBelow{base_, guid_name(folder_) + "/" + guid_name(file_)});
}

std::filesystem::path ascii_path_below(const std::filesystem::path& base,
                                       std::initializer_list<std::string_view> names) {
    using std::filesystem::path;
    path::string_type text = base.native();
    for (std::string_view name : names) {
        if (!text.empty() && text.back() != path::preferred_separator) text += path::preferred_separator;
        for (char c : name) text += static_cast<path::value_type>(c);
    }
    return path(std::move(text));
}

}  // namespace sfe
