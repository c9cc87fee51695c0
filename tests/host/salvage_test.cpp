// savefile-store salvage in-process: each kind of file that the index no
// longer names, alone and together, in catalogued and other games, copied
// into one archive per user, newest first with its file's time, read back
// with libarchive; what is left alone and why; the dry run against the run;
// the JSON document field by field; nothing to salvage; a store given by
// folder named after what names it; and the store left exactly as it was.
#include "errors.hpp"
#include "platform/interrupt.hpp"
#include "store/guid.hpp"
#include "store/user_folders.hpp"
#include "store_cli/store_program.hpp"
#include "support/archive_reader.hpp"
#include "support/dialogue.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_console.hpp"
#include "support/test_packages.hpp"
#include "support/tree_digest.hpp"
#include "text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

namespace sfe {
namespace {

// The names in an output folder but its lock file, which a real run leaves
// there (a dry run takes no lock).
std::set<std::string> salvage_names_in(const std::filesystem::path& folder) {
    std::set<std::string> names = names_in(folder);
    names.erase(".savefile-store.lock");
    return names;
}

namespace fs = std::filesystem;
using test::hades;
using test::widgets;
using test::DataFiles;
using test::next_guid;
using test::UserSpec;
using json = nlohmann::json;

const std::string moment = "2024-03-05_14_07_09";                    // test::fixed_moment

// Even seconds: the archive keeps two-second steps.
constexpr std::int64_t t0 = 1'700'000'000;  // 2023-11-14T22:13:20Z

// One file the archive must hold, in order.
struct Expected {
    std::string name;
    std::string kind;
    std::string data;
    std::int64_t modified;
};

std::vector<Expected> newest_first(std::vector<Expected> v) {
    std::sort(v.begin(), v.end(), [](const Expected& a, const Expected& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.name < b.name;
    });
    return v;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

using test::names_in;

struct Result {
    int status = -1;
    std::string out, err;
    json doc() const {
        try {
            return json::parse(out);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not JSON: " << e.what() << "\n" << out;
            return json::object();
        }
    }
};

class Salvage : public ::testing::Test {
protected:
    // Runs a command line in-process at the fixed moment, with the packages
    // folder as the default one.
    Result run(const std::vector<std::string>& args) {
        test::TestConsole console;
        ArchiveOptions options;
        options.clock = test::fixed_moment;
        Result r;
        r.status = run_store_command(args, console, root, root, options);
        r.out = console.out();
        r.err = console.err();
        return r;
    }

    // A fresh packages folder with one user, 1A_2B (id 26, no gamertag),
    // of `package`; an output folder not yet there. Yields the user folder.
    fs::path write_user(const std::string& package, const std::function<void(UserSpec&)>& describe) {
        fs::remove_all(root);
        fs::remove_all(out);
        test::StoreWriter store(root);
        describe(store.package(package).user("1A_2B"));
        store.write();
        return save_store_path(root, package) / "1A_2B";
    }

    // The archive holds exactly these entries, in order, with their bytes
    // and times.
    static void expect_archive(const fs::path& archive, const std::vector<Expected>& expected) {
        std::vector<test::ArchiveEntry> read = test::read_archive(archive);
        std::vector<std::string> names;
        for (const test::ArchiveEntry& e : read) names.push_back(e.name);
        ASSERT_EQ(read.size(), expected.size()) << ::testing::PrintToString(names);
        for (std::size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(read[i].name, expected[i].name) << ::testing::PrintToString(names);
            EXPECT_EQ(read[i].data, expected[i].data);
            EXPECT_EQ(read[i].mtime, expected[i].modified);
        }
    }

    test::ScratchDir scratch;
    fs::path root = scratch / "Packages";
    fs::path out = scratch / "out";
};

// One kind of file that the index no longer names: described into a user,
// and what the archive must hold of it.
struct Part {
    const char* label;
    std::function<std::vector<Expected>(UserSpec&)> add;
};

const Part parts[] = {
    {"an older file list beside the current one, names not in ASCII",
     [](UserSpec& u) -> std::vector<Expected> {
         auto& c = u.container("Sauvegarde \xC3\xA9t\xC3\xA9");
         c.number = 3;
         c.file("donn\xC3\xA9" "es \xF0\x9F\x8E\xAE", "current", t0 + 50);
         c.older_list(2).file("donn\xC3\xA9" "es \xF0\x9F\x8E\xAE", "yesterday", t0 + 20);
         return {{"Sauvegarde \xC3\xA9t\xC3\xA9/v2/donn\xC3\xA9" "es \xF0\x9F\x8E\xAE", "older_list", "yesterday",
                  t0 + 20}};
     }},
    {"a data file that no list names",
     [](UserSpec& u) -> std::vector<Expected> {
         Guid stray = next_guid();
         u.container("Slot 1").file("data", "named", t0 + 50).unlisted_file(stray, "stray bytes", t0 + 10);
         return {{"Slot 1/unnamed/" + guid_name(stray), "unlisted", "stray bytes", t0 + 10}};
     }},
    {"a container folder that no index record names",
     [](UserSpec& u) -> std::vector<Expected> {
         auto& c = u.lost_container();
         c.guid = next_guid();
         c.number = 5;
         Guid stray = next_guid();
         c.file("\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96", "lost save", t0 + 40).unlisted_file(stray, "", t0 + 4);
         c.older_list(4).file("data", "older lost save", t0 + 30);
         const std::string lost = "lost-" + guid_name(*c.guid);
         return {{lost + "/v5/\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96", "lost_container", "lost save", t0 + 40},
                 {lost + "/v4/data", "lost_container", "older lost save", t0 + 30},
                 {lost + "/unnamed/" + guid_name(stray), "lost_container", "", t0 + 4}};
     }},
    {"a record whose two data files both exist",
     [](UserSpec& u) -> std::vector<Expected> {
         auto& c = u.container("Slot 2");
         c.number = 9;
         c.file("kept", "kept", t0 + 60);
         c.file_two_guids("both", "either", DataFiles::Both);
         c.files.back().modified = t0 + 24;
         const test::FileSpec& f = c.files.back();
         return {{"Slot 2/v9/both~" + guid_name(*f.guid), "two_files", "either", t0 + 24},
                 {"Slot 2/v9/both~" + guid_name(*f.guid2), "two_files", "either", t0 + 24}};
     }},
    {"one data file named by two older lists: once, by the newer one's name",
     [](UserSpec& u) -> std::vector<Expected> {
         auto& c = u.container("Slot 3");
         c.number = 4;
         c.file("current", "now", t0 + 70);
         auto& one = c.older_list(1).file("first name", "shared", t0 + 36);
         c.older_list(2).names("second name", one.files[0]);
         return {{"Slot 3/v2/second name", "older_list", "shared", t0 + 36}};
     }},
};

TEST_F(Salvage, WritesEachKindAloneAndTogetherNewestFirstWithItsTime) {
    struct Game {
        std::string package;
        std::string prefix;
    };
    for (const Game& game : {Game{hades, "hades"}, Game{widgets, "acme.widgets"}}) {
        SCOPED_TRACE(game.package);
        const std::string archive = game.prefix + "_26_salvage_" + moment + ".zip";
        auto check = [&](const std::function<std::vector<Expected>(UserSpec&)>& describe) {
            std::vector<Expected> expected;
            write_user(game.package, [&](UserSpec& u) { expected = describe(u); });
            const std::string before = test::tree_digest(root);
            Result r = run({"salvage", "-o", path_text(out)});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, path_text(out / archive) + "\n");
            // Only the archive and the output folder's lock file: no
            // temporary file is left.
            EXPECT_EQ(names_in(out), (std::set<std::string>{archive, ".savefile-store.lock"}));
            expect_archive(out / archive, newest_first(expected));
            EXPECT_EQ(test::tree_digest(root), before) << "the store changed";
        };
        for (const Part& part : parts) {
            SCOPED_TRACE(part.label);
            check(part.add);
        }
        SCOPED_TRACE("all together");
        check([](UserSpec& u) {
            std::vector<Expected> all;
            for (const Part& part : parts) {
                std::vector<Expected> more = part.add(u);
                all.insert(all.end(), more.begin(), more.end());
            }
            return all;
        });
    }
}

// What is not the store's, and a file list that does not parse: each said
// with its reason, on standard error and in the document; the rest written.
TEST_F(Salvage, WhatIsLeftAloneIsSaidWithItsReason) {
    Guid damaged_names = next_guid();
    std::string slot, lower_guid = lower(guid_name(next_guid())), inner_folder = guid_name(next_guid());
    fs::path user = write_user(widgets, [&](UserSpec& u) {
        auto& c = u.container("Slot");
        c.guid = next_guid();
        slot = guid_name(*c.guid);
        c.number = 3;
        c.file("now", "n", t0 + 10);
        c.older_list(2).file("old", "o", t0 + 8);
        c.older_list(1).file("older", "x", t0 + 6).edit = [](test::Bytes& b) { b.resize(8 + 140); };
        c.older_lists.back().files.back().guid = damaged_names;
        c.other_file(lower_guid, "lower-case bytes");
        c.other_folder(inner_folder);
    });
    const std::string before = test::tree_digest(root);
    Result r = run({"salvage", "--json", "-o", path_text(out)});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(test::tree_digest(root), before);
    const json doc = r.doc();
    ASSERT_EQ(doc["archives"].size(), 1u) << doc.dump(2);
    const json& a = doc["archives"][0];
    EXPECT_EQ(a["outcome"], "written");
    // The damaged list names nothing: its data file is found unnamed.
    std::vector<Expected> expected = {{"Slot/v2/old", "older_list", "o", t0 + 8},
                                      {"Slot/unnamed/" + guid_name(damaged_names), "unlisted", "x", t0 + 6}};
    expect_archive(out / ("acme.widgets_26_salvage_" + moment + ".zip"), expected);

    ASSERT_EQ(a["damaged"].size(), 1u);
    EXPECT_EQ(a["damaged"][0]["path"], path_text(user / slot / "container.1"));
    EXPECT_NE(a["damaged"][0]["reason"].get<std::string>().find("data ends inside file record 0"), std::string::npos)
        << a["damaged"][0];
    ASSERT_EQ(a["skipped"].size(), 2u) << a["skipped"].dump(2);
    std::map<std::string, std::string> skipped;
    for (const json& s : a["skipped"]) skipped[s["path"]] = s["reason"];
    const std::string lower_path = path_text(user / slot / lower_guid), folder_path = path_text(user / slot / inner_folder);
    EXPECT_NE(skipped[lower_path].find("lower-case hexadecimal digits"), std::string::npos) << skipped[lower_path];
    EXPECT_NE(skipped[folder_path].find("a folder inside a container folder"), std::string::npos) << skipped[folder_path];
    EXPECT_EQ(a["index_fault"], nullptr);

    // Every one of them on standard error, as a warning naming the path.
    const std::string where = "savefile-store: warning: " + widgets + ", user 26: ";
    EXPECT_NE(r.err.find(where + "left out \"" + lower_path + "\": named like a data file but with lower-case"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find(where + "left out \"" + folder_path + "\": a folder inside a container folder"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find(where + "the file list \"" + path_text(user / slot / "container.1") + "\" is damaged"),
              std::string::npos) << r.err;

    // --quiet silences the warnings; the status still tells.
    fs::remove_all(out);
    Result quiet = run({"salvage", "-q", "-o", path_text(out)});
    EXPECT_EQ(quiet.status, 4);
    EXPECT_EQ(quiet.err, "");
}

// A file found that the writer cannot store (here: a time before 1980, which
// a ZIP archive cannot hold) is left out with the reason, in the dry run as
// in the run; when it is the only one, the user fails and nothing is made.
TEST_F(Salvage, AFileThatCannotBeWrittenIsLeftOutWithTheReason) {
    constexpr std::int64_t in_1973 = 100'000'000;
    Guid old = next_guid(), fine = next_guid();
    fs::path user = write_user(widgets, [&](UserSpec& u) {
        u.container("Slot").file("now", "n", t0).unlisted_file(old, "from 1973", in_1973).unlisted_file(fine, "fine", t0);
    });
    fs::path old_file;
    for (const auto& e : fs::recursive_directory_iterator(user))
        if (e.path().filename() == guid_name(old)) old_file = e.path();
    for (bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry run" : "run");
        std::vector<std::string> args = {"salvage", "--json", "-o", path_text(out)};
        if (dry) args.push_back("-n");
        Result r = run(args);
        EXPECT_EQ(r.status, 4) << r.err;
        const json a = r.doc()["archives"][0];
        EXPECT_EQ(a["outcome"], dry ? "would_write" : "written");
        ASSERT_EQ(a["entries"].size(), 1u);
        EXPECT_EQ(a["entries"][0]["name"], "Slot/unnamed/" + guid_name(fine));
        ASSERT_EQ(a["skipped"].size(), 1u);
        EXPECT_EQ(a["skipped"][0]["path"], path_text(old_file));
        EXPECT_NE(a["skipped"][0]["reason"].get<std::string>().find("1973 cannot be stored"), std::string::npos)
            << a["skipped"][0];
        EXPECT_NE(r.err.find("left out \"" + path_text(old_file) + "\": "), std::string::npos) << r.err;
    }
    expect_archive(out / ("acme.widgets_26_salvage_" + moment + ".zip"),
                   {{"Slot/unnamed/" + guid_name(fine), "unlisted", "fine", t0}});

    write_user(widgets, [&](UserSpec& u) { u.container("Slot").file("now", "n", t0).unlisted_file("old", in_1973); });
    for (bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "only that file, dry run" : "only that file");
        std::vector<std::string> args = {"salvage", "--json", "-o", path_text(out)};
        if (dry) args.push_back("-n");
        Result r = run(args);
        EXPECT_EQ(r.status, 3) << r.err;
        const json doc = r.doc();
        EXPECT_EQ(doc["archives"][0]["outcome"], "nothing_readable");
        EXPECT_EQ(doc["archives"][0]["path"], nullptr);
        ASSERT_EQ(doc["failures"].size(), 1u);
        EXPECT_EQ(doc["failures"][0]["game"], widgets);
        EXPECT_EQ(doc["failures"][0]["user"], "26");
        EXPECT_EQ(doc["failures"][0]["error"], std::string("the one file that the index no longer names could not be "
                                                           "read; no archive ") + (dry ? "would be" : "was") + " written");
        EXPECT_NE(r.err.find("savefile-store: error: " + widgets + ", user 26: the one file"), std::string::npos) << r.err;
        EXPECT_TRUE(salvage_names_in(out).empty()) << ::testing::PrintToString(names_in(out));
    }
}

TEST_F(Salvage, NothingToSalvageSaysWhereItLookedAndMakesNothing) {
    fs::remove_all(root);
    test::StoreWriter store(root);
    store.package(hades).user("1A_2B").container("Main").file("Profile", "p");
    store.package(widgets).user("0F_00").container("C").file("F", "f").other_file("desktop.ini", "");
    store.write();
    const std::string where = path_text(root);
    Result r = run({"salvage", "-o", path_text(out)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("savefile-store: warning: " + widgets + ", user 15: left out \""), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("savefile-store: warning: nothing to salvage in \"" + where +
                                "\": the 2 user folders read hold no file that the index no longer names (1 "
                                "entry left alone, named above)\n"))
        << r.err;
    EXPECT_FALSE(fs::exists(out)) << "the output folder was made for nothing";

    // Every user read is in the document, with nothing found.
    Result j = run({"salvage", "--json", "-g", "Hades", "-o", path_text(out)});
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(j.err, "savefile-store: warning: nothing to salvage in \"" + where +
                         "\": the user folder read holds no file that the index no longer names\n");
    const json doc = j.doc();
    EXPECT_EQ(doc["status"], 1);
    ASSERT_EQ(doc["archives"].size(), 1u);
    EXPECT_EQ(doc["archives"][0]["outcome"], "nothing_found");
    EXPECT_EQ(doc["archives"][0]["path"], nullptr);
    EXPECT_EQ(doc["archives"][0]["entries"], json::array());

    // Filters that match nothing: each said, and where nothing was read.
    Result none = run({"salvage", "-g", "Nope", "-u", "Nobody"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "savefile-store: warning: no game matches --game \"Nope\" in \"" + where + "\"\n"
                        "savefile-store: warning: no user matches --user \"Nobody\" in the games read\n"
                        "savefile-store: warning: nothing to salvage: no user's save folder was read in \"" +
                            where + "\"\n");
}

// The dry run decides by the same path as the run: the same names (a taken
// one, and one given to an earlier user of the run, numbered), entries,
// bytes, times and kinds; it creates nothing.
TEST_F(Salvage, ADryRunPredictsTheSalvageExactly) {
    fs::remove_all(root);
    test::StoreWriter store(root);
    auto& h = store.package(hades).user("1A_2B");
    auto& main = h.container("Main");
    main.number = 2;
    main.file("Profile", "new profile", t0 + 100);
    main.older_list(1).file("Profile", "old profile", t0);
    h.lost_container().file("Slot", "lost slot", t0 + 2);
    // A second folder of the same user id: a name of its own in the same second.
    store.package(hades).user("1A_3C").lost_container().file("Other", "other user", t0 + 8);
    store.package(widgets).user("0F_00").container("C").file("F", "f").unlisted_file("stray", t0 + 6);
    store.package("MattMakesGamesInc.Celeste_79daxvg0dq3v6").user("0F_00").container("Save0").file("F", "f");
    store.write();
    // The Hades archive's name is taken.
    const std::string taken = "hades_26_salvage_" + moment + ".zip";
    test::write_file(out / taken, "someone's");

    Result dry = run({"salvage", "-n", "--json", "-o", path_text(out)});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(names_in(out), std::set<std::string>{taken}) << "a dry run created something";
    Result real = run({"salvage", "--json", "-o", path_text(out)});
    EXPECT_EQ(real.status, 0) << real.err;
    EXPECT_EQ(real.err, dry.err);
    const json d = dry.doc(), w = real.doc();
    EXPECT_EQ(d["dry_run"], true);
    EXPECT_EQ(w["dry_run"], false);
    for (const json* doc : {&d, &w}) {
        EXPECT_EQ((*doc)["status"], 0);
        EXPECT_EQ((*doc)["failures"], json::array());
        EXPECT_EQ((*doc)["unmatched"], json::parse(R"({"games": [], "users": []})"));
    }
    ASSERT_EQ(d["archives"].size(), 4u) << d.dump(2);
    ASSERT_EQ(w["archives"].size(), 4u) << w.dump(2);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(w["archives"][i].dump(2));
        for (const char* same : {"game", "package", "store_package", "user", "folder", "path", "entries", "bytes",
                                 "index_fault", "skipped", "damaged"})
            EXPECT_EQ(d["archives"][i][same], w["archives"][i][same]) << same;
        EXPECT_EQ(d["archives"][i]["archive_bytes"], nullptr);
    }
    // By package name: Acme, Celeste (nothing), then Hades.
    EXPECT_EQ(d["archives"][0]["outcome"], "would_write");
    EXPECT_EQ(w["archives"][0]["outcome"], "written");
    const json& celeste = w["archives"][1];
    EXPECT_EQ(celeste["game"], "Celeste");
    EXPECT_EQ(celeste["outcome"], "nothing_found");
    EXPECT_EQ(celeste["path"], nullptr);
    EXPECT_EQ(d["archives"][1]["outcome"], "nothing_found");
    const json& a = w["archives"][2];
    EXPECT_EQ(a["game"], "Hades");
    EXPECT_EQ(a["package"], hades);
    EXPECT_EQ(a["store_package"], hades);
    EXPECT_EQ(a["user"], "26");
    EXPECT_EQ(a["folder"], "1A_2B");
    EXPECT_EQ(a["outcome"], "written");
    const fs::path written = out / ("hades_26_salvage_" + moment + "-2.zip");
    EXPECT_EQ(a["path"], path_text(written));
    EXPECT_EQ(a["archive_bytes"], fs::file_size(written));
    EXPECT_EQ(a["bytes"], 20);
    EXPECT_EQ(a["index_fault"], nullptr);
    EXPECT_EQ(a["skipped"], json::array());
    EXPECT_EQ(a["damaged"], json::array());
    ASSERT_EQ(a["entries"].size(), 2u);
    const json& lost = a["entries"][0];
    EXPECT_TRUE(lost["name"].get<std::string>().starts_with("lost-")) << lost;
    EXPECT_TRUE(lost["name"].get<std::string>().ends_with("/v1/Slot")) << lost;
    EXPECT_EQ(lost["bytes"], 9);
    EXPECT_EQ(lost["modified"], "2023-11-14T22:13:22Z");
    EXPECT_EQ(lost["kind"], "lost_container");
    const json& older = a["entries"][1];
    EXPECT_EQ(older["name"], "Main/v1/Profile");
    EXPECT_EQ(older["bytes"], 11);
    EXPECT_EQ(older["modified"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(older["kind"], "older_list");
    EXPECT_EQ(test::read_file(older["data_file"].get<std::string>()), "old profile");
    EXPECT_EQ(test::read_file(lost["data_file"].get<std::string>()), "lost slot");
    expect_archive(written, {{lost["name"], "lost_container", "lost slot", t0 + 2},
                             {"Main/v1/Profile", "older_list", "old profile", t0}});
    EXPECT_EQ(test::read_file(out / taken), "someone's");
    EXPECT_EQ(w["archives"][3]["folder"], "1A_3C");
    EXPECT_EQ(w["archives"][3]["path"], path_text(out / ("hades_26_salvage_" + moment + "-3.zip")));
    EXPECT_EQ(salvage_names_in(out), (std::set<std::string>{taken, "acme.widgets_15_salvage_" + moment + ".zip",
                                                    "hades_26_salvage_" + moment + "-2.zip",
                                                    "hades_26_salvage_" + moment + "-3.zip"}));

    // The text of a dry run: the archive, each entry with its bytes, time
    // and kind, and what is left out.
    fs::remove_all(out);
    fs::path inner = save_store_path(root, widgets) / "0F_00";
    for (const auto& e : fs::directory_iterator(inner))
        if (e.is_directory()) fs::create_directory(e.path() / guid_name(next_guid()));
    Result text = run({"salvage", "--dry-run", "-g", widgets, "-o", path_text(out)});
    EXPECT_EQ(text.status, 4) << text.err;
    const std::string lines = text.out;
    const std::string head = path_text(out / ("acme.widgets_15_salvage_" + moment + ".zip")) +
                             "  (dry run: 1 entry, 5 bytes)\n  C/unnamed/";
    EXPECT_TRUE(lines.starts_with(head)) << lines;
    EXPECT_NE(lines.find(" (5 bytes, 2023-11-14T22:13:26Z, unlisted)\n  left out: \""), std::string::npos) << lines;
    EXPECT_TRUE(lines.ends_with("\": a folder inside a container folder: the store keeps none there\n")) << lines;
    EXPECT_FALSE(fs::exists(out));
}

// A store given by folder is named after the package its index names; with
// the index gone, after the package folder it lies in, or else its own name.
TEST_F(Salvage, AStoreGivenByFolderIsNamedAfterWhatNamesIt) {
    struct Case {
        const char* what;
        std::string package;   // of the store written
        fs::path copy;         // where its copy lies, below the scratch folder
        bool keep_index;
        std::vector<std::string> filters;
        std::string archive;   // its name without the time; empty: none
        json game, named_package, store_package;
    };
    const std::vector<Case> cases = {
        {"the index names a catalogued game", hades, "backups/hades wgs", true, {}, "hades_26_salvage", "Hades",
         hades, hades},
        {"no index, in a package's folder", widgets, fs::path("backups") / widgets / "SystemAppData" / "wgs", false, {},
         "acme.widgets_26_salvage", widgets, widgets, nullptr},
        {"no index, in a package's folder, that game asked for", widgets,
         fs::path("backups") / widgets / "SystemAppData" / "wgs", false, {"-g", widgets},
         "acme.widgets_26_salvage", widgets, widgets, nullptr},
        {"no index, in a folder of its own", widgets, "backups/Old Saves", false, {}, "old_saves_26_salvage", nullptr,
         nullptr, nullptr},
        {"no index, in a folder of its own, a game asked for", widgets, "backups/Old Saves", false, {"-g", widgets},
         "", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string lost_folder;
        write_user(c.package, [&](UserSpec& u) {
            u.container("Main").file("Profile", "p", t0);
            auto& lost = u.lost_container();
            lost.guid = next_guid();
            lost_folder = guid_name(*lost.guid);
            lost.file("data", "lost", t0 + 2);
        });
        const fs::path copy = scratch / c.copy;
        fs::remove_all(scratch / "backups");
        fs::create_directories(copy.parent_path());
        const fs::path original = save_store_path(root, c.package);
        fs::copy(original, copy, fs::copy_options::recursive);
        // A copy keeps the files' times, as a backup would.
        for (const auto& e : fs::recursive_directory_iterator(original))
            if (e.is_regular_file()) fs::last_write_time(copy / fs::relative(e.path(), original), e.last_write_time());
        if (!c.keep_index) fs::remove(copy / "1A_2B" / "containers.index");
        std::vector<std::string> args = {"salvage", "--json", "--store", path_text(copy), "-o", path_text(out)};
        args.insert(args.end(), c.filters.begin(), c.filters.end());
        Result r = run(args);
        const json doc = r.doc();
        if (c.archive.empty()) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(doc["archives"], json::array());
            EXPECT_EQ(doc["unmatched"]["games"], json::array({widgets}));
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(doc["archives"].size(), 1u) << doc.dump(2);
        const json& a = doc["archives"][0];
        EXPECT_EQ(a["game"], c.game.is_null() ? json("store \"" + path_text(copy) + "\"") : c.game);
        EXPECT_EQ(a["package"], c.named_package);
        EXPECT_EQ(a["store_package"], c.store_package);
        const std::string name = c.archive + "_" + moment + ".zip";
        EXPECT_EQ(a["path"], path_text(out / name));
        if (c.keep_index) {
            EXPECT_EQ(a["index_fault"], nullptr);
            expect_archive(out / name, {{"lost-" + lost_folder + "/v1/data", "lost_container", "lost", t0 + 2}});
        } else {
            // Every folder is lost then, the one the index named too.
            EXPECT_NE(a["index_fault"].get<std::string>().find("is missing"), std::string::npos) << a;
            ASSERT_EQ(a["entries"].size(), 2u) << a.dump(2);
            EXPECT_EQ(a["entries"][0]["name"], "lost-" + lost_folder + "/v1/data");
            EXPECT_TRUE(a["entries"][1]["name"].get<std::string>().ends_with("/v1/Profile")) << a;
            EXPECT_NE(r.err.find("; every container folder it does not name is salvaged as lost-FOLDER"),
                      std::string::npos) << r.err;
        }
    }
}

// A user whose archive cannot be written fails alone: the others are
// written, and the document keeps the failed user with what was said of it.
TEST_F(Salvage, AUserThatFailsIsKeptWithWhatWasSaidOfIt) {
    fs::remove_all(root);
    test::StoreWriter store(root);
    auto& failing = store.package(widgets).user("1A_2B").container("Slot");
    failing.unlisted_file("stray", t0).other_file("desktop.ini", "");
    store.package(widgets).user("0F_00").lost_container().file("Slot", "lost", t0);
    // A gamertag too long for any file name: its archive cannot be created.
    const std::string long_tag(300, 'g');
    store.identity(R"({"XboxUserId": 26, "Gamertag": ")" + long_tag + R"("})");
    store.write();
    Result r = run({"salvage", "--json", "-o", path_text(out)});
    EXPECT_EQ(r.status, 3) << r.err;
    const json doc = r.doc();
    ASSERT_EQ(doc["archives"].size(), 2u) << doc.dump(2);
    EXPECT_EQ(doc["archives"][0]["outcome"], "written");
    const json& a = doc["archives"][1];
    EXPECT_EQ(a["user"], long_tag);
    EXPECT_EQ(a["outcome"], "failed");
    EXPECT_EQ(a["path"], nullptr);
    EXPECT_EQ(a["entries"], json::array());
    ASSERT_EQ(a["skipped"].size(), 1u);
    EXPECT_NE(a["skipped"][0]["path"].get<std::string>().find("desktop.ini"), std::string::npos);
    ASSERT_EQ(doc["failures"].size(), 1u);
    EXPECT_EQ(doc["failures"][0]["user"], long_tag);
    EXPECT_NE(r.err.find("savefile-store: error: " + widgets + ", user " + long_tag + ": "), std::string::npos) << r.err;
    // The other user's archive, and no temporary file.
    EXPECT_EQ(salvage_names_in(out), std::set<std::string>{"acme.widgets_15_salvage_" + moment + ".zip"});
}

// A stop request (Ctrl+C, SIGTERM, SIGHUP) ends the run before the next
// user: nothing is written, and the run's top reports it.
TEST_F(Salvage, AStopRequestEndsTheRun) {
    write_user(widgets, [](UserSpec& u) { u.lost_container().file("Slot", "lost"); });
    request_stop(StopRequest::terminate);
    bool interrupted = false;
    try {
        run({"salvage", "-o", path_text(out)});
    } catch (const Interrupted& e) {
        interrupted = e.request() == StopRequest::terminate;
    }
    forget_stop_request();
    EXPECT_TRUE(interrupted);
    EXPECT_FALSE(fs::exists(out));
}

// Entry names that differ only until they are made safe ("a\b" and "a/b")
// stay distinct, the later one renamed and said; ".." and ".." stay two
// visible components, never resolved to nothing.
TEST_F(Salvage, EntryNamesStayDistinctOnceMadeSafe) {
    Guid shared = next_guid();
    write_user(widgets, [&](UserSpec& u) {
        u.container("a\\b").unlisted_file(shared, "backslash", t0 + 2);
        u.container("a/b").unlisted_file(shared, "slash", t0 + 2);
        auto& dots = u.container("..");
        dots.number = 3;
        dots.older_list(2).file("..", "dots", t0);
    });
    Result r = run({"salvage", "-o", path_text(out)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.find("savefile-store: warning: Acme.Widgets_8x7k2p0q, user 26: the entry name \"a/b/unnamed/" +
                           guid_name(shared) + "\" is taken by an earlier entry") != std::string::npos)
        << r.err;
    // Ties in time go by the store's names: "a/b" before "a\b".
    expect_archive(out / ("acme.widgets_26_salvage_" + moment + ".zip"),
                   {{"a/b/unnamed/" + guid_name(shared), "unlisted", "slash", t0 + 2},
                    {"a/b/unnamed/" + guid_name(shared) + "~2", "unlisted", "backslash", t0 + 2},
                    {"%2E%2E/v2/%2E%2E", "older_list", "dots", t0}});
}

}  // namespace
}  // namespace sfe
