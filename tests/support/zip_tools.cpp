/*
 * Runs external programs as child processes and compares what they print with what the archive
 * should hold. run_command captures the output and exit status, small helpers turn listings into
 * names, and each mismatch is added to a list of sentences. A failed check does not stop the later
 * ones, so one call reports on all the readers. The variant for large archives relies on exit
 * statuses and names, and does not capture the contents.
 */
#include "support/zip_tools.hpp"

#include "support/scratch_dir.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace sfe::test {

namespace fs = std::filesystem;

Command run_command(const std::vector<std::string>& argv, bool with_err) {
    int out[2];
    // Close-on-exec drops both original pipe ends in the program started. The copies made by dup2
    // do not inherit the flag, so its standard output stays open.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(with_err ? out[1] : null, 2);
        // Set after the fork, so the test process keeps its own locale.
        setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and buffered output copied
        // from the parent, and 127 is the shell's status for a command not found, so a tool that
        // is not installed counts as a failure.
        _exit(127);
    }
    // While the parent held this end open, the read loop would never see the end of the output.
    close(out[1]);
    Command c;
    char buf[65536];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) c.out.append(buf, std::size_t(n));
    close(out[0]);
    int status = 0;
    // Waits only after reading everything: a child with more output than the pipe holds would
    // block on writing and never exit.
    waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status and gives -1, which no normal exit can.
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // A final newline adds no empty line, and empty text gives no lines at all.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// 7-Zip's technical listing: "Path = name" for the archive, then each entry.
std::vector<std::string> seven_zip_names(const std::string& listing) {
    std::vector<std::string> names;
    bool entries = false;
    for (const auto& line : lines(listing)) {
        if (line == "----------") entries = true;
        // The archive's own path is printed before the dashes, so it is not taken for an entry.
        if (entries && line.starts_with("Path = ")) names.push_back(line.substr(7));
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    // Brackets keep spaces and empty names visible: "a b" and "" become [a b][].
    for (const auto& n : names) out += "[" + n + "]";
    return out;
}

// Literals are joined at compile time, so the macro must expand to a string literal.
const char* python_check() { return SFE_TEST_SUPPORT_DIR "/zip_check.py"; }

void compare_names(std::vector<std::string>& problems, const char* reader, const std::vector<std::string>& got,
                   const std::vector<std::string>& want) {
    if (got != want) problems.push_back(std::string(reader) + " lists " + joined(got) + ", not " + joined(want));
}

}  // namespace

std::vector<std::string> reader_disagreements(const fs::path& archive, const std::vector<ExpectedEntry>& expected) {
    std::vector<std::string> problems;
    std::vector<std::string> names;
    std::string data;
    for (const auto& e : expected) {
        names.push_back(e.name);
        // The readers print all contents one after another without separators, so "ab" and "c" are
        // expected as "abc".
        data += e.data;
    }
    std::string a = archive.string();

    // Info-ZIP unzip.
    if (run_command({"unzip", "-t", "-qq", a}).status != 0) problems.push_back("unzip -t fails");
    compare_names(problems, "unzip -Z1", lines(run_command({"unzip", "-Z1", a}).out), names);
    if (run_command({"unzip", "-p", a}).out != data) problems.push_back("unzip -p gives other bytes");

    // 7-Zip.
    if (run_command({"7z", "t", a}).status != 0) problems.push_back("7z t fails");
    compare_names(problems, "7z l", seven_zip_names(run_command({"7z", "l", "-slt", a}).out), names);
    if (run_command({"7z", "x", "-so", a}).out != data) problems.push_back("7z x -so gives other bytes");

    // libarchive's bsdtar.
    Command list = run_command({"bsdtar", "-tf", a});
    if (list.status != 0) problems.push_back("bsdtar -tf fails");
    compare_names(problems, "bsdtar -tf", lines(list.out), names);
    if (run_command({"bsdtar", "-xOf", a}).out != data) problems.push_back("bsdtar -xOf gives other bytes");

    // Python's zipfile.
    ScratchDir tmp;
    // The script's standard output is taken as the list of names, and the file given as its last
    // argument as the contents.
    Command py = run_command({"python3", python_check(), a, (tmp / "data").string()});
    if (py.status != 0) problems.push_back("python zipfile fails");
    compare_names(problems, "python zipfile", lines(py.out), names);
    // Read only after a success, as a failed script may have left no file.
    if (py.status == 0 && read_file(tmp / "data") != data) problems.push_back("python zipfile gives other bytes");
    return problems;
}

std::vector<std::string> reader_disagreements_large(const fs::path& archive, const std::vector<std::string>& names) {
    std::vector<std::string> problems;
    std::string a = archive.string();
    if (run_command({"unzip", "-t", "-qq", a}).status != 0) problems.push_back("unzip -t fails");
    compare_names(problems, "unzip -Z1", lines(run_command({"unzip", "-Z1", a}).out), names);
    if (run_command({"7z", "t", a}).status != 0) problems.push_back("7z t fails");
    compare_names(problems, "7z l", seven_zip_names(run_command({"7z", "l", "-slt", a}).out), names);
    // bsdtar checks each entry's CRC-32 while it extracts to nowhere.
    if (run_command({"sh", "-c", "bsdtar -xOf \"$0\" > /dev/null", a}).status != 0)
        problems.push_back("bsdtar -xOf fails");
    compare_names(problems, "bsdtar -tf", lines(run_command({"bsdtar", "-tf", a}).out), names);
    ScratchDir tmp;
    // The contents are discarded here, so only the status and the names are compared.
    Command py = run_command({"python3", python_check(), a, "/dev/null"});
    if (py.status != 0) problems.push_back("python zipfile fails");
    compare_names(problems, "python zipfile", lines(py.out), names);
    return problems;
}

}  // namespace sfe::test
