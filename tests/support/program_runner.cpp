/*
 * Starts the tested programs as child processes, natively or through the wine-run script, and
 * collects their exit status and output. A table built once says which executable to start; from
 * it and the run's options the child builds its environment, arguments and working folder between
 * fork and execve. One path runs a child to its end, feeding its input and draining its outputs
 * under a deadline. The other leaves the child running with its outputs in files, and the caller
 * closes its input, waits for it or destroys the object.
 */
#include "support/program_runner.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <iostream>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sfe::test {

namespace fs = std::filesystem;

const ProgramUnderTest& ProgramUnderTest::current() { return of(Program::extractor); }

// Both statics are filled on the first call, so a later change of SFE_WINE_PROGRAM has no effect.
// The store's entry starts as a copy of the extractor's, so it must come second.
const ProgramUnderTest& ProgramUnderTest::of(Program which) {
    static const ProgramUnderTest extractor = [] {
        ProgramUnderTest p;
        const char* exe = std::getenv("SFE_WINE_PROGRAM");
        // A variable that is set but empty counts as unset and selects the native program.
        p.wine = exe && *exe;
        p.program = p.wine ? exe : SFE_DEFAULT_PROGRAM;
        p.wine_run = fs::path(SFE_SOURCE_DIR) / "scripts" / "wine-run";
        return p;
    }();
    static const ProgramUnderTest store = [] {
        ProgramUnderTest p = extractor;
        p.program = p.wine ? extractor.program.parent_path() / "savefile-store.exe" : fs::path(SFE_STORE_PROGRAM);
        return p;
    }();
    return which == Program::store ? store : extractor;
}

namespace {

// The environment for the child: ours, less the variables the test controls.
std::vector<std::string> child_environment(const RunOptions& o, const ProgramUnderTest& p) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        // The names ending in "=" match one variable each, while "SFE_WIN_" drops a whole family.
        // SFE_WINEPREFIX and SFE_WINE_PROGRAM stay, since an E follows SFE_WIN there.
        for (const char* name : {"LOCALAPPDATA=", "TMPDIR=", "TZ=", "SFE_WIN_", "TEMP=", "TMP=", "XDG_STATE_HOME="})
            if (v.starts_with(name)) v.clear();
        if (!v.empty()) env.push_back(v);
    }
    env.push_back("TZ=" + o.tz);
    if (p.wine) {
        // The prefix that scripts/build-windows made beside the .exe, unless
        // the environment names another.
        if (!std::getenv("SFE_WINEPREFIX") && !std::getenv("SFE_WINEPREFIX_DEFAULT"))
            env.push_back("SFE_WINEPREFIX_DEFAULT=" + (fs::absolute(p.program).parent_path() / ".wineprefix").string());
        // Under Wine a missing folder is passed on as an explicit unset request; natively leaving
        // the variable out is enough.
        if (o.localappdata) env.push_back("SFE_WIN_LOCALAPPDATA=" + o.localappdata->string());
        else env.push_back("SFE_WIN_UNSET_LOCALAPPDATA=1");
        if (!o.tmpdir.empty()) env.push_back("SFE_WIN_TEMP=" + o.tmpdir.string());
    } else {
        if (o.localappdata) env.push_back("LOCALAPPDATA=" + o.localappdata->string());
        if (!o.tmpdir.empty()) env.push_back("TMPDIR=" + o.tmpdir.string());
        // What savefile-store keeps of its placings goes where the test's
        // application data is, as it does on Windows, never into the home
        // folder of whoever runs the tests.
        const bool given = std::any_of(o.environment.begin(), o.environment.end(),
                                       [](const std::string& v) { return v.starts_with("XDG_STATE_HOME="); });
        if (!given && o.localappdata) env.push_back("XDG_STATE_HOME=" + o.localappdata->string());
        else if (!given && !o.tmpdir.empty())
            env.push_back("XDG_STATE_HOME=" + (o.tmpdir.parent_path() / "state").string());
    }
    env.insert(env.end(), o.environment.begin(), o.environment.end());
    return env;
}

// Says why the child cannot start the program, on its standard error.
[[noreturn]] void child_fails(const std::string& why) {
    std::string line = "program_runner: " + why + "\n";
    // The message goes straight to descriptor 2, already the run's error output, and _exit skips
    // the exit handlers and stdio buffers that fork copied from the test process.
    [[maybe_unused]] ssize_t k = write(2, line.data(), line.size());
    _exit(126);
}

// As root: the child becomes nobody, supplementary groups first (they need
// the privilege that setuid gives up), then the group, then the user.
void drop_privileges() {
    constexpr uid_t nobody = 65534;
    if (geteuid() != 0) return;
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
        child_fails(std::string("cannot become user nobody: ") + std::strerror(errno));
}

