// What savefile-store place says when it cannot go on, in-process with a
// machine of the test's own (what the Steam search finds, whether Steam
// runs): the real cause and what to do about it, the status a script can go
// by, and the program's own line breaks kept as line breaks.
#include "errors.hpp"
#include "store_cli/command_line.hpp"
#include "store_cli/common/exit_status.hpp"
#include "store_cli/place/place_command.hpp"
#include "core/place/place_source.hpp"
#include "support/assertions.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"
#include "support/test_console.hpp"
#include "text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#else
#include <windows.h>
#endif
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sfe {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

class PlaceMessages : public ::testing::Test {
protected:
    PlaceMessages() {
        test::StoreWriter store(root());
        store.game("Hades").user("1A_2B").container("Hades").file("Profile1.sav", "new");
        store.write();
        fs::create_directories(scratch / "work");
    }
    fs::path root() const { return scratch / "Packages"; }
    // Steam's folder on the test's machine (a library would be the same).
    fs::path steam_folder() const { return scratch / "Steam"; }

    struct Result {
        int status;
        std::string out, err;
    };
    Result place(std::vector<std::string> more, const PlaceMachine& machine) {
        std::vector<std::string> args = {"place", "--packages", path_text(root())};
        args.insert(args.end(), more.begin(), more.end());
        StoreCommand command = parse_store_command_line(args, root(), root());
        const auto* request = std::get_if<PlaceRequest>(&command);
        if (!request) {
            ADD_FAILURE() << std::get<CommandLineReply>(command).text;
            return {-1, "", ""};
        }
        test::WorkingDirectory cwd(scratch / "work");
        test::TestConsole console;
        int status = place_saves(*request, console, {}, machine);
        return {status, console.out(), console.err()};
    }
    // The journals and locks of the placings in the test's own folder.
    PlaceMachine machine(steam::SaveFolderSearch search, bool steam_running = false) const {
        PlaceMachine m;
        m.steam_running = [steam_running] { return steam_running; };
        m.find_folders = [search](const SteamVersion&, const steam::SteamOptions&) { return search; };
        m.steam_folders = [this] { return std::vector<fs::path>{steam_folder()}; };
        m.placings = scratch / "placings";
        return m;
    }

    ScratchDir scratch;
};

TEST_F(PlaceMessages, EachCauseIsSaidWithWhatToDoAndItsStatus) {
    const fs::path a = scratch / "steam" / "a", b = scratch / "steam" / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    struct Case {
        const char* label;
        steam::SaveFolderSearch search;
        std::vector<std::string> args;
        int status;
        std::string said;  // on standard error, line breaks included
    };
    steam::SaveFolderSearch looked;
    looked.looked_in = {scratch / "x" / "Saved Games" / "Hades", scratch / "y" / "Saved Games" / "Hades"};
    steam::SaveFolderSearch warned = looked;
    warned.warnings = {"the Steam library \"/mnt/sd\" that libraryfolders.vdf lists is not there: is the drive that "
                       "holds it mounted?"};
    steam::SaveFolderSearch bad_user;
    bad_user.steam_user_problem = "--steam-user \"Kiryu\" is not a Steam account id: give the number of an account";
    bad_user.accounts = {{12345, "Ann\x1b[2J"}, {777, ""}};
    steam::SaveFolderSearch not_accounts;
    not_accounts.candidates = {{a, "", "", false}, {b, "", "", false}};
    steam::SaveFolderSearch two_accounts;
    two_accounts.candidates = {{a, "12345", "Ann", true}, {b, "12346", "Bob", true}};
    const Case cases[] = {
        // The first message a person sees before the Steam version ran:
        // its own lines, no "\x0a".
        {"no folder yet", looked, {}, status_failed,
         "Start the Steam version of the game once, quit it, and run this again (or name the folder with --into "
         "DIR). Looked for:\n  " + display_path(looked.looked_in[0]) + "\n  " + display_path(looked.looked_in[1]) +
             "\n"},
        {"no folder, for a reason warned of", warned, {}, status_failed,
         "savefile-store: warning: the Steam library \"/mnt/sd\" that libraryfolders.vdf lists is not there: is the "
         "drive that holds it mounted?\nsavefile-store: error: Hades: no save folder of the Steam version was found, "
         "for the reasons warned of above; mend them, or name the folder with --into DIR. Looked for:\n"},
        {"--steam-user that is no account id", bad_user, {"--steam-user", "Kiryu"}, usage_error_status,
         "is not a Steam account id: give the number of an account. The Steam accounts here:\n"
         "  12345 (Steam id 76561197960278073) Ann\\x1b[2J\n  777 (Steam id 76561197960266505)\n"},
        {"folders that are not accounts", not_accounts, {}, usage_error_status,
         "Hades: the Steam version has 2 save folders here; they are not the folders of different Steam accounts: "
         "choose one with --into DIR (they are listed below)\n"},
        {"folders of two accounts", two_accounts, {}, usage_error_status,
         "Hades: the Steam version has 2 save folders here; choose one with --steam-user ID (or --into DIR)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Result r = place(c.args, machine(c.search));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\\x0a"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Start the Steam version") != std::string::npos,
                  std::string(c.label) == "no folder yet")
            << r.err;
    }
}

// A dry run ends as the real run would now: a script uses it to check first.
TEST_F(PlaceMessages, ADryRunWhileSteamRunsEndsAsTheRealRunWould) {
    const fs::path folder = steam_folder() / "steamapps" / "compatdata" / "1145360" / "pfx" / "Hades";
    fs::create_directories(folder);
    test::write_file(folder / "Profile1.sav", "old");
    const std::string into = path_text(folder);
    Result r = place({"--into", into, "--dry-run", "--json"}, machine({}, true));
    EXPECT_EQ(r.status, status_failed) << r.err;
    EXPECT_NE(r.err.find("dry run: the real run would refuse now: Steam is running"), std::string::npos) << r.err;
    EXPECT_EQ(test::read_file(folder / "Profile1.sav"), "old");
    // The backup archive the real run would write is named, and not written.
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_TRUE(j["would_back_up"].is_string()) << r.out;
    const fs::path backup = path_from_utf8(j["would_back_up"].get<std::string>());
    EXPECT_TRUE(backup.filename().string().starts_with("hades_26_before-place_")) << backup;
    EXPECT_TRUE(j["backup"].is_null());
    EXPECT_TRUE(fs::is_empty(scratch / "work"));

    Result quit = place({"--into", into, "--dry-run"}, machine({}, false));
    EXPECT_EQ(quit.status, status_done) << quit.err;
}

// A dry run also ends with 3 where the real run would fail for want of a
// folder it may write in or of room on a disk, and says which.
TEST_F(PlaceMessages, ADryRunSaysWhyTheDisksWouldFailTheRealRun) {
    const fs::path into = scratch / "into";
    fs::create_directories(into);
    test::write_file(into / "Profile1.sav", "older save");  // replaced: 10 bytes into the backup
    const fs::path work = scratch / "work";
    struct Case {
        const char* label;
        std::optional<std::uint64_t> room_into, room_work;  // nothing: the system cannot tell
        bool into_writable, work_writable;
        int status;
        std::string said;
    };
    const std::uint64_t lots = 1u << 30;
    const Case cases[] = {
        {"room enough", lots, lots + 1, true, true, status_done, ""},
        {"the room cannot be told", std::nullopt, std::nullopt, true, true, status_done, ""},
        {"a read-only folder", lots, lots + 1, false, true, status_failed,
         "dry run: the real run would fail now: \"" + display_path(into) + "\" cannot be written"},
        {"a read-only folder for the backup", lots, lots + 1, true, false, status_failed,
         "the backup archive's folder \"" + display_path(work) + "\" cannot be written; name another with "
         "--backup-dir DIR"},
        {"no room for the saves", 2, lots + 1, true, true, status_failed,
         "the disk that holds \"" + display_path(into) + "\" has 2 bytes free, and the saves need 3 bytes"},
        {"no room for the backup on its own disk", lots, 100, true, true, status_failed,
         "the disk that holds \"" + display_path(work) + "\" has 100 bytes free, and the backup archive needs"},
        // One disk (the same figures): the saves and the backup together.
        {"room for the saves, not for both", 500, 500, true, true, status_failed,
         "has 500 bytes free, and the saves and the backup archive need"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PlaceMachine m = machine({});
        m.disk_room = [&](const fs::path& folder) -> std::optional<platform::DiskRoom> {
            const std::optional<std::uint64_t> room = folder == into ? c.room_into : c.room_work;
            if (!room) return std::nullopt;
            return platform::DiskRoom{1u << 31, *room};
        };
        m.may_write_in = [&](const fs::path& folder, std::error_code& ec) {
            ec.clear();
            return folder == into ? c.into_writable : c.work_writable;
        };
        Result r = place({"--into", path_text(into), "--dry-run"}, m);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.said.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err << "\nnot found: " << c.said;
        }
        EXPECT_EQ(test::read_file(into / "Profile1.sav"), "older save");
    }
}

#ifndef _WIN32
#ifdef __linux__
// A folder in which no name can be created, removed or renamed, for root
// too (the file system's immutable flag, as chattr +i sets it), while this
// lives; where the file system or the process's rights do not allow that,
// set() is false and nothing changed.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const fs::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        int flags = 0;
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
        before_ = flags;
        flags |= FS_IMMUTABLE_FL;
        set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~ImmutableFolder() {
        if (set_) ::ioctl(fd_, FS_IOC_SETFLAGS, &before_);
        if (fd_ >= 0) ::close(fd_);
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;
    bool set() const { return set_; }

private:
    int fd_;
    int before_ = 0;
    bool set_ = false;
};
#endif

// The system's own answer: a folder the real run cannot write in. For a
// user, one without write permission; for root, who passes permissions, one
// the file system keeps from every change.
TEST_F(PlaceMessages, ADryRunIntoAReadOnlyFolderEndsAsTheRealRunWould) {
    const fs::path into = scratch / "into";
    fs::create_directories(into);
    test::write_file(into / "Profile1.sav", "old");
#ifdef __linux__
    std::optional<ImmutableFolder> immutable;
#endif
    if (geteuid() == 0) {
#ifdef __linux__
        immutable.emplace(into);
        if (!immutable->set())
            GTEST_SKIP() << "root writes into a folder whatever its permissions, and this file system (or this "
                            "process, without CAP_LINUX_IMMUTABLE) cannot make a folder immutable";
#else
        GTEST_SKIP() << "root writes into a folder whatever its permissions";
#endif
    } else {
        fs::permissions(into, fs::perms::owner_read | fs::perms::owner_exec);
    }
    Result dry = place({"--into", path_text(into), "--dry-run"}, machine({}));
    Result real = place({"--into", path_text(into), "--backup-dir", path_text(scratch / "work")}, machine({}));
#ifdef __linux__
    immutable.reset();
#endif
    fs::permissions(into, fs::perms::owner_all);
    EXPECT_EQ(dry.status, status_failed) << dry.err;
    EXPECT_NE(dry.err.find("cannot be written (read-only"), std::string::npos) << dry.err;
    EXPECT_EQ(real.status, dry.status) << real.err;
    EXPECT_EQ(test::read_file(into / "Profile1.sav"), "old");
    EXPECT_EQ(test::names_in(into), std::set<std::string>{"Profile1.sav"});
}
#endif

#ifdef _WIN32
// A save the game holds open cannot be replaced: said in one sentence, with
// what to close, and every file as it was.
TEST_F(PlaceMessages, ASaveHeldOpenIsSaidWithWhatToClose) {
    const fs::path into = scratch / "into";
    test::write_file(into / "Profile1.sav", "old");
    HANDLE held = CreateFileW((into / "Profile1.sav").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Result r = place({"--into", path_text(into)}, machine({}));
    CloseHandle(held);
    EXPECT_EQ(r.status, status_failed) << r.err;
    EXPECT_NE(r.err.find("cannot replace \"" + display_path(into / "Profile1.sav") +
                         "\": another program has it open (close the game and Steam, then run place again)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(".placing"), std::string::npos) << r.err;
    EXPECT_EQ(test::read_file(into / "Profile1.sav"), "old");
}
#endif

// Steam gets in the way only of the folders it manages: those it is asked
// for, and any within its own folder or a library (userdata, a Proton
// prefix). A folder elsewhere is placed into while it runs, with no word of
// Steam Cloud.
TEST_F(PlaceMessages, SteamRunningStopsOnlyAPlacingIntoAFolderSteamManages) {
    struct Case {
        const char* label;
        fs::path folder;
        bool found_through_steam;
        int status;
    };
    const fs::path userdata = steam_folder() / "userdata" / "12345" / "1145360" / "remote";
    const Case cases[] = {
        {"found through Steam", userdata, true, status_failed},
        {"--into Steam's userdata", userdata, false, status_failed},
        {"--into Steam's folder, named with a trailing separator and \"..\"",
         steam_folder() / "steamapps" / ".." / "userdata" / "", false, status_failed},
        {"--into a folder outside Steam", scratch / "elsewhere" / "Hades", false, status_done},
        {"--into a folder beside Steam's, its name longer", scratch / "SteamBackup", false, status_done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(scratch / "placings");
        fs::remove_all(scratch / "work");
        fs::create_directories(scratch / "work");
        fs::create_directories(c.folder);
        test::write_file(c.folder / "Profile1.sav", "old");
        steam::SaveFolderSearch search;
        if (c.found_through_steam) search.candidates = {{c.folder, "12345", "Ann", true}};
        Result r = place(c.found_through_steam ? std::vector<std::string>{}
                                               : std::vector<std::string>{"--into", path_text(c.folder)},
                         machine(search, true));
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == status_failed) {
            EXPECT_NE(r.err.find("Steam is running"), std::string::npos) << r.err;
            EXPECT_EQ(test::read_file(c.folder / "Profile1.sav"), "old");
        } else {
            EXPECT_EQ(r.err.find("Steam"), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("Steam Cloud"), std::string::npos) << r.out;
            EXPECT_EQ(test::read_file(c.folder / "Profile1.sav"), "new");
        }
    }
}

// Thousands of small saves do not make thousands of lines: the first ones
// and how many more, every one with --verbose (and in --json).
TEST_F(PlaceMessages, ALongListIsSummarisedUnlessVerbose) {
    fs::remove_all(root());
    test::StoreWriter store(root());
    auto& container = store.game("Hades").user("1A_2B").container("Hades");
    for (int i = 0; i < 13; ++i) container.file("Save" + std::to_string(100 + i) + ".sav", "s");
    store.write();
    const fs::path into = scratch / "into";
    auto lines_with = [](const std::string& text, const std::string& start) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = text.find("\n" + start, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    struct Case {
        std::vector<std::string> more;
        std::size_t listed;
        std::string summary;  // empty: none
    };
    const Case cases[] = {
        {{"--dry-run"}, 10, "\n  and 3 more files to add or replace (--verbose lists every one)\n"},
        {{}, 10, "\nand 3 more files placed (13 files in all; --verbose lists every one)\n"},
        {{"--verbose"}, 13, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.more));
        fs::remove_all(into);
        fs::create_directories(into);
        std::vector<std::string> args = {"--into", path_text(into)};
        args.insert(args.end(), c.more.begin(), c.more.end());
        Result r = place(args, machine({}));
        EXPECT_EQ(r.status, status_done) << r.err;
        const bool dry = !c.more.empty() && c.more[0] == "--dry-run";
        EXPECT_EQ(lines_with(r.out, dry ? "  add     " : "placed "), c.listed) << r.out;
        if (c.summary.empty()) {
            EXPECT_EQ(r.out.find(" more file"), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
        }
    }
    Result j = place({"--into", path_text(scratch / "into"), "--json"}, machine({}));
    EXPECT_EQ(nlohmann::json::parse(j.out)["plan"].size(), 13u) << j.out;
}

#ifndef _WIN32
// --into a link: said so, with the folder it leads to; a trailing slash
// changes nothing.
TEST_F(PlaceMessages, IntoALinkIsSaidSoWhateverTheTrailingSlash) {
    fs::create_directories(scratch / "real");
    fs::create_directory_symlink(scratch / "real", scratch / "link");
    for (const std::string& into : {path_text(scratch / "link"), path_text(scratch / "link") + "/"}) {
        SCOPED_TRACE(into);
        Result r = place({"--into", into}, machine({}));
        EXPECT_EQ(r.status, usage_error_status) << r.err;
        EXPECT_NE(r.err.find("--into \"" + display_path(scratch / "link") +
                             "\" is a link to another folder; links are not followed into: name the folder itself, "
                             "--into \"" + display_path(scratch / "real") + "\""),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(fs::is_empty(scratch / "real"));
    }
    // The folder itself, with or without its slash: placed, and shown alike.
    for (const std::string& into : {path_text(scratch / "real") + "/", path_text(scratch / "real")}) {
        SCOPED_TRACE(into);
        fs::remove_all(scratch / "real");
        fs::create_directories(scratch / "real");
        Result r = place({"--into", into}, machine({}));
        EXPECT_EQ(r.status, status_done) << r.err;
        EXPECT_NE(r.out.find("placed " + display_path(scratch / "real" / "Profile1.sav") + "\n"), std::string::npos)
            << r.out;
    }
}
#endif

}  // namespace
}  // namespace sfe

namespace sfe {
namespace {

// The user an archive's name tells, after the game's prefix: a browser's
// second copy of the download keeps it.
TEST(PlaceArchiveName, TheUserIsReadFromEveryFormOfTheName) {
    struct Case {
        std::string rest;
        std::optional<std::string> user;
    };
    const Case cases[] = {
        {"Player One_2024-01-02_03_04_05.zip", "Player One"},
        {"Player One_2024-01-02_03_04_05 (1).zip", "Player One"},
        {"Player One_2024-01-02_03_04_05-2 (12).zip", "Player One"},
        {"Player One_2024-01-02_03_04_05-2.zip", "Player One"},
        {"26_before-place_2024-01-02_03_04_05.zip", "26"},
        {"Player One_2024-01-02_03_04_05 (x).zip", std::nullopt},
        {"Player One_2024-01-02_03_04_05 ().zip", std::nullopt},
        {"Player One.zip", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(archive_name_label(c.rest), c.user) << c.rest;
}

}  // namespace
}  // namespace sfe
