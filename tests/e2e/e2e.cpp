/*
 * Runs a built program on a store written to disk and turns what it leaves, its output, files and
 * archives, into values that a test can compare. The constructor lays out the folders and points
 * `options` at them. run and store_run share one flag and write `store` on the first call only, so
 * a test fills `store` before that. `options` keeps its values from one run to the next, and the
 * helpers that look for archives go by `work`, so a test that moves the working folder changes
 * both `work` and options.cwd.
 */
#include "e2e.hpp"

#include "support/zip_tools.hpp"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <thread>
#include <regex>

namespace sfe::test {

namespace fs = std::filesystem;

// Both slashes and control characters become "_" on either system, the Windows set only there:
// "a:b/c" gives "a:b_c" natively and "a_b_c" on Windows.
std::string Platform::label_in_file_name(const std::string& label) const {
    std::string out;
    for (char c : label) {
        // Without the cast, a byte of a UTF-8 sequence is negative where char is signed, and would
        // pass for a control character.
        bool replace = c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
        if (windows) replace = replace || std::string("<>:\"|?*").find(c) != std::string::npos;
        out += replace ? '_' : c;
    }
    return out;
}

std::optional<std::string> Platform::system_text(const std::string& utf8) const {
    if (!windows) return utf8;
    std::string out;
    // Two-byte sequences led by C2 or C3 shrink to one byte: "é" is C3 A9, and (3 << 6) | 0x29 is
    // E9. The ++i there consumes the second byte.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            // U+00A0 to U+00FF: the same byte in code page 1252.
            out += char(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            // Reached by any other lead byte, and by a C2 or C3 that ends the string.
            return std::nullopt;
        }
    }
    return out;
}

EndToEnd::EndToEnd()
    : local(scratch / "Local"),
      root(scratch / "Local" / "Packages"),
      work(scratch / "work"),
      tmp(scratch / "tmp"),
      store(root) {
    // Entry names are UTF-8; the readers convert them for the locale.
    std::setlocale(LC_ALL, "C.UTF-8");
    fs::create_directories(root);
    fs::create_directories(work);
    fs::create_directories(tmp);
    options.localappdata = local;
    options.cwd = work;
    options.tmpdir = tmp;
}

// Looks at `tmp`, not at options.tmpdir: a test that sends the program to another temporary folder
// has to check that one itself.
void EndToEnd::TearDown() {
    // No run leaves anything in the temporary location.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left in the temporary folder: " << ::testing::PrintToString(left);
}

RunResult EndToEnd::run(const std::string& input) {
    if (!store_written) store.write();
    store_written = true;
    options.input = input;
    return run_program(options);
}

// Works with a writer of its own and leaves `store` and store_written alone, so a run() after it
// would still write `store` into the same root if that had not happened yet.
RunResult EndToEnd::run_case(const std::function<void(StoreWriter&)>& setup, const std::string& input) {
    for (auto& a : archives()) fs::remove(work / a);
    fs::remove_all(root);
    StoreWriter fresh(root);
    setup(fresh);
    fresh.write();
    options.input = input;
    return run_program(options);
}

std::vector<std::string> EndToEnd::archives() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work))
        if (e.path().extension() == ".zip") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Subfolders are listed by name too, but not what is in them.
std::vector<std::string> EndToEnd::files(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.empty() ? work : folder))
        if (e.path().filename() != ".savefile-store.lock") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string EndToEnd::archive(const std::string& prefix) const {
    static const std::regex time_part(R"(\d{4}-\d{2}-\d{2}_\d{2}_\d{2}_\d{2}\.zip)");
    std::vector<std::string> found;
    // The whole rest of the name has to be a time: for "hades_26",
    // "hades_26_2000-01-01_00_00_00.zip" counts and "hades_26_x_2000-01-01_00_00_00.zip" does not.
    for (const auto& name : archives())
        if (name.starts_with(prefix + "_") && std::regex_match(name.substr(prefix.size() + 1), time_part))
            found.push_back(name);
    EXPECT_EQ(found.size(), 1u) << "archives named " << prefix << "_*: " << ::testing::PrintToString(archives());
    // The check above does not stop the test: with several matches the caller gets the first in
    // sorted order, with none an empty name.
    return found.empty() ? "" : found.front();
}

