// savefile-store salvage's command line, and what `list` says salvage would
// find for each user, in the table and in JSON.
#include "errors.hpp"
#include "store/user_folders.hpp"
#include "store_cli/command_line.hpp"
#include "store_cli/store_program.hpp"
#include "support/assertions.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_console.hpp"
#include "support/test_packages.hpp"
#include "text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::hades;
using test::widgets;
using test::contains;
using test::ScratchDir;

// The parser is called with no process environment in between: the default packages root and the
// gamertags root are plain arguments, so each expected path below is one the test itself passed
// in.
TEST(SalvageCommandLine, TakesTheSelectionAnOutputFolderAndADryRun) {
    ScratchDir scratch;
    const fs::path default_root = "default root", gamertags = "gamertags root";
    // The root is an argument of each call, so that the last mistake below can pass none and reach
    // the LOCALAPPDATA message.
    auto parse = [&](const std::vector<std::string>& args, std::optional<fs::path> root) {
        return parse_store_command_line(args, root, gamertags);
    };
    // ASSERT macros need a function that returns void, so this lambda uses EXPECT and hands back
    // an empty request on a mismatch; std::get on the wrong alternative would throw and end the
    // test without the field checks.
    auto salvage = [&](const std::vector<std::string>& args) {
        StoreCommand c = parse(args, default_root);
        EXPECT_TRUE(std::holds_alternative<SalvageRequest>(c)) << ::testing::PrintToString(args);
        return std::holds_alternative<SalvageRequest>(c) ? std::get<SalvageRequest>(c) : SalvageRequest{};
    };
    SalvageRequest plain = salvage({"salvage"});
    EXPECT_EQ(plain.common.from.packages_root, default_root);
    EXPECT_EQ(plain.common.from.store, std::nullopt);
    EXPECT_EQ(plain.common.from.gamertags_root, gamertags);
    EXPECT_TRUE(plain.common.from.games.empty());
    EXPECT_TRUE(plain.common.from.users.empty());
    // An empty path stands for "no --out given"; the optional store is nullopt in the same way.
    EXPECT_EQ(plain.out, fs::path());
    EXPECT_FALSE(plain.dry_run);
    EXPECT_FALSE(plain.common.json);
    EXPECT_FALSE(plain.common.quiet);

    const std::string d = path_text(scratch.path());
    // Repeated -g and --game options add to one list in the order given, and the "--game="
    // spelling works with a name outside ASCII. The --out folder "not yet" does not exist, and
    // parsing accepts that.
    SalvageRequest full = salvage({"salvage", "--store", d, "-g", "Hades", "--game=Ōkami", "-u", "26", "-o",
                                   path_text(scratch / "not yet"), "-n", "--json", "-q"});
    EXPECT_EQ(full.common.from.store, scratch.path());
    EXPECT_EQ(full.common.from.games, (std::vector<std::string>{"Hades", "Ōkami"}));
    EXPECT_EQ(full.common.from.users, std::vector<std::string>{"26"});
    EXPECT_EQ(full.out, scratch / "not yet");
    EXPECT_TRUE(full.dry_run);
    EXPECT_TRUE(full.common.json);
    EXPECT_TRUE(full.common.quiet);
    EXPECT_EQ(salvage({"salvage", "--packages", d, "--out", d, "--dry-run"}).common.from.packages_root, scratch.path());

    // Mistakes are usage errors, one line that names the command's help.
    test::write_file(scratch / "a file", "x");
    fs::path root = scratch / "Packages";
    // The store has to be on disk before the cases are parsed: the --packages case is recognised
    // as a store folder by what is there, and the --out case needs "a file" to exist.
    test::StoreWriter store(root);
    store.package(hades).user("1A_2B").container("Main").file("Profile", "p");
    store.write();
    struct Case {
        std::vector<std::string> args;
        std::optional<fs::path> root;
        // A piece of the message that tells this mistake from the others; the ending common to all
        // of them is checked in the loop.
        std::string gist;
    };
    const std::vector<Case> cases = {
        {{"salvage", "--raw"}, default_root, "--raw"},
        {{"salvage", "-o", path_text(scratch / "a file")}, default_root, "--out: \""},
        {{"salvage", "--packages", path_text(save_store_path(root, hades))}, default_root,
         "is a store folder, not a packages folder; use --store"},
        {{"salvage", "--packages", d, "--store", d}, default_root, "excludes"},
        {{"salvage"}, std::nullopt, "LOCALAPPDATA is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        StoreCommand command = parse(c.args, c.root);
        // ASSERT, because the std::get on the next line would throw if the command line had been
        // accepted.
        ASSERT_TRUE(std::holds_alternative<CommandLineReply>(command));
        const auto& reply = std::get<CommandLineReply>(command);
        EXPECT_EQ(reply.status, usage_error_status);
        EXPECT_TRUE(reply.to_error);
        EXPECT_TRUE(contains(reply.text, c.gist)) << reply.text;
        EXPECT_TRUE(reply.text.ends_with("; see 'savefile-store salvage --help'\n")) << reply.text;
        // Together with the ends_with check, which already requires a final newline, a count of
        // one means that the whole message is a single line.
        EXPECT_EQ(std::count(reply.text.begin(), reply.text.end(), '\n'), 1) << reply.text;
    }

    // The command is in the program's help; its own help shows its options
    // and the statuses.
    const std::string top = std::get<CommandLineReply>(parse({"--help"}, default_root)).text;
    // The spaces on both sides match the command's own row in the list of commands, not a mention
    // of salvage inside a sentence.
    EXPECT_TRUE(contains(top, "  salvage ")) << top;
    const std::string help = std::get<CommandLineReply>(parse({"salvage", "--help"}, default_root)).text;
    for (const char* shown : {"--store WGS_FOLDER", "-g,--game TITLE_OR_PACKAGE", "-u,--user LABEL", "-o,--out DIR",
                              "-n,--dry-run", "--json", "-q,--quiet", "4 done, but saves were left out"})
        EXPECT_TRUE(contains(help, shown)) << help;
}

// Each user's line in the listing says how many files, and bytes, salvage
// would find; the JSON says it for every user. A user whose index is gone
// cannot be listed, but salvage still finds its files.
TEST(SalvageInTheListing, EachUserShowsWhatSalvageWouldFind) {
    ScratchDir scratch;
    fs::path root = scratch / "Packages";
    test::StoreWriter store(root);
    // The label is the hexadecimal part before the underscore, shown in decimal: 1A gives 26, and
    // 0F, used below, gives 15.
    auto& found = store.package(hades).user("1A_2B");
    auto& main = found.container("Main");
    // Number 2 is the container's current list, which leaves number 1 free for the older list
    // below. Salvage counts "older bytes" (11) and the lost container's "lost" (4), so 2 files and
    // 15 bytes; "new" is still named by the index and is not counted.
    main.number = 2;
    main.file("Profile", "new");
    main.older_list(1).file("Profile", "older bytes");
    found.lost_container().file("Slot", "lost");
    store.package(hades).user("0F_00").container("Main").file("Profile", "p");
    store.package(widgets).user("0F_00").container("C").file("F", "abc");
    store.write();
    // This comes after write(), which makes the index. Without it nothing names the file "abc", so
    // this user's one file of 3 bytes becomes something to salvage.
    fs::remove(save_store_path(root, widgets) / "0F_00" / "containers.index");

    test::TestConsole text;
    // One unreadable user makes the status 3, yet the listing is still printed in full; the JSON
    // run below ends with the same status.
    EXPECT_EQ(run_store_command({"list"}, text, root, root), 3) << text.err();
    const std::string found_line =
        "  ! 26: 2 files (15 bytes) that the index no longer names; savefile-store salvage copies them out\n";
    EXPECT_TRUE(contains(text.out(), found_line)) << text.out();
    EXPECT_TRUE(contains(text.out(), "  ! 15: cannot be read: ")) << text.out();
    EXPECT_TRUE(contains(text.out(), "  ! 15: 1 file (3 bytes) that the index no longer names; savefile-store "
                                     "salvage copies it out\n"))
        << text.out();
    // Nothing to find: no line.
    EXPECT_FALSE(contains(text.out(), "  ! 15: 0 files")) << text.out();

    test::TestConsole as_json;
    EXPECT_EQ(run_store_command({"list", "--json"}, as_json, root, root), 3) << as_json.err();
    const nlohmann::json doc = nlohmann::json::parse(as_json.out());
    // ASSERT guards the indexing that follows: operator[] on a const json value does not check for
    // a missing element.
    ASSERT_EQ(doc["stores"].size(), 2u) << doc.dump(2);
    // The stores are not in the order in which the test added them: widgets, added second and now
    // without its index, is stores[0], and hades is stores[1].
    const nlohmann::json& lost_index = doc["stores"][0]["users"][0];
    EXPECT_TRUE(lost_index["error"].is_string()) << lost_index;
    EXPECT_EQ(lost_index["salvage"], nlohmann::json::parse(R"({"files": 1, "bytes": 3})"));
    const nlohmann::json& users = doc["stores"][1]["users"];
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0]["label"], "15");
    // The table says nothing for this user, while the JSON writes the zeros out, so a reader of
    // the JSON finds the same keys for each user.
    EXPECT_EQ(users[0]["salvage"], nlohmann::json::parse(R"({"files": 0, "bytes": 0})"));
    EXPECT_EQ(users[1]["label"], "26");
    EXPECT_EQ(users[1]["salvage"], nlohmann::json::parse(R"({"files": 2, "bytes": 15})"));
}

}  // namespace
}  // namespace sfe
