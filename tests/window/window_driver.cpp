// Drives "Savefile Extractor.exe" as a person would, through the Windows
// API only: starts it on a store written here (in the Local AppData it is
// given), reads the rows of its lists out of its process, backs up, cancels
// a large backup, checks the backups (a damaged copy among them), recovers
// Hades's lost saves, restores its backup and moves
// Hades into a folder and undoes it, and takes screenshots at 96 and 144
// DPI. Runs under Wine
// on a virtual display (tests/window/window_test.sh).
//
//   window-driver test WINDOW_EXE WORK_DIR
//       the whole test; WORK_DIR\window-96.bmp and window-144.bmp
//   window-driver picture WINDOW_EXE LOCAL_APP_DATA OUT.bmp
//       only a screenshot of the window on the stores there (the README's)
#include "support/store_builder.hpp"
#include "window/win32/resource.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

int failures = 0;

void fail(const std::string& what) {
    std::printf("FAIL: %s\n", what.c_str());
    std::fflush(stdout);
    ++failures;
}

std::string narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 128 ? char(c) : '?';
    return s;
}

bool wait_for(const std::function<bool()>& done, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 50) {
        if (done()) return true;
        Sleep(50);
    }
    return done();
}

struct Window {
    PROCESS_INFORMATION process{};
    HWND dialog = nullptr;

    HWND item(int id) const { return GetDlgItem(dialog, id); }

