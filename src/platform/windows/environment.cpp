#ifdef _WIN32

#include "platform/environment.hpp"

#include "platform/windows/wide_text.hpp"

#include <windows.h>

namespace sfe::platform {

std::optional<std::string> environment_variable(const char* name) {
    std::wstring wname = to_wide(name);
    // A variable set to nothing also gives 0; only the error code tells it
    // from an unset one, and a successful call leaves the code as it was.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(n);
    return from_wide(value);
}

}  // namespace sfe::platform

#endif
