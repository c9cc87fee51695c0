// Checks an archive with four ZIP readers that share no code with ours:
// Info-ZIP's unzip, 7-Zip, libarchive's bsdtar and Python's zipfile. Each must
// accept the archive, list the expected names in order, and give the
// expected bytes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sfe::test {

struct ExpectedEntry {
    std::string name;
    std::string data;
};

// Every disagreement, as readable sentences; empty when all four readers
// agree with the expectation.
std::vector<std::string> reader_disagreements(const std::filesystem::path& archive,
                                              const std::vector<ExpectedEntry>& expected);

// The same, for archives too large to hold in memory: names and the total
// of the entries' sizes only; the readers check the CRC-32 themselves.
std::vector<std::string> reader_disagreements_large(const std::filesystem::path& archive,
                                                    const std::vector<std::string>& names);

struct Command {
    int status = -1;
    std::string out;
};

// Runs a program (no shell) in the C.UTF-8 locale; standard output captured,
// standard error dropped unless `with_err`.
Command run_command(const std::vector<std::string>& argv, bool with_err = false);

}  // namespace sfe::test
