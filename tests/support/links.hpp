// Links made for tests, on every system the tests run on. Under Wine the
// link is a Linux symbolic link (made by /bin/ln), which Wine shows as a
// reparse point, as Proton shows the links in a game's prefix; on Windows a
// symbolic link where the system lets an ordinary user make one.
#pragma once

#include <filesystem>

namespace sfe::test {

// Makes `link` a link to `target` (which need not exist); false when the
// system cannot make one here, or cannot show it as a link (Wine, for a link
// to anything but a folder): the test then skips what needs it.
bool make_link(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace sfe::test
