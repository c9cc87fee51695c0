// The runner's unprivileged runs: as root, the program under test meets a
// file only root may read as a user would, not as root, who reads anything.
#include "e2e.hpp"

#include "store/user_folders.hpp"

#include <unistd.h>

namespace sfe::test {
namespace {

namespace fs = std::filesystem;

class Unprivileged : public EndToEnd {};

TEST_F(Unprivileged, AFileOnlyItsOwnerMayReadIsUnreadableToTheProgram) {
    if (platform.windows) GTEST_SKIP() << "Wine refuses a prefix that another user owns";
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
    const std::string package = "Acme.Widgets_8x7k2p0q";
    store.package(package).user("1A_2B").container("Slot").file("data", "d");
    store.write();
    store_written = true;
    fs::path index = save_store_path(root, package) / "1A_2B" / "containers.index";
    fs::permissions(index, fs::perms::owner_read | fs::perms::owner_write);
    // What the caller must do: every folder down to the store and the
    // working and temporary folders reachable by others.
    fs::permissions(scratch.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    for (const fs::path& dir : {work, tmp})
        fs::permissions(dir, fs::perms::others_all, fs::perm_options::add);

    options.program = Program::store;
    options.args = {"list", "--packages", root.string()};
    RunResult as_root = run_program(options);
    EXPECT_EQ(as_root.status, 0) << as_root.out << as_root.err;

    options.unprivileged = true;
    RunResult as_nobody = run_program(options);
    EXPECT_EQ(as_nobody.status, 3) << as_nobody.out << as_nobody.err;
    EXPECT_NE((as_nobody.out + as_nobody.err).find("Permission denied"), std::string::npos)
        << as_nobody.out << as_nobody.err;

    // A working folder that nobody cannot enter is named before the program starts.
    fs::permissions(work, fs::perms::others_all, fs::perm_options::remove);
    RunResult no_entry = run_program(options);
    EXPECT_EQ(no_entry.status, 126);
    EXPECT_NE(no_entry.err.find("cannot enter the working folder"), std::string::npos) << no_entry.err;
}

}  // namespace
}  // namespace sfe::test
