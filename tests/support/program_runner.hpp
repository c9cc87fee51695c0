// Runs the built program as a user would: its own process, with a given
// environment, working directory and standard input, capturing standard
// output, standard error and the exit status. The same tests run the Linux
// binary directly and the Windows .exe under Wine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfe::test {

// Which of the project's programs a run starts.
enum class Program {
    extractor,  // savefile-extractor: the dialogue, no arguments
    store,      // savefile-store: subcommands and options
};

struct RunOptions {
    // LOCALAPPDATA for the program; unset when empty.
    std::optional<std::filesystem::path> localappdata;
    std::filesystem::path cwd;     // working directory
    std::filesystem::path tmpdir;  // the system's temporary location
    std::string input;             // standard input, then its end
    std::string tz = "UTC";
    bool close_input = false;      // no standard input at all
    int timeout_seconds = 120;
    Program program = Program::extractor;
    std::vector<std::string> args;  // after the program name
    std::vector<std::string> environment;  // more variables for the child, as NAME=VALUE
    // Runs the child as user and group `nobody` (65534) when the tests run
    // as root, who reads every file whatever its permissions: for cases where
    // the program must meet a file or folder it may not read. As any other
    // user the child runs as that user (no one to drop to), so such a test
    // should skip itself unless geteuid() is 0.
    // The caller makes what the child needs reachable by `nobody`: a scratch
    // folder is its owner's alone (mode 0700), so add read and execute for
    // others on it and on every folder down to the store, `cwd` and
    // `tmpdir`, and write for others on `cwd` and `tmpdir` where the program
    // is to write there. A working folder that nobody cannot enter ends the
    // child with status 126 and a message on its standard error, before the
    // program starts. Native programs only: Wine refuses a prefix that
    // another user owns.
    bool unprivileged = false;
};

struct RunResult {
    std::string out;  // line ends as "\n"
    std::string err;
    int status = -1;  // exit status; 128 + signal when killed by a signal
};

// How the program under test is started: the Linux binary, or the .exe
// under Wine (SFE_WINE_PROGRAM names savefile-extractor.exe; the other
// programs' .exe files lie beside it).
struct ProgramUnderTest {
    std::filesystem::path program;
    bool wine = false;
    std::filesystem::path wine_run;  // scripts/wine-run

    // savefile-extractor.
    static const ProgramUnderTest& current();
    static const ProgramUnderTest& of(Program program);
};

RunResult run_program(const RunOptions& options);

// A program started in the background, for tests that signal it while it
// runs. Its output goes to files; its standard input is a pipe held open
// until `close_input` (or the destructor).
class RunningProgram {
public:
    RunningProgram(const RunOptions& options, const std::filesystem::path& out_file,
                   const std::filesystem::path& err_file);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    int pid() const { return pid_; }
    void close_input();
    // Waits up to `seconds` for the exit status; nothing when it still runs.
    std::optional<int> wait(double seconds);

private:
    int pid_ = -1;
    int input_ = -1;
    bool reaped_ = false;
};

}  // namespace sfe::test
