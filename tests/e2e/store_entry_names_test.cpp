// savefile-store's entry names from a store whose names are hostile: every
// archive of `export --raw` and of `salvage` extracts whole with unzip,
// bsdtar and Python's zipfile into an empty folder, nothing lands outside
// it, and every save is there once; names that meet are told.
#include "e2e.hpp"

#include "support/test_packages.hpp"
#include "support/zip_tools.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace sfe::test {
namespace {
// Its own namespace: the end-to-end tests are built in unity batches.
namespace entry_names {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::int64_t t0 = 1'700'000'000;

const std::vector<std::string> hostile = {
    "..", ".", "a/..", "C:", "esc\x1b[2J", "bel\a", "evil\u202Etxt.exe", "CON", "trailing.", "trailing ",
};

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Extraction {
    std::string reader;
    std::vector<std::string> argv;  // "ARCHIVE" and "TARGET" replaced
};

const std::vector<Extraction> readers = {
    {"unzip", {"unzip", "-qq", "ARCHIVE", "-d", "TARGET"}},
    {"bsdtar", {"bsdtar", "-xf", "ARCHIVE", "-C", "TARGET"}},
    {"zipfile",
     {"python3", "-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", "ARCHIVE",
      "TARGET"}},
};

// Extracts the archive with each reader into an empty folder: the reader
// succeeds, nothing lands outside the folder, and the files there hold
// exactly the saves, each once.
void expect_extracts_whole(const fs::path& archive, std::vector<std::string> saves) {
    std::sort(saves.begin(), saves.end());
    for (const Extraction& x : readers) {
        SCOPED_TRACE(x.reader);
        ScratchDir scratch;
        const fs::path target = scratch / "in";
        fs::create_directories(target);
        std::vector<std::string> argv = x.argv;
        for (std::string& a : argv) {
            if (a == "ARCHIVE") a = archive.string();
            if (a == "TARGET") a = target.string();
        }
        Command c = run_command(argv, true);
        EXPECT_EQ(c.status, 0) << c.out;
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(scratch.path())) {
            EXPECT_TRUE(e.path() == target || e.path().string().starts_with(target.string() + "/")) << e.path();
            if (e.is_regular_file()) found.push_back(contents(e.path()));
            else EXPECT_TRUE(e.is_directory()) << e.path();
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, saves);
    }
}

class StoreEntryNames : public EndToEnd {
public:
    // Every hostile name as a container's, a file's in it and in an ordinary
    // container, and in a lost container; an older list for each; a
    // container beside one of its name with a separator after it; a file
    // beside a folder of its name. The saves an export and a salvage must
    // hold.
    void describe_store(std::vector<std::string>& exported, std::vector<std::string>& salvaged) {
        int n = 0;
        auto save = [&](std::vector<std::string>& into, const std::string& what) -> const std::string& {
            into.push_back(what + " #" + std::to_string(n++));
            return into.back();
        };
        auto& u = store.package(widgets).user("1A_2B");
        auto& plain = u.container("C");
        auto& lost = u.lost_container();
        for (const std::string& h : hostile) {
            auto& c = u.container(h);
            c.number = 2;
            c.file(h, save(exported, "current"));
            c.older_list(1).file(h, save(salvaged, "older"));
            plain.file(h, save(exported, "in C"));
            lost.file(h, save(salvaged, "lost"));
        }
        u.container("Dup").file("f", save(exported, "Dup"));
        u.container("Dup/").file("f", save(exported, "Dup/"));
        u.container("Slot").file("data", save(exported, "Slot data"));
        u.container("Slot/data").file("x", save(exported, "Slot/data x"));
        // Names that are one file on Windows and exFAT.
        u.container("Case")
            .file("Slot1", save(exported, "Slot1"))
            .file("SLOT1", save(exported, "SLOT1"))
            .file("\u00C4.sav", save(exported, "A umlaut"))
            .file("\u00E4.sav", save(exported, "a umlaut"));
        // Salvage: a lost container's file list names a file so that its
        // entry, resolved, would be the real older save's.
        auto& hades = u.container("Hades");
        hades.number = 3;
        hades.file("Profile1.sav", save(exported, "current profile"));
        hades.older_list(2).file("Profile1.sav", save(salvaged, "real older profile"), t0 + 50);
        u.lost_container().file("../../Hades/v2/Profile1.sav", save(salvaged, "lost profile"), t0 + 40);
        // ... and an older file that would be the folder of a newer one.
        auto& older = u.container("Old");
        older.number = 2;
        older.file("keep", save(exported, "Old keep"));
        older.older_list(1).file("data", save(salvaged, "Old data"), t0 + 30);
        auto& deeper = u.container("Old/v1/data");
        deeper.number = 2;
        deeper.file("keep", save(exported, "deeper keep"));
        deeper.older_list(1).file("x", save(salvaged, "deeper x"), t0 + 20);
    }

};

TEST_F(StoreEntryNames, HostileNamesExtractWholeAndNothingIsLostOrResolved) {
    std::vector<std::string> exported, salvaged;
    describe_store(exported, salvaged);
    struct Case {
        std::string command;
        std::string out;
        std::vector<std::string> args;
        const std::vector<std::string>* saves;
        json renamed;
    };
    const std::vector<Case> cases = {
        {"export --raw",
         "raw",
         {"export", "--raw", "-o", "raw", "--json"},
         &exported,
         json::parse(R"([{"from": "Dup/f", "to": "Dup/f~2"}, {"from": "Slot/data/x", "to": "Slot/data~2/x"},
                          {"from": "Case/SLOT1", "to": "Case/SLOT1~2"},
                          {"from": "Case/\u00e4.sav", "to": "Case/\u00e4.sav~2"}])")},
        {"salvage",
         "salvage",
         {"salvage", "-o", "salvage", "--json"},
         &salvaged,
         json::parse(R"([{"from": "Old/v1/data/v1/x", "to": "Old/v1/data~2/v1/x"}])")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        RunResult r = store_run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        const json doc = json_of(r);
        ASSERT_EQ(doc["archives"].size(), 1u) << r.out;
        const json& a = doc["archives"][0];
        EXPECT_EQ(a["renamed"], c.renamed);
        EXPECT_EQ(a["entries"].size(), c.saves->size());
        for (const json& rn : c.renamed)
            EXPECT_TRUE(r.err.find("savefile-store: warning: ") != std::string::npos &&
                        r.err.find("the entry name \"" + rn["from"].get<std::string>() +
                                   "\" is taken by an earlier entry (a file or a folder of that name); this one is \"" +
                                   rn["to"].get<std::string>() + "\"") != std::string::npos)
                << r.err;
        // Every name from the store reaches the terminal only made harmless.
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\u202E"), std::string::npos) << r.err;

        const std::vector<std::string> written = files(work / c.out);
        ASSERT_EQ(written.size(), 1u);
        expect_extracts_whole(work / c.out / written[0], *c.saves);
    }

    // Salvage: the real older save keeps its name; the lost file that names
    // it through ".." stays in its own folder.
    RunResult r = store_run({"salvage", "--dry-run", "--json"});
    const json doc = json_of(r);
    std::map<std::string, std::string> kinds;
    for (const json& e : doc["archives"][0]["entries"])
        kinds[e["name"].get<std::string>()] = e["kind"].get<std::string>();
    EXPECT_EQ(kinds["Hades/v2/Profile1.sav"], "older_list");
    bool lost_one = false;
    for (const auto& [name, kind] : kinds)
        if (name.ends_with("/v1/%2E%2E/%2E%2E/Hades/v2/Profile1.sav") && name.starts_with("lost-"))
            lost_one = kind == "lost_container";
    EXPECT_TRUE(lost_one) << doc.dump(1);
}

}  // namespace entry_names
}  // namespace
}  // namespace sfe::test
