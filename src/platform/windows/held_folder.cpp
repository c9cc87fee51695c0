#ifdef _WIN32

#include "platform/held_folder.hpp"

#include "errors.hpp"
#include "platform/long_path.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/file_time.hpp"

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include <windows.h>
#include <winternl.h>

namespace sfe::platform {

namespace {

namespace fs = std::filesystem;

// The NTSTATUS values told apart here (ntstatus.h clashes with windows.h).
constexpr NTSTATUS status_name_not_found = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS status_path_not_found = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS status_name_collision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS status_access_denied = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS status_sharing_violation = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS status_cannot_delete = static_cast<NTSTATUS>(0xC0000121);

constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A held folder shares reading and writing but not its deletion: while it is
// held, nobody renames or moves it.
constexpr ULONG share_held = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK folder_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

HANDLE held_handle(NativeFile f) { return reinterpret_cast<HANDLE>(f); }
NativeFile native_of(HANDLE h) { return reinterpret_cast<NativeFile>(h); }

std::error_code nt_error(NTSTATUS status) {
    return std::error_code(static_cast<int>(RtlNtStatusToDosError(status)), std::system_category());
}

bool is_absent(NTSTATUS status) { return status == status_name_not_found || status == status_path_not_found; }

// A handle closed on every path.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : h_(h) {}
    ~OwnedHandle() {
        if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) CloseHandle(h_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Opens `name` relative to the folder `folder`: Windows' own way of the
// *at calls, the name looked up in that folder and nowhere else.
// FILE_OPEN_REPARSE_POINT opens a link itself, never what it points to.
NTSTATUS open_relative(HANDLE folder, const fs::path& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                       ULONG options, OwnedHandle& out, ULONG attributes = FILE_ATTRIBUTE_NORMAL) {
    std::wstring text = name.native();
    UNICODE_STRING unicode;
    unicode.Buffer = text.data();
    unicode.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    unicode.MaximumLength = unicode.Length;
    OBJECT_ATTRIBUTES object;
    // Case-insensitive, as every Windows program looks names up.
    InitializeObjectAttributes(&object, &unicode, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    return NtCreateFile(out.out(), access | SYNCHRONIZE, &object, &io, nullptr, attributes, share, disposition,
                        options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

}  // namespace

extern "C" NTSTATUS NTAPI NtQueryAttributesFile(POBJECT_ATTRIBUTES object, FILE_BASIC_INFORMATION* info);

namespace {

// Whether `name` in `folder` is a reparse point, asked by name. Windows
// tells it through the handle opened with FILE_OPEN_REPARSE_POINT already;
// Wine does not (its handle reaches what a Linux link points to), but its
// look-up by name sees the link. Still relative to the held folder.
bool reparse_by_name(HANDLE folder, const fs::path& name) {
    std::wstring text = name.native();
    UNICODE_STRING unicode;
    unicode.Buffer = text.data();
    unicode.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    unicode.MaximumLength = unicode.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &unicode, OBJ_CASE_INSENSITIVE, folder, nullptr);
    FILE_BASIC_INFORMATION info{};
    return NT_SUCCESS(NtQueryAttributesFile(&object, &info)) && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

EntryStatus status_of(HANDLE h, const fs::path& path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) throw io_error("examine", path, last_error());
    EntryStatus s;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) s.kind = EntryKind::link;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) s.kind = EntryKind::folder;
    else if (GetFileType(h) == FILE_TYPE_DISK) s.kind = EntryKind::regular;
    else s.kind = EntryKind::other;
    s.size = std::uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    s.modified = modification_time_of(info.ftLastWriteTime);
    s.links = info.nNumberOfLinks;
    s.identity = {info.dwVolumeSerialNumber, std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    using std::filesystem::perms;
    const perms all = s.kind == EntryKind::folder ? perms::all : perms::owner_read | perms::owner_write |
                                                                      perms::group_read | perms::group_write |
                                                                      perms::others_read | perms::others_write;
    const perms writing = perms::owner_write | perms::group_write | perms::others_write;
    s.permissions = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY ? all & ~writing : all;
    return s;
}

// The status of `name` opened as `h` in `folder`.
// Under Wine, whose look-up relative to a folder misses it too, the path's
// attributes are asked as well: an answer that can only refuse more.
EntryStatus status_at_path(HANDLE h, const fs::path& path);
EntryStatus status_named(HANDLE h, HANDLE folder, const fs::path& name, const fs::path& path) {
    EntryStatus s = status_at_path(h, path);
    if (s.kind != EntryKind::link && reparse_by_name(folder, name)) s.kind = EntryKind::link;
    return s;
}

// The same for a path (see reparse_by_name).
EntryStatus status_at_path(HANDLE h, const fs::path& path) {
    EntryStatus s = status_of(h, path);
    const DWORD attributes = GetFileAttributesW(native_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) s.kind = EntryKind::link;
    return s;
}

Error link_refused(const fs::path& path) {
    return Error(ErrorKind::Io, "\"" + path_text(path) + "\" is a link, which is not followed");
}

Error no_folder(const fs::path& path) { return Error(ErrorKind::Io, "\"" + path_text(path) + "\" is no folder"); }

// Sets or clears the read-only attribute through a handle opened with
// FILE_WRITE_ATTRIBUTES; the other attributes and the times stay (a zero
// time in FILE_BASIC_INFO means "unchanged").
bool set_read_only(HANDLE h, bool read_only) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return false;
    DWORD attributes = basic.FileAttributes;
    attributes = read_only ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (attributes == basic.FileAttributes) return true;
    FILE_BASIC_INFO change{};
    change.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change);
}

bool delete_on_close(HANDLE h) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

// Renames the file open as `h` to `to` in `folder`. NtSetInformationFile,
// not SetFileInformationByHandle: the latter takes the new name for a path
// relative to the current folder under Wine instead of to the root folder.
NTSTATUS rename_relative(HANDLE h, HANDLE folder, const fs::path& to, bool replace) {
    const std::wstring& name = to.native();
    const std::size_t name_bytes = name.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + name_bytes + sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = replace;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<ULONG>(name_bytes);
    std::memcpy(info->FileName, name.data(), name_bytes);
    IO_STATUS_BLOCK io{};
    return NtSetInformationFile(h, &io, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
}

}  // namespace

EntryStatus entry_status(const fs::path& path) {
    OwnedHandle h(CreateFileW(native_path(path).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME) {
            // A Linux link to nothing, under Wine.
            const DWORD attributes = GetFileAttributesW(native_path(path).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                EntryStatus link;
                link.kind = EntryKind::link;
                return link;
            }
            return {};
        }
        throw io_error("examine", path, last_error());
    }
    return status_at_path(h.get(), path);
}

HeldFolder::HeldFolder(const fs::path& path) : path_(path) {
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder; FILE_FLAG_OPEN_REPARSE_POINT
    // opens a link or junction itself, which the attributes then tell.
    OwnedHandle h(CreateFileW(native_path(path).c_str(), folder_access, share_held, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) throw io_error("open the folder", path, last_error());
    const EntryStatus s = status_at_path(h.get(), path);
    if (s.kind == EntryKind::link) throw link_refused(path);
    if (s.kind != EntryKind::folder) throw no_folder(path);
    handle_ = native_of(h.release());
}

void HeldFolder::close() noexcept {
    if (handle_ != closed_file) CloseHandle(held_handle(handle_));
    handle_ = closed_file;
}

EntryStatus HeldFolder::status() const { return status_of(held_handle(handle_), path_); }

EntryStatus HeldFolder::status(const fs::path& name) const {
    check_name(name);
    OwnedHandle h;
    // Reading attributes is allowed whatever another program shares.
    const NTSTATUS st = open_relative(held_handle(handle_), name, FILE_READ_ATTRIBUTES, share_all, FILE_OPEN, 0, h);
    if (is_absent(st)) {
        // A Linux link to nothing, under Wine.
        if (reparse_by_name(held_handle(handle_), name)) {
            EntryStatus link;
            link.kind = EntryKind::link;
            return link;
        }
        return {};
    }
    if (!NT_SUCCESS(st)) throw io_error("examine", child_path(name), nt_error(st));
    return status_named(h.get(), held_handle(handle_), name, child_path(name));
}

std::vector<fs::path> HeldFolder::names() const {
    // Read through the held handle, a buffer at a time; the first request
    // starts from the folder's beginning.
    std::vector<fs::path> names;
    alignas(8) unsigned char buffer[16384];
    for (FILE_INFO_BY_HANDLE_CLASS which = FileIdBothDirectoryRestartInfo;; which = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(held_handle(handle_), which, buffer, sizeof buffer)) {
            if (GetLastError() == ERROR_NO_MORE_FILES) return names;
            throw io_error("list", path_, last_error());
        }
        for (std::size_t at = 0;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            const std::wstring name(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names.emplace_back(name);
            if (e->NextEntryOffset == 0) break;
            at += e->NextEntryOffset;
        }
    }
}

HeldFolder HeldFolder::open_folder(const fs::path& name) const {
    check_name(name);
    const fs::path path = child_path(name);
    OwnedHandle h;
    const NTSTATUS st = open_relative(held_handle(handle_), name, folder_access, share_held, FILE_OPEN, 0, h);
    if (!NT_SUCCESS(st)) throw io_error("open the folder", path, nt_error(st));
    const EntryStatus s = status_named(h.get(), held_handle(handle_), name, path);
    if (s.kind == EntryKind::link) throw link_refused(path);
    if (s.kind != EntryKind::folder) throw no_folder(path);
    return HeldFolder(path, native_of(h.release()));
}

bool HeldFolder::create_folder(const fs::path& name) const {
    check_name(name);
    OwnedHandle h;
    const NTSTATUS st =
        open_relative(held_handle(handle_), name, FILE_LIST_DIRECTORY, share_all, FILE_CREATE, FILE_DIRECTORY_FILE, h);
    if (st == status_name_collision) return false;
    if (!NT_SUCCESS(st)) throw io_error("create the folder", child_path(name), nt_error(st));
    return true;
}

InputFile HeldFolder::open_file(const fs::path& name) const {
    check_name(name);
    OwnedHandle h;
    const NTSTATUS st = open_relative(held_handle(handle_), name, GENERIC_READ, share_all, FILE_OPEN,
                                      FILE_SEQUENTIAL_ONLY, h);
    if (!NT_SUCCESS(st)) throw io_error("open", child_path(name), nt_error(st));
    if (status_named(h.get(), held_handle(handle_), name, child_path(name)).kind == EntryKind::link) throw link_refused(child_path(name));
    return InputFile(native_of(h.release()), child_path(name));
}

OutputFile HeldFolder::create_file(const fs::path& name) const {
    check_name(name);
    OwnedHandle h;
    // FILE_CREATE: fails when anything of that name exists.
    const NTSTATUS st = open_relative(held_handle(handle_), name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                      FILE_CREATE, FILE_NON_DIRECTORY_FILE, h);
    if (st == status_name_collision)
        throw Error(ErrorKind::Archive, "\"" + path_text(child_path(name)) + "\" exists already");
    if (!NT_SUCCESS(st)) throw io_error("create", child_path(name), nt_error(st));
    return OutputFile(native_of(h.release()), child_path(name));
}

void HeldFolder::rename_replacing(const fs::path& from, const fs::path& to) const {
    check_name(from);
    check_name(to);
    // A game that holds its save open without sharing its deletion makes
    // the rename over it fail: denied access to a file that is not
    // read-only, or a sharing violation.
    auto failed = [&](NTSTATUS st) {
        return replace_failure(child_path(to), nt_error(st),
                               st == status_sharing_violation || st == status_access_denied);
    };
    OwnedHandle h;
    NTSTATUS st = open_relative(held_handle(handle_), from, DELETE | FILE_READ_ATTRIBUTES, share_all, FILE_OPEN, 0, h);
    if (!NT_SUCCESS(st))
        throw io_error("rename over \"" + path_text(child_path(to)) + "\"", child_path(from), nt_error(st));
    st = rename_relative(h.get(), held_handle(handle_), to, true);
    if (NT_SUCCESS(st)) return;
    if (st != status_access_denied) throw failed(st);
    // Windows never replaces a read-only file: its attribute goes first, and
    // comes back when the rename fails all the same.
    OwnedHandle target;
    if (!NT_SUCCESS(open_relative(held_handle(handle_), to, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share_all,
                                  FILE_OPEN, 0, target)))
        throw failed(st);
    const EntryStatus there = status_of(target.get(), child_path(to));
    // A folder is never replaced by a file, whoever holds it.
    if (there.kind == EntryKind::folder) throw replace_failure(child_path(to), nt_error(st), false);
    if (!there.read_only() || !set_read_only(target.get(), false)) throw failed(st);
    st = rename_relative(h.get(), held_handle(handle_), to, true);
    if (NT_SUCCESS(st)) return;
    set_read_only(target.get(), true);
    throw failed(st);
}

bool HeldFolder::rename_no_replace(const fs::path& from, const fs::path& to) const {
    check_name(from);
    check_name(to);
    auto failed = [&](NTSTATUS st) {
        return io_error("rename to \"" + path_text(child_path(to)) + "\"", child_path(from), nt_error(st));
    };
    OwnedHandle h;
    NTSTATUS st = open_relative(held_handle(handle_), from, DELETE | FILE_READ_ATTRIBUTES, share_all, FILE_OPEN, 0, h);
    if (!NT_SUCCESS(st)) throw failed(st);
    st = rename_relative(h.get(), held_handle(handle_), to, false);
    if (st == status_name_collision) return false;
    if (!NT_SUCCESS(st)) throw failed(st);
    return true;
}

bool HeldFolder::remove_file(const fs::path& name, const std::optional<FileIdentity>& expected) const {
    check_name(name);
    const fs::path path = child_path(name);
    OwnedHandle h;
    const NTSTATUS st = open_relative(held_handle(handle_), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                      share_all, FILE_OPEN, 0, h);
    if (is_absent(st)) return false;
    if (!NT_SUCCESS(st)) throw io_error("remove", path, nt_error(st));
    // Checked through the handle that removes it: no other file can come
    // in between.
    const EntryStatus now = status_named(h.get(), held_handle(handle_), name, path);
    if (now.kind == EntryKind::folder) throw Error(ErrorKind::Io, "cannot remove \"" + path_text(path) + "\": a folder");
    // A link seen by name only (Wine): the handle reaches its target, which
    // is never removed in its place.
    if (now.kind == EntryKind::link && status_of(h.get(), path).kind != EntryKind::link) throw link_refused(path);
    if (expected && now.identity != *expected)
        throw Error(ErrorKind::Io, "\"" + path_text(path) + "\" is another file now; it is left alone");
    if (delete_on_close(h.get())) return true;
    std::error_code ec = last_error();
    // Windows never removes a read-only file: its attribute goes first.
    if (now.read_only() && set_read_only(h.get(), false)) {
        if (delete_on_close(h.get())) return true;
        ec = last_error();
        set_read_only(h.get(), true);
    }
    throw io_error("remove", path, ec);
}

bool HeldFolder::remove_folder(const fs::path& name) const {
    check_name(name);
    const fs::path path = child_path(name);
    OwnedHandle h;
    const NTSTATUS st = open_relative(held_handle(handle_), name, DELETE | FILE_READ_ATTRIBUTES, share_all, FILE_OPEN, 0, h);
    if (is_absent(st)) return false;
    if (!NT_SUCCESS(st)) throw io_error("remove the folder", path, nt_error(st));
    const EntryStatus now = status_named(h.get(), held_handle(handle_), name, path);
    if (now.kind == EntryKind::link) throw link_refused(path);
    if (now.kind != EntryKind::folder) throw no_folder(path);
    // A folder that is not empty refuses here.
    if (!delete_on_close(h.get())) throw io_error("remove the folder", path, last_error());
    return true;
}

void HeldFolder::set_permissions(const fs::path& name, fs::perms perms) const {
    check_name(name);
    const fs::path path = child_path(name);
    OwnedHandle h;
    const NTSTATUS st = open_relative(held_handle(handle_), name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share_all,
                                     FILE_OPEN, 0, h);
    if (!NT_SUCCESS(st)) throw io_error("set the attributes of", path, nt_error(st));
    if (status_named(h.get(), held_handle(handle_), name, path).kind == EntryKind::link) throw link_refused(path);
    if (!set_read_only(h.get(), (perms & fs::perms::owner_write) == fs::perms::none))
        throw io_error("set the attributes of", path, last_error());
}

void HeldFolder::set_modification_time(const fs::path& name, const ModificationTime& time) const {
    check_name(name);
    const fs::path path = child_path(name);
    OwnedHandle h;
    const NTSTATUS st = open_relative(held_handle(handle_), name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share_all,
                                     FILE_OPEN, 0, h);
    if (!NT_SUCCESS(st)) throw io_error("set the modification time of", path, nt_error(st));
    if (status_named(h.get(), held_handle(handle_), name, path).kind == EntryKind::link) throw link_refused(path);
    const FILETIME written = file_time_of(time);
    if (!SetFileTime(h.get(), nullptr, nullptr, &written))
        throw io_error("set the modification time of", path, last_error());
}

// NTFS logs every change of names in its journal before the call returns;
// Windows flushes a folder only for a program that may write the whole
// volume.
void HeldFolder::sync() const {}

// No call flushes a volume for a program without administrator rights: each
// file is flushed on its own (FlushFileBuffers), after all of them are
// written.
bool HeldFolder::sync_file_system() const { return false; }

bool HeldFolder::syncs_file_system() { return false; }

}  // namespace sfe::platform

#endif
