#include "games/packages_root.hpp"

#include "text.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace sfe {

std::filesystem::path packages_root_for(const std::optional<std::string>& localappdata) {
    if (!localappdata) {
        // An unset variable is left unexpanded, as Windows does with
        // "%LOCALAPPDATA%\Packages": one relative folder name.
#ifdef _WIN32
        return std::filesystem::path(L"%LOCALAPPDATA%\\Packages");
#else
        return std::filesystem::path("%LOCALAPPDATA%\\Packages");
#endif
    }
    // The value followed by a separator and "Packages"; a value that already
    // ends in a separator gives the same root. An empty value gives the folder
    // at the root of the current drive.
    std::string value = *localappdata;
#ifdef _WIN32
    while (!value.empty() && (value.back() == '\\' || value.back() == '/')) value.pop_back();
    return path_from_utf8(value + "\\Packages");
#else
    while (!value.empty() && value.back() == '/') value.pop_back();
    return path_from_utf8(value + "/Packages");
#endif
}

std::optional<std::string> environment_variable(const char* name) {
#ifdef _WIN32
    std::wstring wname = path_from_utf8(name).wstring();
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(n);
    return from_u8(std::filesystem::path(value).u8string());
#else
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
#endif
}

const std::filesystem::path& packages_root() {
    static const std::filesystem::path root = packages_root_for(environment_variable("LOCALAPPDATA"));
    return root;
}

}  // namespace sfe
