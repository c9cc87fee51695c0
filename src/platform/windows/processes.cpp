/*
 * Tells whether a process with a given executable name is running, by walking a snapshot of the
 * process list up to the first match.
 */
#ifdef _WIN32

#include "platform/processes.hpp"

#include "platform/windows/wide_text.hpp"

#include <windows.h>
#include <tlhelp32.h>

namespace sfe::platform {

bool process_running(std::string_view name) {
    std::wstring wanted = to_wide(name);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W process;
    // Process32FirstW fails unless the size is filled in beforehand.
    process.dwSize = sizeof process;
    bool found = false;
    // The comparison ignores case: "Game.EXE" matches "game.exe".
    for (BOOL more = Process32FirstW(snapshot, &process); more && !found; more = Process32NextW(snapshot, &process))
        found = CompareStringOrdinal(process.szExeFile, -1, wanted.c_str(), int(wanted.size()), TRUE) == CSTR_EQUAL;
    CloseHandle(snapshot);
    return found;
}

}  // namespace sfe::platform

#endif
