// What the search for Steam asks of the system: whether a Steam client runs
// and, on Windows, the registry and the known folders.
#include "errors.hpp"
#include "platform/environment.hpp"
#include "platform/processes.hpp"
#include "steam/libraries.hpp"
#include "steam/save_folders.hpp"
#include "steam/steam_folder.hpp"
#include "support/scratch_dir.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifdef _WIN32
#include "platform/windows/wide_text.hpp"

#include <windows.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace sfe::steam {
namespace {

namespace fs = std::filesystem;

// Waits up to five seconds for `check` to hold (a process just started
// takes a moment to carry its name).
template <class F>
bool soon(F check) {
    for (int i = 0; i < 100; ++i) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return check();
}

// A process running the program at `path` until it is ended.
class RunningCopy {
public:
#ifdef _WIN32
    explicit RunningCopy(const fs::path& path) {
        STARTUPINFOW start{};
        start.cb = sizeof start;
        std::wstring command = L"\"" + path.native() + L"\"";
        if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                            &process_))
            throw std::runtime_error("cannot start " + path.string());
        CloseHandle(process_.hThread);
    }
    void end() {
        if (!process_.hProcess) return;
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, INFINITE);
        CloseHandle(process_.hProcess);
        process_.hProcess = nullptr;
    }

private:
    PROCESS_INFORMATION process_{};
#else
    explicit RunningCopy(const fs::path& path) {
        std::string program = path.string();
        char seconds[] = "60";
        char* argv[] = {program.data(), seconds, nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start " + program);
    }
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
#endif

public:
    ~RunningCopy() { end(); }
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;
};

#ifdef _WIN32
const fs::path idle_program = SFE_IDLE_PROGRAM;
const std::string steam_name = "steam.exe";
std::string own_name() { return "SFE" + std::to_string(GetCurrentProcessId()) + ".exe"; }
std::string other_case(std::string s) {
    for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return s;
}
#else
const fs::path idle_program = "/bin/sleep";
const std::string steam_name = "steam";
std::string own_name() { return "sfe" + std::to_string(::getpid()); }
std::string other_case(const std::string& s) { return s; }
#endif

TEST(SteamRunning, AProcessOfSteamsNameIsSeenWhileItRuns) {
    test::ScratchDir scratch;
    fs::copy_file(idle_program, scratch / steam_name);
    // A name no other test uses, so that its end can be seen too while other
    // programs of Steam's name may come and go.
    std::string own = own_name();
    fs::copy_file(idle_program, scratch / own);
    {
        RunningCopy steam(scratch / steam_name);
        RunningCopy mine(scratch / own);
        EXPECT_TRUE(soon([] { return steam_is_running(); }));
        EXPECT_TRUE(soon([&] { return platform::process_running(own); }));
        // Compared whole, and on Windows in any case.
        EXPECT_TRUE(platform::process_running(other_case(own)));
        EXPECT_FALSE(platform::process_running(own.substr(0, own.size() - 1)));
        EXPECT_FALSE(platform::process_running(own + "x"));
        mine.end();
        EXPECT_TRUE(soon([&] { return !platform::process_running(own); }));
    }
}

#ifdef _WIN32

// Runs reg.exe of the prefix (as `wine reg` does) and fails the test if it fails.
// Under a busy Wine, cmd now and then cannot start reg.exe at all and says
// so with its status 9009 ("not recognised"): that is tried again, a
// failure of reg itself is not.
void reg(const std::string& arguments) {
    std::wstring command = platform::to_wide("reg " + arguments + " >NUL 2>&1");
    constexpr int not_started = 9009;
    int status = _wsystem(command.c_str());
    for (int tries = 1; status == not_started && tries < 5; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        status = _wsystem(command.c_str());
    }
    ASSERT_EQ(status, 0) << "reg " << arguments;
}

