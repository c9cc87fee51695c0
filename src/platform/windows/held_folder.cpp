#ifdef _WIN32

#include "platform/held_folder.hpp"

#include "errors.hpp"

namespace sfe::platform {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void not_yet(const fs::path& path) {
    throw Error(ErrorKind::Io, "cannot work in \"" + path_text(path) + "\" held open: not built for Windows yet");
}

}  // namespace

EntryStatus entry_status(const fs::path& path) { not_yet(path); }
HeldFolder::HeldFolder(const fs::path& path) : path_(path) { not_yet(path); }
void HeldFolder::close() noexcept {}
EntryStatus HeldFolder::status() const { not_yet(path_); }
EntryStatus HeldFolder::status(const fs::path&) const { not_yet(path_); }
HeldFolder HeldFolder::open_folder(const fs::path&) const { not_yet(path_); }
bool HeldFolder::create_folder(const fs::path&) const { not_yet(path_); }
InputFile HeldFolder::open_file(const fs::path&) const { not_yet(path_); }
OutputFile HeldFolder::create_file(const fs::path&) const { not_yet(path_); }
void HeldFolder::rename_replacing(const fs::path&, const fs::path&) const { not_yet(path_); }
bool HeldFolder::rename_no_replace(const fs::path&, const fs::path&) const { not_yet(path_); }
bool HeldFolder::remove_file(const fs::path&, const std::optional<FileIdentity>&) const { not_yet(path_); }
bool HeldFolder::remove_folder(const fs::path&) const { not_yet(path_); }
void HeldFolder::set_permissions(const fs::path&, fs::perms) const { not_yet(path_); }
void HeldFolder::set_modification_time(const fs::path&, const ModificationTime&) const { not_yet(path_); }
void HeldFolder::sync() const { not_yet(path_); }

}  // namespace sfe::platform

#endif