[[noreturn]] void exec_child(const RunOptions& o, const ProgramUnderTest& p) {
    // Privileges go first, so that entering the folder and starting the program are checked as
    // user nobody.
    if (o.unprivileged) drop_privileges();
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0)
        child_fails("cannot enter the working folder \"" + o.cwd.string() + "\": " + std::strerror(errno) +
                    (o.unprivileged ? " (for user nobody, it and every folder above it need execute for others)"
                                    : ""));
    std::vector<std::string> env = child_environment(o, p);
    // envp and argv only point into the strings of env, program, wine_run and args, so those must
    // stay unchanged and alive until execve.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = p.program.string();
    std::string wine_run = p.wine_run.string();
    std::vector<std::string> args = o.args;
    std::vector<char*> argv;
    // Under Wine the script is what gets executed, and the program becomes its first argument.
    if (p.wine) argv.push_back(wine_run.data());
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails, as it does not return otherwise.
    _exit(127);
}

int exit_status(int status) {
    // A killed child gets the shell's form of status: SIGKILL is signal 9, which gives 137.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Windows programs end their lines with CR LF in text mode.
std::string plain_line_ends(std::string s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only a CR directly before LF is dropped: "a\r\nb\r" becomes "a\nb\r".
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += s[i];
    }
    return out;
}

}  // namespace

namespace {
RunResult run_once(const RunOptions& o) {
    const ProgramUnderTest& p = ProgramUnderTest::of(o.program);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // O_CLOEXEC closes the original pipe ends at execve, while the dup2 copies on 0, 1 and 2 stay
    // open. If the program inherited the write end of its own input, it would never see end of
    // file there.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (o.close_input) {
            close(0);
        } else {
            dup2(in_pipe[0], 0);
        }
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        exec_child(o, p);
    }
    // The parent must give up its copies of the child's ends: with a write end still open here,
    // the reads below would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Feed the input and read both outputs together, so that no pipe fills.
    std::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    if (o.input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // POLLOUT promises only some room. A blocking write of a large input could stall here
        // while the child is itself stuck on a full output pipe.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    RunResult r;
    bool out_open = true, err_open = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout_seconds);
    // The loop ends when both outputs reach end of file, not when the child exits, so a descendant
    // that holds them open keeps it going until the deadline.
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        // Waking at least once a second lets the deadline be checked even when the child is
        // silent.
        int ready = poll(fds, nfds_t(n), 1000);
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (ready <= 0) continue;
        for (int i = 0; i < n; ++i) {
            // Any event counts, not just POLLIN: a pipe whose writers are gone may report only
            // POLLHUP, and the read then returns 0.
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                ssize_t k = write(in_fd, o.input.data() + written, o.input.size() - written);
                if (k > 0) written += std::size_t(k);
                // A failed write, as when the child no longer reads, ends the feeding; after the
                // last byte, closing gives the child end of file.
                if (k < 0 || written == o.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t k = read(fds[i].fd, buf, sizeof buf);
            bool is_out = fds[i].fd == out_pipe[0];
            if (k <= 0) {
                (is_out ? out_open : err_open) = false;
                continue;
            }
            (is_out ? r.out : r.err).append(buf, std::size_t(k));
        }
    }
    // Still open when the child's outputs ended, or the deadline passed, before all input was
    // taken.
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = exit_status(status);
    if (p.wine) {
        r.out = plain_line_ends(r.out);
        r.err = plain_line_ends(r.err);
    }
    return r;
}

}  // namespace

RunResult run_program(const RunOptions& o) {
    RunResult r = run_once(o);
    // The extractor prints its banner before anything else it does, and
    // savefile-store says something whenever it ends with status 1. A run
    // that ends with status 1 and no output at all never got that far: Wine
    // itself failed to start it (seen rarely, while the server is busy).
    // Such a run changed nothing and is made once more.
    if (ProgramUnderTest::of(o.program).wine && r.status == 1 && r.out.empty() && r.err.empty()) {
        std::cerr << "program_runner: Wine ended a run before the program started; running it again\n";
        r = run_once(o);
    }
    return r;
}

// The outputs go to files, so nobody has to drain pipes while the program runs, and a test can
// read them meanwhile.
RunningProgram::RunningProgram(const RunOptions& o, const fs::path& out_file, const fs::path& err_file) {
    const ProgramUnderTest& p = ProgramUnderTest::of(o.program);
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Opened before exec_child, thus before privileges are dropped: user nobody needs no right
        // to create these files.
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in[0], 0);
        dup2(out, 1);
        dup2(err, 2);
        exec_child(o, p);
    }
    close(in[0]);
    pid_ = pid;
    input_ = in[1];
}

RunningProgram::~RunningProgram() {
    close_input();
    // Once reaped, the process number may belong to another process, so it must not be signalled.
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void RunningProgram::close_input() {
    if (input_ >= 0) close(input_);
    // The -1 makes a second call harmless, such as the destructor's after a test has closed the
    // input itself.
    input_ = -1;
}

std::optional<int> RunningProgram::wait(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. The check comes before the deadline test, so
        // even a wait of 0 seconds looks once; nullopt leaves the child running.
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            return exit_status(status);
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        usleep(10'000);
    }
}

}  // namespace sfe::test