std::string forward_slashes(const fs::path& path) {
    std::string text = path_text(path);
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

TEST(SteamOnWindows, SteamsFolderFromTheRegistryThenProgramFiles) {
    test::ScratchDir scratch;
    const fs::path a = scratch / "Steam A", b = scratch / "Steam B", pf = scratch / "Program Files (x86)";
    for (const fs::path& f : {a, b, pf / "Steam"}) fs::create_directories(f);
    const char* hkcu = "\"HKCU\\Software\\Valve\\Steam\"";
    const char* hklm = "\"HKLM\\SOFTWARE\\Wow6432Node\\Valve\\Steam\"";
    auto steam_folder = [] {
        std::vector<fs::path> looked_at;
        return find_steam_folder(this_system(), std::nullopt, looked_at);
    };
    // Whatever happens, the prefix's registry and this process's
    // environment are left as they were (reg.exe is slow under Wine: the
    // keys are removed here only when the test stopped before it did).
    struct Restore {
        std::optional<std::string> program_files = platform::environment_variable("ProgramFiles(x86)");
        bool keys_left = true;
        ~Restore() {
            if (keys_left)
                _wsystem(L"reg delete \"HKCU\\Software\\Valve\\Steam\" /f >NUL 2>&1 & "
                         L"reg delete \"HKLM\\SOFTWARE\\Wow6432Node\\Valve\\Steam\" /f >NUL 2>&1");
            SetEnvironmentVariableW(L"ProgramFiles(x86)",
                                    program_files ? platform::to_wide(*program_files).c_str() : nullptr);
        }
    } restore;
    SetEnvironmentVariableW(L"ProgramFiles(x86)", pf.c_str());

    reg(std::string("add ") + hkcu + " /v SteamPath /t REG_SZ /d \"" + forward_slashes(a) + "\" /f >NUL 2>&1 && reg add " +
        hklm + " /v InstallPath /t REG_SZ /d \"" + path_text(b) + "\" /f");
    EXPECT_EQ(this_system().steam_path, forward_slashes(a));
    std::optional<fs::path> found = steam_folder();
    ASSERT_TRUE(found);
    EXPECT_TRUE(same_folder(*found, a));
    EXPECT_EQ(path_text(*found).find('/'), std::string::npos) << path_text(*found);

    reg(std::string("delete ") + hkcu + " /f");
    found = steam_folder();
    ASSERT_TRUE(found);
    EXPECT_TRUE(same_folder(*found, b));

    reg(std::string("delete ") + hklm + " /f");
    restore.keys_left = false;
    found = steam_folder();
    ASSERT_TRUE(found);
    EXPECT_TRUE(same_folder(*found, pf / "Steam"));
}

TEST(SteamOnWindows, ThePrefixsKnownFoldersAreWhereSavesAreLookedFor) {
    SystemFolders system = this_system();
    ASSERT_TRUE(system.windows);
    for (const fs::path& f : {system.documents, system.roaming_app_data, system.local_app_data, system.local_low,
                              system.saved_games}) {
        SCOPED_TRACE(path_text(f));
        EXPECT_TRUE(f.is_absolute());
    }
    for (const fs::path& f : {system.documents, system.roaming_app_data, system.local_app_data})
        EXPECT_TRUE(fs::is_directory(f)) << path_text(f);

    // A game's folder in the prefix's own Documents is found there.
    std::string name = "sfe-steam-test-" + std::to_string(GetCurrentProcessId());
    fs::path folder = system.documents / name / "Saves";
    fs::create_directories(folder);
    std::string form_path = name + "/Saves";
    SteamFolderForm form[] = {{SteamFolderBase::documents, form_path}};
    SteamVersion game{4242, form, {}, "", ""};
    SaveFolderSearch found = find_save_folders(game, {});
    fs::remove_all(system.documents / name);
    ASSERT_EQ(found.candidates.size(), 1u);
    EXPECT_EQ(found.candidates[0].folder, folder);
}

#endif

}  // namespace
}  // namespace sfe::steam
