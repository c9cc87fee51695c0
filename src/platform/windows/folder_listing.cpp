/*
 * Lists a folder's direct entries through a Windows find handle, with a second lookup for links to
 * learn what they lead to.
 */
#ifdef _WIN32

#include "platform/folder_listing.hpp"

#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "platform/long_path.hpp"
#include "platform/system_error.hpp"

#include <windows.h>

namespace sfe::platform {

namespace fs = std::filesystem;

std::vector<FolderEntry> list_folder(const fs::path& folder) {
    std::vector<FolderEntry> out;
    std::wstring pattern = native_path(folder).native();
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) throw io_error("list", folder, last_error());
    do {
        std::wstring name = found.cFileName;
        // In a do-while loop, continue still runs FindNextFileW, so skipping moves on.
        if (name == L"." || name == L"..") continue;
        FolderEntry entry;
        entry.path = folder / name;
        entry.is_folder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        // A link names its target's kind only when followed.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            entry.is_link = true;
            FileKind kind = file_kind(entry.path, entry.error);
            // Replaces the value taken from the attributes, which describe the link itself.
            entry.is_folder = kind == FileKind::folder;
            entry.dangling_link = kind == FileKind::absent;
        }
        out.push_back(std::move(entry));
    } while (FindNextFileW(h, &found));
    // Read before FindClose, which may overwrite it; any code but ERROR_NO_MORE_FILES means the
    // listing broke off.
    std::error_code ec = last_error();
    FindClose(h);
    if (ec.value() != ERROR_NO_MORE_FILES) throw io_error("list", folder, ec);
    return out;
}

}  // namespace sfe::platform

#endif
