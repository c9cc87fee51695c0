/*
 * Rewrites Windows paths as text alone; what has to be asked of the system comes through the
 * `base` and `on_disk` callbacks. windows_path_form() sorts a path by its first characters,
 * resolved_extended_path() joins a relative one to its base, and extended_length_path() splits off
 * the root, cleans the components and puts the prefix in front. shown_windows_path() takes the
 * same way first, then corrects the spelling and removes the prefix again. Components travel as
 * views, so the string they were cut from must outlive them.
 */
#include "platform/long_path.hpp"

#include <algorithm>
#include <vector>

namespace sfe::platform {

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The components after the root, with empty and "." ones dropped and ".."
// cancelling the one before it.
std::vector<std::wstring_view> components(std::wstring_view rest) {
    // Views into `rest`, not copies. "a\.\b\..\c" gives "a" and "c".
    std::vector<std::wstring_view> parts;
    std::size_t start = 0;
    // `start` may equal the size, after a trailing separator or for empty text: that pass yields
    // an empty part, which is dropped, and the next `start` ends the loop.
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        std::wstring_view part = rest.substr(start, end - start);
        if (part == L"..") {
            // With nothing left to cancel, ".." is simply dropped, so a path cannot climb above
            // its root: "C:\..\a" ends as "C:\a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// No separator is put between `root` and the first part, so a root with parts to follow must end
// in a backslash itself. Without parts the root comes back as it is.
std::wstring join(std::wstring root, const std::vector<std::wstring_view>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) root += L'\\';
        root += parts[i];
    }
    return root;
}

}  // namespace

std::wstring extended_length_path(std::wstring_view path) {
    // Already extended ("\\?\"), or a device ("\\.\"): as it stands.
    if (path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
        is_separator(path[3]))
        return std::wstring(path);
    // A drive: "C:\..."
    if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == L':' && is_separator(path[2])) {
        // "C:/a/../b" becomes "\\?\C:\b", and "C:\" alone becomes "\\?\C:\".
        std::wstring root = L"\\\\?\\";
        root += path.substr(0, 2);
        root += L'\\';
        return join(root, components(path.substr(3)));
    }
    // A share: "\\server\share\..."; server and share stay whatever follows.
    if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2])) {
        std::size_t server_end = 2;
        while (server_end < path.size() && !is_separator(path[server_end])) ++server_end;
        std::wstring_view server = path.substr(2, server_end - 2);
        std::size_t share_start = server_end;
        while (share_start < path.size() && is_separator(path[share_start])) ++share_start;
        std::size_t share_end = share_start;
        while (share_end < path.size() && !is_separator(path[share_end])) ++share_end;
        std::wstring_view share = path.substr(share_start, share_end - share_start);
        // Without a real server and share there is no root to build on, so "\\server" comes back
        // unchanged, without the prefix. Callers have to expect that.
        if (server.empty() || share.empty() || server == L"." || server == L".." || share == L"." || share == L"..")
            return std::wstring(path);
        std::wstring root = L"\\\\?\\UNC\\";
        root += server;
        root += L'\\';
        root += share;
        std::vector<std::wstring_view> below = components(path.substr(share_end));
        // With nothing below the share, the result has no trailing backslash: "\\server\share\"
        // gives "\\?\UNC\server\share".
        return below.empty() ? root : join(root + L'\\', below);
    }
    // Relative, or relative to the current drive ("\x", "C:x").
    return std::wstring(path);
}

WindowsPathForm windows_path_form(std::wstring_view path) {
    const bool two_separators = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
    // Extended and device paths begin with two separators too, so both must be ruled out before
    // the test for a share.
    if (two_separators && path.size() >= 4 && path[2] == L'?' && is_separator(path[3]))
        return WindowsPathForm::extended;
    if (two_separators && path.size() >= 4 && path[2] == L'.' && is_separator(path[3]))
        return WindowsPathForm::device;
    if (two_separators) return WindowsPathForm::unc;
    if (!path.empty() && is_separator(path[0])) return WindowsPathForm::root_relative;
    // The separator after the colon decides: "C:\a" is absolute, while "C:a" and a bare "C:" are
    // relative to the drive's current folder.
    if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == L':')
        return path.size() >= 3 && is_separator(path[2]) ? WindowsPathForm::drive_absolute
                                                         : WindowsPathForm::drive_relative;
    return WindowsPathForm::relative;
}