std::vector<std::pair<std::string, std::string>> EndToEnd::entries(const std::string& archive_name) const {
    // An absolute archive_name replaces `work` here, so a full path from path_of's input works as
    // well as a bare name.
    fs::path path = work / archive_name;
    EXPECT_EQ(structure_problems(parse_raw_zip(path)), std::vector<std::string>{}) << archive_name;
    std::vector<std::pair<std::string, std::string>> out;
    std::vector<ExpectedEntry> expected;
    for (auto& e : read_archive(path)) {
        out.emplace_back(e.name, e.data);
        expected.push_back({e.name, e.data});
    }
    // Four other readers see the same names and bytes as libarchive.
    EXPECT_EQ(reader_disagreements(path, expected), std::vector<std::string>{}) << archive_name;
    return out;
}

// Goes by what is on the disk, so the store has to be written first. Files with content keep their
// size.
void EndToEnd::make_empty_data_files_large(std::uint64_t size) const {
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().filename().string().size() == 32 && fs::file_size(e.path()) == 0)
            fs::resize_file(e.path(), size);
}

std::optional<int> EndToEnd::interrupt_while_writing(RunningProgram& program, int signal) const {
    bool writing = false;
    for (int i = 0; i < 2000 && !writing; ++i) {
        for (const auto& name : files()) {
            std::error_code gone;  // a temporary file may be renamed meanwhile
            // On an error file_size returns the largest value, which passes the size test; !gone,
            // read after the call, keeps a vanished file from counting.
            if (fs::file_size(work / name, gone) > (1u << 20) && !gone) writing = true;
        }
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(writing) << "no archive was being written";
    // Sent even when no writing was seen in the 2000 rounds of 5 ms, so that the program does not
    // run on after the failed check.
    kill(program.pid(), signal);
    return program.wait(10);
}

namespace {

// Quoted for sh.
std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped one and
    // opens them again: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

// Does not write the store: the caller does that first.
std::optional<RunResult> EndToEnd::run_in_terminal() const {
    if (run_command({"sh", "-c", "command -v script"}).status != 0) return std::nullopt;
    std::string command = "cd " + shell_quoted(options.cwd.string()) + " && TZ=" + shell_quoted(options.tz);
    if (options.localappdata) command += " LOCALAPPDATA=" + shell_quoted(options.localappdata->string());
    command += " TMPDIR=" + shell_quoted(options.tmpdir.string()) + " " +
               shell_quoted(ProgramUnderTest::of(options.program).program.string());
    for (const std::string& a : options.args) command += " " + shell_quoted(a);
    const fs::path typescript = scratch / "terminal";
    // The command is quoted a second time, since one sh reads this line and another the command
    // that `script` gets. -e hands on the command's exit status; the terminal's bytes come from
    // the standard output of `script`, as its own record goes to /dev/null.
    Command r = run_command({"sh", "-c", "script -qefc " + shell_quoted(command) + " /dev/null < /dev/null > " +
                                             shell_quoted(typescript.string())});
    RunResult result;
    result.status = r.status;
    result.out = read_file(typescript);
    return result;
}

// Undoes shown_path: "Z:\a\b.zip" becomes "/a/b.zip". Natively a backslash stays, being an
// ordinary character in a Linux file name.
std::filesystem::path EndToEnd::path_of(std::string printed) const {
    if (platform.windows) {
        if (printed.starts_with("Z:")) printed.erase(0, 2);
        std::replace(printed.begin(), printed.end(), '\\', '/');
    }
    std::filesystem::path p(printed);
    return p.is_absolute() ? p : work / p;
}

std::string EndToEnd::shown_path(const std::filesystem::path& p) const {
    if (!platform.windows) return p.string();
    std::string s = "Z:" + p.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Leaves `options` set to savefile-store and these arguments, so a later run() would start the
// same command.
RunResult EndToEnd::store_run(std::vector<std::string> args) {
    if (!store_written) store.write();
    store_written = true;
    options.program = Program::store;
    options.args = std::move(args);
    options.input.clear();
    return run_program(options);
}

nlohmann::json json_of(const RunResult& r) {
    try {
        return nlohmann::json::parse(r.out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not JSON: " << e.what() << "\n" << r.out;
        return nlohmann::json::object();
    }
}

SmallFileSystem::SmallFileSystem(const std::filesystem::path& dir, const char* size) : dir_(dir) {
    std::filesystem::create_directories(dir);
    mounted_ = run_command({"mount", "-t", "tmpfs", "-o", std::string("size=") + size, "tmpfs", dir.string()}).status == 0;
}

SmallFileSystem::~SmallFileSystem() {
    // Unmounting discards the contents, so a test reads its archives while the object lives. It
    // also frees the folder before the fixture's scratch folder goes.
    if (mounted_) run_command({"umount", dir_.string()});
}

}  // namespace sfe::test
