// Shared fixture of the end-to-end tests: a packages root, a working folder
// and a temporary folder in one scratch folder, the built program run on them,
// and the archives it leaves read back.
#pragma once

#include "support/archive_reader.hpp"
#include "support/program_runner.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sfe::test {

inline const std::string banner =
    "Xbox Game Pass for PC savefile extractor\n"
    "========================================\n";

// What differs when the program under test is the Windows .exe.
struct Platform {
    bool windows = ProgramUnderTest::current().wine;
    // The listing shows chunk-folder entry names with the system's separator.
    std::string sep() const { return windows ? "\\" : "/"; }
    // The label as it appears in an archive name.
    std::string label_in_file_name(const std::string& label) const;
    // Text in the system's encoding for text files: UTF-8 on Linux; on
    // Windows the ANSI code page, 1252 under Wine here (nothing when the text
    // has a character it cannot hold; this knows Latin-1 only).
    std::optional<std::string> system_text(const std::string& utf8) const;
};

class EndToEnd : public ::testing::Test {
public:
    EndToEnd();
    void TearDown() override;

    // Writes the store (once) and runs the program with this standard input.
    RunResult run(const std::string& input = "\n");

    // One case of a table: a fresh store (the packages root emptied, then
    // `setup` writes it) and no archives left from the case before; then a run.
    RunResult run_case(const std::function<void(StoreWriter&)>& setup, const std::string& input = "\n");

    // The archive names in the working folder, sorted.
    std::vector<std::string> archives() const;
    // Every file name in a folder (the working folder unless told), sorted:
    // archives, temporary files, anything but the lock file that
    // savefile-store's export and salvage leave in a folder they wrote into.
    std::vector<std::string> files(const std::filesystem::path& folder = {}) const;
    // The one archive whose name is prefix_TIMESTAMP.zip; fails the test when
    // there is not exactly one.
    std::string archive(const std::string& prefix) const;
    // Entry name -> bytes, in archive order, after checking the archive with
    // unzip -t and the structure checks.
    std::vector<std::pair<std::string, std::string>> entries(const std::string& archive_name) const;

    // Makes every empty data file of the written store a sparse file of
    // `size` bytes: quick to read, seconds to check and store.
    void make_empty_data_files_large(std::uint64_t size) const;
    // Waits until an archive in the working folder is being written (a file
    // there over 1 MiB, under its final or its temporary name), then sends
    // the signal (Ctrl+C unless told). The exit status; nothing when the
    // program still runs 10 s later.
    std::optional<int> interrupt_while_writing(RunningProgram& program, int signal = SIGINT) const;

    // Writes the store (once) and runs savefile-store with these arguments
    // and no input at all: it must never wait for any.
    RunResult store_run(std::vector<std::string> args);

    // Runs the program as `options` says, in a pseudo-terminal (util-linux's
    // `script`) whose input ends at once: `out` is every byte the terminal
    // got, standard error's too, with its line ends as the terminal has
    // them. Nothing when `script` is not there.
    std::optional<RunResult> run_in_terminal() const;

    // The file that a path printed by the program names: relative to the
    // working folder, with the system's separators.
    std::filesystem::path path_of(std::string printed) const;
    // How the program shows a path that the test passed to it: under Wine a
    // Linux path is a path on drive Z:.
    std::string shown_path(const std::filesystem::path& p) const;

    ScratchDir scratch;
    std::filesystem::path local, root, work, tmp;
    StoreWriter store;
    bool store_written = false;
    Platform platform;
    RunOptions options;
};

// A JSON document on standard output, parsed; a failure of the test, and an
// empty object, when it is no JSON.
nlohmann::json json_of(const RunResult& r);

// A small file system of its own (tmpfs) mounted on a folder, for a disk
// that fills up; mounting needs root: mounted() says whether it is there.
class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& dir, const char* size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
};

}  // namespace sfe::test