namespace {

// A base that the system gave in extended-length form, back in the plain
// form whose "." and ".." components extended_length_path resolves.
std::wstring plain(std::wstring base) {
    if (windows_path_form(base) != WindowsPathForm::extended) return base;
    // The first 8 characters are "\\?\UNC\": "\\?\UNC\server\share" becomes "\\server\share".
    // Below, a drive loses only the 4 of "\\?\".
    if (base.size() >= 8 && base.compare(4, 4, L"UNC\\") == 0) return L"\\\\" + base.substr(8);
    return base.substr(4);
}

}  // namespace

std::wstring resolved_extended_path(std::wstring_view path, const PathBase& base) {
    // Otherwise an empty path would count as relative and turn into the current folder.
    if (path.empty()) return std::wstring(path);
    switch (windows_path_form(path)) {
    case WindowsPathForm::extended:
    case WindowsPathForm::device:
        return std::wstring(path);
    case WindowsPathForm::unc:
    case WindowsPathForm::drive_absolute:
        return extended_length_path(path);
    case WindowsPathForm::drive_relative:
        // With "C:\work" as the base of "C:", "C:a" becomes "\\?\C:\work\a". A base that ends in a
        // backslash does no harm: the doubled separator makes an empty component, which is
        // dropped.
        return extended_length_path(plain(base(path.substr(0, 2))) + L'\\' + std::wstring(path.substr(2)));
    case WindowsPathForm::root_relative:
        return extended_length_path(plain(base(L"\\")) + L'\\' + std::wstring(path));
    case WindowsPathForm::relative:
        return extended_length_path(plain(base(L"")) + L'\\' + std::wstring(path));
    }
    return std::wstring(path);
}

std::wstring shown_windows_path(std::wstring_view path, const PathBase& base, const OnDiskName& on_disk) {
    if (path.empty() || windows_path_form(path) == WindowsPathForm::device) return std::wstring(path);
    std::wstring extended = resolved_extended_path(path, base);
    // Still without the prefix when no share or drive could be made out, as for "\\server"; the
    // offsets below would not fit it.
    if (windows_path_form(extended) != WindowsPathForm::extended) return extended;
    // The root ("\\?\C:\", "\\?\UNC\server\share\") and its components.
    std::size_t root_end;
    const bool share = extended.compare(4, 4, L"UNC\\") == 0;
    if (share) {
        // Starts after "\\?\UNC\" and passes two backslashes, those after server and share: 18 for
        // "\\?\UNC\srv\share\a". With nothing below the share it stops at the end of the text.
        root_end = 8;
        for (int separators = 0; root_end < extended.size() && separators < 2; ++root_end)
            if (extended[root_end] == L'\\') ++separators;
    } else {
        // "\\?\C:\" has 7 characters.
        root_end = std::min<std::size_t>(7, extended.size());
    }
    std::wstring root = extended.substr(0, root_end);
    // A path given in extended form arrives here untouched, so this is where its "." and ".." are
    // resolved.
    std::vector<std::wstring_view> parts = components(std::wstring_view(extended).substr(root_end));
    std::vector<std::wstring> named(parts.begin(), parts.end());
    std::wstring so_far = root;
    for (std::size_t i = 0; i < named.size(); ++i) {
        // The lookup path grows with the names as given, not as found. The root already ends in a
        // backslash when components follow, hence none before the first.
        so_far += (i > 0 ? L"\\" : L"") + named[i];
        std::optional<std::wstring> found = on_disk ? on_disk(so_far) : std::nullopt;
        // Below a name that is not found nothing can be looked up, so the rest stays as typed; so
        // does everything when `on_disk` is empty.
        if (!found) break;
        // The same name in another case only: never another name (an 8.3
        // short name, say) for it.
        if (found->size() != named[i].size()) break;
        named[i] = *found;
    }
    std::wstring shown = share ? L"\\\\" + root.substr(8) : root.substr(4);
    if (!share && shown.size() >= 2 && shown[1] == L':' && shown[0] >= L'a' && shown[0] <= L'z')
        shown[0] = wchar_t(shown[0] - L'a' + L'A');
    std::vector<std::wstring_view> views(named.begin(), named.end());
    shown = join(shown, views);
    // "C:\" keeps its backslash; "\\server\share\" loses it.
    if (share && !shown.empty() && shown.back() == L'\\') shown.pop_back();
    return shown;
}

}  // namespace sfe::platform