    // A list view's text, read through a buffer in the window's process.
    std::wstring cell(int list, int row, int column) const {
        struct Remote {
            LVITEMW item;
            wchar_t text[1024];
        };
        auto* remote = static_cast<Remote*>(
            VirtualAllocEx(process.hProcess, nullptr, sizeof(Remote), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (!remote) return L"";
        Remote local{};
        local.item.iSubItem = column;
        local.item.cchTextMax = 1024;
        local.item.pszText = remote->text;
        WriteProcessMemory(process.hProcess, remote, &local, sizeof local, nullptr);
        SendMessageW(item(list), LVM_GETITEMTEXTW, WPARAM(row), LPARAM(remote));
        ReadProcessMemory(process.hProcess, remote, &local, sizeof local, nullptr);
        VirtualFreeEx(process.hProcess, remote, 0, MEM_RELEASE);
        local.text[1023] = 0;
        return local.text;
    }

    int rows(int list) const { return int(SendMessageW(item(list), LVM_GETITEMCOUNT, 0, 0)); }

    void select(int list, int row) const {
        auto* remote = static_cast<LVITEMW*>(
            VirtualAllocEx(process.hProcess, nullptr, sizeof(LVITEMW), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        LVITEMW local{};
        local.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        local.state = LVIS_SELECTED | LVIS_FOCUSED;
        WriteProcessMemory(process.hProcess, remote, &local, sizeof local, nullptr);
        SendMessageW(item(list), LVM_SETITEMSTATE, WPARAM(row), LPARAM(remote));
        VirtualFreeEx(process.hProcess, remote, 0, MEM_RELEASE);
    }

    std::wstring text(int id) const {
        wchar_t buffer[8192] = {};
        SendMessageW(item(id), WM_GETTEXT, std::size(buffer), LPARAM(buffer));
        return buffer;
    }

    bool enabled(int id) const { return IsWindowEnabled(item(id)); }
    void click(int id) const { SendMessageW(item(id), BM_CLICK, 0, 0); }
    bool idle() const { return enabled(IDC_REFRESH); }
};

BOOL CALLBACK find_dialog(HWND window, LPARAM param) {
    auto* w = reinterpret_cast<Window*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (pid == w->process.dwProcessId && std::wstring(cls) == L"#32770" && IsWindowVisible(window)) {
        w->dialog = window;
        return FALSE;
    }
    return TRUE;
}

bool start(Window& w, const fs::path& exe) {
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &w.process)) {
        fail("cannot start " + narrow(exe.wstring()));
        return false;
    }
    if (!wait_for([&] { EnumWindows(find_dialog, LPARAM(&w)); return w.dialog != nullptr; }, 30000)) {
        fail("the window did not appear within 30 s");
        return false;
    }
    // The first reading of the stores, in the background.
    if (!wait_for([&] { return w.idle(); }, 30000)) fail("the stores were not read within 30 s");
    return true;
}

void close(Window& w) {
    PostMessageW(w.dialog, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(w.process.hProcess, 15000) != WAIT_OBJECT_0) {
        fail("the window did not close within 15 s");
        TerminateProcess(w.process.hProcess, 1);
    }
    DWORD status = 0;
    GetExitCodeProcess(w.process.hProcess, &status);
    if (status != 0) fail("the window ended with status " + std::to_string(status));
    CloseHandle(w.process.hProcess);
    CloseHandle(w.process.hThread);
}

// The window as it is on the screen, as a 24-bit BMP.
void screenshot(const Window& w, const fs::path& out) {
    SetForegroundWindow(w.dialog);
    RedrawWindow(w.dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(700);
    RECT r;
    GetWindowRect(w.dialog, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    const DWORD row = DWORD((width * 3 + 3) & ~3), size = row * DWORD(height);
    BITMAPFILEHEADER file{0x4D42, DWORD(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + size), 0, 0,
                          DWORD(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))};
    std::ofstream bmp(out, std::ios::binary);
    bmp.write(reinterpret_cast<const char*>(&file), sizeof file);
    bmp.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    bmp.write(static_cast<const char*>(bits), size);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!bmp) fail("cannot write " + narrow(out.wstring()));
}

// Without a window manager on the virtual display, Wine draws the title
// bar and frame itself, so that they are in the screenshots.
void draw_frames() {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Managed", REG_SZ, L"N", 4);
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Decorated", REG_SZ, L"N", 4);
}

void set_dpi(DWORD dpi) {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
}

std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        // The export's lock of the folder stays, as after a command line's run.
        if (e.path().filename() != ".savefile-store.lock") names.push_back(narrow(e.path().filename().wstring()));
    return names;
}

int row_of(const Window& w, const std::wstring& game) {
    for (int r = 0; r < w.rows(IDC_GAMES); ++r)
        if (w.cell(IDC_GAMES, r, 0) == game) return r;
    return -1;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The window's "Move to the Steam version" dialog: a second dialog of its
// process, owned by the main one.
struct FindOwned {
    HWND owner;
    HWND found = nullptr;
};

BOOL CALLBACK find_owned(HWND window, LPARAM param) {
    auto* f = reinterpret_cast<FindOwned*>(param);
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (window != f->owner && GetWindow(window, GW_OWNER) == f->owner && std::wstring(cls) == L"#32770" &&
        IsWindowVisible(window)) {
        f->found = window;
        return FALSE;
    }
    return TRUE;
}

// Moves Hades into a folder picked with "Another folder…" (the test's
// picker names it), checks the files there, presses Undo and checks the
// folder is as it was. The Steam version's own folder for Hades is under
// Documents, which Wine links to the host's home: the test makes no folder
// there, and the plan says to start the Steam version once.
// With IDC_RESTORE, the same from "Restore from a backup…" with the backup
// archive the test's picker names (place --from): the same page and flow.
void move_test(const fs::path& exe, const fs::path& work, const fs::path& steam_folder, int button = IDC_MOVE) {
    Window w;
    if (!start(w, exe)) return;
    const int hades = row_of(w, L"Hades");
    w.select(IDC_GAMES, hades);
    const std::string shots = button == IDC_MOVE ? "" : "restore-";
    if (!w.enabled(button)) fail("the button that opens the Move page is not enabled for Hades");
    // Posted: the page is a modal dialog, whose loop runs inside the click.
    PostMessageW(w.item(button), BM_CLICK, 0, 0);
    FindOwned f{w.dialog};
    if (!wait_for([&] { EnumWindows(find_owned, LPARAM(&f)); return f.found != nullptr; }, 15000)) {
        fail("the Move page did not open");
        close(w);
        return;
    }
    Window page{w.process, f.found};
    wchar_t caption[128] = {};
    GetWindowTextW(page.dialog, caption, 128);
    if (std::wstring(caption) != (button == IDC_MOVE ? L"Move to the Steam version" : L"Restore from a backup"))
        fail("the page is called \"" + narrow(caption) + "\"");
    if (!wait_for([&] { return page.enabled(IDC_MOVE_AGAIN) || page.enabled(IDC_MOVE_GO); }, 30000))
        fail("the plan was not made within 30 s");
    std::printf("the Move page says:\n%s\n", narrow(page.text(IDC_MOVE_TEXT)).c_str());
    if (page.enabled(IDC_MOVE_GO)) fail("Move is enabled with no Steam folder for Hades");
    if (page.text(IDC_MOVE_TEXT).find(L"Start the Steam version of the game once") == std::wstring::npos)
        fail("the Move page does not say to start the Steam version once");
    screenshot(page, work / (shots + "move-96.bmp"));
    page.click(IDC_MOVE_OTHER);
    if (!wait_for([&] { return page.enabled(IDC_MOVE_GO); }, 30000)) {
        fail("Move is not enabled for the folder picked: " + narrow(page.text(IDC_MOVE_TEXT)));
    } else {
        std::printf("the plan:\n%s\n", narrow(page.text(IDC_MOVE_TEXT)).c_str());
        page.click(IDC_MOVE_GO);
        if (!wait_for([&] { return page.enabled(IDC_MOVE_UNDO); }, 30000))
            fail("the move did not end with Undo: " + narrow(page.text(IDC_MOVE_TEXT)));
        std::printf("after the move:\n%s\n", narrow(page.text(IDC_MOVE_TEXT)).c_str());
        screenshot(page, work / (shots + "moved-96.bmp"));
        if (read_all(steam_folder / "Profile1.sav") != std::string(40000, 'h'))
            fail("Profile1.sav does not hold the save after the move");
        if (page.text(IDC_MOVE_TEXT).find(L"kept in the backup") == std::wstring::npos)
            fail("the page does not say where the backup is");
        page.click(IDC_MOVE_UNDO);
        if (!wait_for([&] { return page.text(IDCANCEL) == L"Close" && !page.enabled(IDC_MOVE_UNDO); }, 30000))
            fail("the undo did not end: " + narrow(page.text(IDC_MOVE_TEXT)));
        std::printf("after Undo:\n%s\n", narrow(page.text(IDC_MOVE_TEXT)).c_str());
    }
    if (read_all(steam_folder / "Profile1.sav") != "old" || read_all(steam_folder / "mine.txt") != "mine" ||
        files_in(steam_folder).size() != 2)
        fail("the Steam folder is not as it was after Undo");
    page.click(IDCANCEL);
    if (!wait_for([&] { return !IsWindow(page.dialog); }, 10000)) fail("the Move page did not close");
    close(w);
}

// "Check backups…" on the backup folder (the test's picker names it), with
// a copy of the archive just written whose save lost a byte beside it: the
// page shows each archive with its state in words. The copy is removed
// after, so that the folder holds the backup alone again.
void check_test(const Window& w, const fs::path& work, const fs::path& backups) {
    fs::path archive;
    for (const auto& e : fs::directory_iterator(backups))
        if (e.path().extension() == L".zip") archive = e.path();
    std::string bytes = read_all(archive);
    const std::size_t at = bytes.find(std::string(1000, 'h'));
    if (archive.empty() || at == std::string::npos) {
        fail("no archive of Hades to check in the backup folder");
        return;
    }
    bytes[at + 500] = 'x';
    const fs::path damaged = backups / "damaged copy.zip";
    std::ofstream(damaged, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    if (!w.enabled(IDC_CHECK)) fail("Check backups is not enabled");
    // Posted: the page is a modal dialog, whose loop runs inside the click.
    PostMessageW(w.item(IDC_CHECK), BM_CLICK, 0, 0);
    FindOwned f{w.dialog};
    if (!wait_for([&] { EnumWindows(find_owned, LPARAM(&f)); return f.found != nullptr; }, 15000)) {
        fail("the Check backups page did not open");
        fs::remove(damaged);
        return;
    }
    Window page{w.process, f.found};
    if (!wait_for([&] { return page.text(IDCANCEL) == L"Close"; }, 30000)) fail("the check did not end within 30 s");
    std::printf("the Check backups page says:\n");
    for (int r = 0; r < page.rows(IDC_CHECK_LIST); ++r)
        std::printf("  %s | %s\n", narrow(page.cell(IDC_CHECK_LIST, r, 0)).c_str(),
                    narrow(page.cell(IDC_CHECK_LIST, r, 1)).c_str());
    std::printf("  %s\n", narrow(page.text(IDC_CHECK_SUMMARY)).c_str());
    if (page.rows(IDC_CHECK_LIST) != 2) {
        fail("the Check backups page lists " + std::to_string(page.rows(IDC_CHECK_LIST)) + " archives, not 2");
    } else {
        if (page.cell(IDC_CHECK_LIST, 0, 0) != L"damaged copy.zip" ||
            page.cell(IDC_CHECK_LIST, 0, 1).rfind(L"Damaged: 1 problem: Profile1.sav: ", 0) != 0)
            fail("the damaged copy is not shown damaged, in words");
        if (page.cell(IDC_CHECK_LIST, 1, 0) != archive.filename().wstring() ||
            page.cell(IDC_CHECK_LIST, 1, 1) != L"Good: 1 file")
            fail("the backup is not shown good");
        if (page.text(IDC_CHECK_SUMMARY).find(L"1 archive of 2") == std::wstring::npos)
            fail("the summary does not count the damaged archive");
        // The damaged one is selected, its state in full under the list.
        if (page.text(IDC_CHECK_SUMMARY).find(L"damaged copy.zip: Damaged: 1 problem: Profile1.sav: ") ==
            std::wstring::npos)
            fail("the damaged archive's state is not shown in full under the list");
    }
    screenshot(page, work / "check-96.bmp");
    page.click(IDCANCEL);
    if (!wait_for([&] { return !IsWindow(page.dialog); }, 10000)) fail("the Check backups page did not close");
    fs::remove(damaged);
}

// "Recover lost saves…" of Hades into the backup folder: the file its
// store's index no longer names, in an archive named as salvage names it
// (removed after, so that the folder holds the backup alone again).
void recover_test(const Window& w, const fs::path& backups, int hades) {
    const std::vector<std::string> before = files_in(backups);
    w.select(IDC_GAMES, hades);
    if (!w.enabled(IDC_RECOVER)) fail("Recover lost saves is not enabled for Hades");
    w.click(IDC_RECOVER);
    if (!wait_for([&] { return w.idle(); }, 30000)) fail("the recovery did not end within 30 s");
    std::printf("after Recover lost saves:\n%s\n", narrow(w.text(IDC_REPORT)).c_str());
    if (w.text(IDC_REPORT).find(L"Lost saves recovered into") == std::wstring::npos)
        fail("the report does not say the lost saves were recovered");
    int recovered = 0;
    for (const std::string& name : files_in(backups))
        if (name.find("_salvage_") != std::string::npos) {
            ++recovered;
            fs::remove(backups / name);
        }
    if (recovered != 1) fail("the recovery wrote " + std::to_string(recovered) + " archives, not 1");
    if (files_in(backups) != before) fail("the recovery changed other files of the folder");
}

int whole_test(const fs::path& exe, const fs::path& work) {
    const fs::path local = work / "Local", backups = work / "Backups";
    fs::remove_all(work);
    fs::create_directories(backups);
    std::ofstream(backups / "mine.txt") << "a person's file";
    {
        sfe::test::StoreWriter store(local / "Packages");
        auto& player = store.game("Hades").user("E0000A1B2C3D4E5F_00000000000000000000000065D3A4F8");
        player.container("Profile1")
            .file("Profile1.sav", std::string(40000, 'h'), 1709647629)
            .unlisted_file("a save a failed sync hid");
        store.identity(R"({"XboxUserId": 16140912176318467679, "Gamertag": "Player One"})");
        // Large enough that Cancel comes while it is written.
        store.package("Big.Game_1").user("1A_2B").container("Big").file("Data", std::string(96 << 20, 'b'));
        store.write();
    }
    SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str());
    SetEnvironmentVariableW(L"SFE_WINDOW_PICK_FOLDER", backups.c_str());
    set_dpi(96);
    draw_frames();

    Window w;
    if (!start(w, exe)) return 1;
    std::printf("rows at 96 DPI:\n");
    for (int r = 0; r < w.rows(IDC_GAMES); ++r) {
        std::wstring line;
        for (int c = 0; c < 6; ++c) line += w.cell(IDC_GAMES, r, c) + L" | ";
        std::printf("  %s\n", narrow(line).c_str());
    }
    const int hades = row_of(w, L"Hades"), big = row_of(w, L"Big.Game_1");
    if (hades < 0 || big < 0) {
        fail("the games list has no row of Hades or Big.Game_1");
        close(w);
        return 1;
    }
    const std::vector<std::wstring> want = {L"Hades", L"Player One", L"1", L"39.1 KB", L"2024-03-05 14:07 UTC", L"OK"};
    for (int c = 0; c < 6; ++c)
        if (w.cell(IDC_GAMES, hades, c) != want[std::size_t(c)])
            fail("Hades's column " + std::to_string(c) + " shows \"" + narrow(w.cell(IDC_GAMES, hades, c)) + "\", not \"" +
                 narrow(want[std::size_t(c)]) + "\"");
    screenshot(w, work / "window-96.bmp");
    RECT at96;
    GetClientRect(w.dialog, &at96);

    // Back up Hades: the archive export would write, and "Open folder".
    w.select(IDC_GAMES, hades);
    if (w.rows(IDC_SAVES) != 1) fail("the saves list of Hades has " + std::to_string(w.rows(IDC_SAVES)) + " rows");
    w.click(IDC_BACKUP);
    if (!wait_for([&] { return w.idle(); }, 30000)) fail("the backup of Hades did not end within 30 s");
    if (w.text(IDC_REPORT).find(L"Backed up into") == std::wstring::npos)
        fail("the report says: " + narrow(w.text(IDC_REPORT)));
    if (!w.enabled(IDC_OPEN_FOLDER)) fail("Open folder is not enabled after the backup");
    std::vector<std::string> after_backup = files_in(backups);
    std::printf("backup folder: ");
    for (const std::string& f : after_backup) std::printf("%s  ", f.c_str());
    std::printf("\n");
    if (after_backup.size() != 2) fail("the backup folder holds " + std::to_string(after_backup.size()) + " files, not 2");

    // Cancel a large backup: the folder is as it was.
    w.select(IDC_GAMES, big);
    w.click(IDC_BACKUP);
    if (!w.enabled(IDCANCEL)) fail("Cancel is not enabled during a backup");
    w.click(IDCANCEL);
    if (!wait_for([&] { return w.idle(); }, 30000)) fail("the cancelled backup did not end within 30 s");
    if (w.text(IDC_REPORT).find(L"Cancelled") == std::wstring::npos)
        fail("after Cancel the report says: " + narrow(w.text(IDC_REPORT)));
    if (files_in(backups) != after_backup) fail("the cancelled backup changed the backup folder");
    check_test(w, work, backups);
    recover_test(w, backups, hades);
    close(w);

    // 144 DPI: the same window, larger.
    set_dpi(144);
    Window big_window;
    if (start(big_window, exe)) {
        screenshot(big_window, work / "window-144.bmp");
        RECT at144;
        GetClientRect(big_window.dialog, &at144);
        std::printf("client area: %ldx%ld at 96 DPI, %ldx%ld at 144 DPI\n", at96.right, at96.bottom, at144.right,
                    at144.bottom);
        if (at144.right * 10 < at96.right * 13) fail("the window does not grow with the scale");
        close(big_window);
    }
    set_dpi(96);

    // Move to the Steam version, into a folder picked, and Undo.
    const fs::path steam_folder = work / "Steam saves" / "Hades";
    fs::create_directories(steam_folder);
    std::ofstream(steam_folder / "Profile1.sav", std::ios::binary) << "old";
    std::ofstream(steam_folder / "mine.txt", std::ios::binary) << "mine";
    SetEnvironmentVariableW(L"SFE_WINDOW_PICK_FOLDER", steam_folder.c_str());
    move_test(exe, work, steam_folder);
    // Restore from a backup: the archive backed up above, into the same folder.
    for (const auto& e : fs::directory_iterator(backups))
        if (e.path().extension() == L".zip") SetEnvironmentVariableW(L"SFE_WINDOW_PICK_FILE", e.path().c_str());
    move_test(exe, work, steam_folder, IDC_RESTORE);

    std::printf("%s\n", failures ? "window test FAILED" : "window test passed");
    return failures ? 1 : 0;
}

int picture(const fs::path& exe, const fs::path& local, const fs::path& out) {
    SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str());
    set_dpi(96);
    draw_frames();
    Window w;
    if (!start(w, exe)) return 1;
    screenshot(w, out);
    close(w);
    return failures ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == L"test") return whole_test(args[1], args[2]);
    if (args.size() == 4 && args[0] == L"picture") return picture(args[1], args[2], args[3]);
    std::fprintf(stderr, "usage: window-driver test WINDOW_EXE WORK_DIR | picture WINDOW_EXE LOCAL_APP_DATA OUT.bmp\n");
    return 2;
}
