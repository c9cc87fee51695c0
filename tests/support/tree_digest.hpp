// Everything below a folder as one text, to show that a run changed nothing
// there: compare the digest taken before with the one taken after.
#pragma once

#include <filesystem>
#include <string>

namespace sfe::test {

// Every entry below `root`, by path: its type and permissions; a regular
// file's size, modification time and bytes; a folder's modification time
// (a name created and removed again changes it); a link's target. Links are
// not followed.
std::string tree_digest(const std::filesystem::path& root);

}  // namespace sfe::test
