// "Savefile Extractor.exe": the window for people who double-click. One
// window a session: a second start brings the first to the front.
#include "games/packages_root.hpp"
#include "platform/environment.hpp"
#include "window/win32/main_window.hpp"
#include "window/win32/resource.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <string>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    HANDLE single = CreateMutexW(nullptr, TRUE, L"Local\\savefile-extractor-window");
    if (single && GetLastError() == ERROR_ALREADY_EXISTS) {
        wchar_t title[128] = L"Savefile Extractor";
        LoadStringW(instance, IDS_TITLE, title, 128);
        if (HWND first = FindWindowW(L"#32770", title)) {
            if (IsIconic(first)) ShowWindow(first, SW_RESTORE);
            SetForegroundWindow(first);
        }
        CloseHandle(single);
        return 0;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The folder picker is a COM object of the shell, used on this thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::optional<std::filesystem::path> root;
    if (sfe::platform::environment_variable("LOCALAPPDATA")) root = sfe::packages_root();
    const int status = sfe::window::run_main_window(instance, root, sfe::packages_root());
    CoUninitialize();
    if (single) CloseHandle(single);
    return status;
}
