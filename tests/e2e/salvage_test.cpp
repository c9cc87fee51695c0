// savefile-store salvage from end to end, natively and as the .exe under
// Wine: what the index no longer names, counted by list, predicted by a dry
// run, written, read back with the independent readers, with the store left
// exactly as it was; and, natively, as a user who may read the store but not
// write it.
#include "e2e.hpp"

#include "save_archive.hpp"
#include "store/guid.hpp"
#include "store/user_folders.hpp"
#include "support/assertions.hpp"
#include "support/test_packages.hpp"
#include "support/tree_digest.hpp"
#include "zip/dos_time.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>

#include <unistd.h>

namespace sfe::test {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;
using json = nlohmann::json;

constexpr std::int64_t t0 = 1'700'000'000;  // 2023-11-14T22:13:20Z; even: the archive keeps two-second steps

class SalvageProgram : public EndToEnd {
public:
    // A Hades user with each kind of file its index no longer names, names
    // not in ASCII, and an entry that is not the store's; a Celeste user with
    // nothing to salvage. What the salvage archive must hold, in order.
    Entries describe_store() {
        auto& u = store.package(hades).user("1A_2B");
        auto& older = u.container("Sauvegarde \xC3\xA9t\xC3\xA9");
        older.number = 3;
        older.file("donn\xC3\xA9" "es \xF0\x9F\x8E\xAE", "current", t0 + 50);
        older.older_list(2).file("donn\xC3\xA9" "es \xF0\x9F\x8E\xAE", "yesterday", t0 + 20);
        auto& lost = u.lost_container();
        lost.guid = next_guid();
        lost.file("Slot", "lost", t0 + 40);
        Guid stray = next_guid();
        auto& slot = u.container("Slot 1");
        slot.file("data", "named", t0 + 60).unlisted_file(stray, "stray", t0 + 30);
        std::string lower = guid_name(next_guid());
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        slot.other_file(lower, "not the store's");
        auto& two = u.container("Slot 2");
        two.file_two_guids("both", "either", DataFiles::Both);
        two.files.back().modified = t0 + 10;
        std::string first = guid_name(*two.files.back().guid), second = guid_name(*two.files.back().guid2);
        if (second < first) std::swap(first, second);
        store.package(celeste).user("0F_00").container("Save0").file("F", "celeste");
        store.identity(player_one);
        return {{"lost-" + guid_name(*lost.guid) + "/v1/Slot", "lost"},
                {"Slot 1/unnamed/" + guid_name(stray), "stray"},
                {"Sauvegarde \xC3\xA9t\xC3\xA9/v2/donn\xC3\xA9" "es \xF0\x9F\x8E\xAE", "yesterday"},
                {"Slot 2/v1/both~" + first, "either"},
                {"Slot 2/v1/both~" + second, "either"}};
    }
};

// DOS fields of a moment as the program stores it, with TZ=UTC.
DosDateTime utc_dos(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    return dos_date_time(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

TEST_F(SalvageProgram, SalvagesWhatTheIndexNoLongerNamesAndChangesNothing) {
    const Entries expected = describe_store();
    const std::vector<std::int64_t> times = {t0 + 40, t0 + 30, t0 + 20, t0 + 10, t0 + 10};
    store.write();
    store_written = true;
    const std::string before = tree_digest(root);

    // The listing counts what salvage will find, without writing anything.
    RunResult listed = store_run({"list", "--json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    const json stores = json_of(listed)["stores"];
    ASSERT_EQ(stores.size(), 2u) << stores.dump(2);
    EXPECT_EQ(stores[0]["users"][0]["salvage"], json::parse(R"({"files": 0, "bytes": 0})"));
    EXPECT_EQ(stores[1]["users"][0]["salvage"], json::parse(R"({"files": 5, "bytes": 30})"));

    RunResult dry = store_run({"salvage", "--dry-run", "--json"});
    EXPECT_EQ(dry.status, 4) << dry.err;
    EXPECT_TRUE(files().empty()) << "a dry run created " << ::testing::PrintToString(files());
    RunResult real = store_run({"salvage", "--json"});
    EXPECT_EQ(real.status, 4) << real.err;
    EXPECT_EQ(real.err, dry.err);
    // The lower-case name is left alone, and said so with the reason.
    EXPECT_TRUE(contains(real.err, "savefile-store: warning: Hades, user Player One: left out \"")) << real.err;
    EXPECT_TRUE(contains(real.err, "\": named like a data file but with lower-case hexadecimal digits")) << real.err;

    const json d = json_of(dry), w = json_of(real);
    ASSERT_EQ(w["archives"].size(), 2u) << w.dump(2);
    ASSERT_EQ(d["archives"].size(), 2u) << d.dump(2);
    EXPECT_EQ(w["archives"][0]["outcome"], "nothing_found");
    const json& a = w["archives"][1];
    EXPECT_EQ(d["archives"][1]["outcome"], "would_write");
    EXPECT_EQ(a["outcome"], "written");
    for (const char* same : {"game", "package", "store_package", "user", "folder", "entries", "bytes", "skipped",
                             "damaged", "index_fault"})
        EXPECT_EQ(d["archives"][1][same], a[same]) << same;
    // The same name but for the time: the two runs need not fall in one second.
    auto without_time = [](const json& path) {
        std::string p = path.get<std::string>();
        return p.substr(0, p.size() - std::string("2024-03-05_14_07_09.zip").size());
    };
    EXPECT_EQ(without_time(d["archives"][1]["path"]), without_time(a["path"]));
    EXPECT_EQ(a["game"], "Hades");
    EXPECT_EQ(a["user"], "Player One");
    EXPECT_EQ(a["bytes"], 30);
    ASSERT_EQ(a["skipped"].size(), 1u);

    const std::string name = archive(platform.label_in_file_name("hades_Player One_salvage"));
    EXPECT_EQ(path_of(a["path"].get<std::string>()), work / name);
    EXPECT_EQ(files(), std::vector<std::string>{name});
    EXPECT_EQ(entries(name), expected);
    ASSERT_EQ(a["entries"].size(), expected.size());
    RawZip raw = parse_raw_zip(work / name);
    ASSERT_EQ(raw.entries.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(a["entries"][i]["name"], expected[i].first);
        DosDateTime t = utc_dos(times[i]);
        EXPECT_EQ(raw.entries[i].central.date, t.date);
        EXPECT_EQ(raw.entries[i].central.time, t.time);
    }
    EXPECT_EQ(tree_digest(root), before) << "the store changed";

    // Nothing to salvage: where it looked, and the status says so.
    RunResult none = store_run({"salvage", "-g", "Celeste"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "savefile-store: warning: nothing to salvage in \"" + shown_path(root) +
                            "\": the user folder read holds no file that the index no longer names\n");
    EXPECT_EQ(files(), std::vector<std::string>{name});
}

// As a user who may read the store but not write it (as the Xbox app's
// store is to any other program): the salvage is written all the same; a
// user folder it may not read fails that user alone, and list shows no
// counts for it.
TEST_F(SalvageProgram, ReadsAStoreItMayNotWrite) {
    if (platform.windows) GTEST_SKIP() << "Wine refuses a prefix that another user owns";
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
    const Entries expected = describe_store();
    store.package(hades).user("0F_00").lost_container().file("Slot", "closed");
    store.write();
    store_written = true;
    fs::permissions(scratch.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    for (const fs::path& dir : {work, tmp}) fs::permissions(dir, fs::perms::others_all, fs::perm_options::add);
    // Readable by all, writable by its owner (root) alone.
    const fs::perms folder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    const fs::perms file = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    for (const fs::path& p : {local, root}) fs::permissions(p, folder);
    for (const auto& e : fs::recursive_directory_iterator(root)) fs::permissions(e.path(), e.is_directory() ? folder : file);
    options.unprivileged = true;

    const std::string before = tree_digest(root);
    RunResult r = store_run({"salvage", "-u", "Player One"});
    EXPECT_EQ(r.status, 4) << r.err;  // the lower-case name, left alone
    const std::string name = archive("hades_Player One_salvage");
    EXPECT_EQ(r.out, shown_path(work / name) + "\n");
    EXPECT_EQ(entries(name), expected);
    EXPECT_EQ(tree_digest(root), before) << "the store changed";

    // A user folder that only its owner may enter.
    const fs::path closed = save_store_path(root, hades) / "0F_00";
    fs::permissions(closed, fs::perms::owner_all);
    const std::string closed_before = tree_digest(root);
    fs::remove(work / name);
    r = store_run({"salvage", "-g", "Hades"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(contains(r.err, "savefile-store: error: Hades, user 15: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "Permission denied")) << r.err;
    EXPECT_EQ(entries(archive("hades_Player One_salvage")), expected);

    RunResult listed = store_run({"list", "--json", "-g", "Hades"});
    EXPECT_EQ(listed.status, 3) << listed.err;
    const json users = json_of(listed)["stores"][0]["users"];
    ASSERT_EQ(users.size(), 2u) << users.dump(2);
    EXPECT_EQ(users[0]["salvage"], nullptr);
    EXPECT_EQ(users[1]["salvage"], json::parse(R"({"files": 5, "bytes": 30})"));
    EXPECT_EQ(tree_digest(root), closed_before) << "the store changed";
}

}  // namespace
}  // namespace sfe::test
