// Names in the store that try to reach outside: "..", absolute paths, drive
// prefixes, NUL, very long names, names made only of separators. None may
// write outside the temporary and working folders, and no archive entry may
// point outside the folder it is extracted into.
#include "e2e.hpp"

#include "support/zip_tools.hpp"

#include <set>

namespace sfe::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> hostile = {
    "..",
    "../../../escape",
    "..\\..\\..\\escape",
    "/absolute/escape",
    "\\absolute\\escape",
    "C:\\Windows\\escape",
    "C:escape",
    "\\\\server\\share\\escape",
    "////",
    "\\",
    "a/../../../escape",
    std::string("nul\0inside", 10),
    [] {  // 3000 characters in parts short enough for a file system
        std::string s;
        while (s.size() < 3000) s += std::string(99, 'd') + "/";
        return s;
    }(),
};

std::set<fs::path> all_paths(const fs::path& dir) {
    std::set<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.insert(e.path());
    return out;
}

// An entry name that stays inside the folder it is extracted into.
bool stays_inside(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos || (name.size() > 1 && name[1] == ':'))
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

TEST_F(EndToEnd, HostileNamesStayInside) {
    // Every rule that makes names from the store.
    int n = 0;
    auto name = [&](const std::string& s) { return s + "#" + std::to_string(n++); };
    auto& control = store.game("Control").user("1A_2B");
    auto& persona = store.game("Persona 5 Royal").user("1A_2B");
    auto& lies = store.game("Lies of P").user("1A_2B");
    auto& celeste = store.game("Celeste").user("1A_2B");
    auto& hades = store.game("Hades").user("1A_2B").container("C");
    auto& starfield = store.game("Starfield").user("1A_2B");
    for (const std::string& h : hostile) {
        control.container(h).file(h.substr(0, 60), "control");
        control.container(name(h)).file("F", "control");
        persona.container(h).file(h.substr(0, 60), "persona");
        lies.container("12" + h).file("F", "lies");
        celeste.container(h).file("F", "celeste");
        hades.file(h.substr(0, 60), "hades");
        if (h != ".." && h.find("/..") == std::string::npos)
            starfield.container("Saves/" + h).file("P0P", "starfield");
    }
    store.write();
    store_written = true;
    std::set<fs::path> before = all_paths(scratch.path());

    RunResult r = run(std::string(50, '\n'));
    EXPECT_EQ(r.status, 0) << r.err;
    // A name that normalises to nothing (such as "..") fails its game, after
    // the entries before it were stored.
    EXPECT_EQ(r.err, "error: ArchiveError: the entry name \"..\" names no file\n"      // Hades
                     "error: ArchiveError: the entry name \"..\" names no file\n"      // Celeste
                     "error: ArchiveError: the entry name \"../..\" names no file\n");  // Persona 5 Royal

    // Only archives were added, all in the working folder.
    std::set<fs::path> after = all_paths(scratch.path());
    for (const auto& p : after) {
        if (!before.count(p)) {
            EXPECT_TRUE(p.parent_path() == work && p.extension() == ".zip") << p;
        }
    }
    // Nor anything where the names point to.
    EXPECT_FALSE(fs::exists("/absolute"));
    for (fs::path dir = work; dir != dir.root_path(); dir = dir.parent_path())
        EXPECT_FALSE(fs::exists(dir / "escape")) << dir;
    EXPECT_EQ(archives().size(), 6u);

    for (const std::string& a : archives()) {
        SCOPED_TRACE(a);
        for (const auto& e : read_archive(work / a, ZipReader::Streaming)) EXPECT_TRUE(stays_inside(e.name)) << e.name;
        // Extracted by two other tools, nothing lands outside the target.
        // (Their exit status tells of duplicate names and empty archives,
        // which some of these are.)
        ScratchDir target;
        fs::create_directories(target / "in");
        run_command({"unzip", "-o", "-qq", (work / a).string(), "-d", (target / "in").string()});
        run_command({"bsdtar", "-xf", (work / a).string(), "-C", (target / "in").string()});
        for (const auto& p : all_paths(target.path()))
            EXPECT_TRUE(p == target / "in" || p.string().starts_with((target / "in").string() + "/")) << p;
    }
}

}  // namespace
}  // namespace sfe::test
