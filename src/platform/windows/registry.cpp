#ifdef _WIN32

#include "platform/registry.hpp"

#include "platform/windows/wide_text.hpp"

#include <windows.h>

#include <vector>

namespace sfe::platform {

std::optional<std::string> registry_text(RegistryRoot root, std::string_view key, std::string_view name) {
    HKEY base = root == RegistryRoot::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(base, to_wide(key).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring wname = to_wide(name);
    std::optional<std::string> out;
    // A path, never more than a few hundred characters: anything past 64 KiB
    // is no value of Steam's.
    std::vector<wchar_t> buffer(1024);
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        DWORD bytes = DWORD(buffer.size() * sizeof(wchar_t));
        LONG status = RegQueryValueExW(opened, wname.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer.data()), &bytes);
        if (status == ERROR_MORE_DATA && bytes <= 65536) {
            buffer.resize(bytes / sizeof(wchar_t) + 2);
            continue;
        }
        if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
            // The stored text may or may not end with its NUL.
            std::wstring_view text(buffer.data(), bytes / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
            out = from_wide(text);
        }
        break;
    }
    RegCloseKey(opened);
    return out;
}

}  // namespace sfe::platform

#endif
