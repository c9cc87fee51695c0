// The names savefile-store gives its archives. Their parts come from data
// (a package's name in a store copied from another PC, a gamertag), and the
// archives travel to NTFS and exFAT drives: every part is made safe on every
// system, and the name is checked to be one plain file name before anything
// is created.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sfe {

// A part of a file name from data, made safe: separators, NUL and every
// other control character (C0, DEL, C1), bidirectional formatting
// characters, the characters Windows forbids (<>:"|?*) and bytes that are
// no UTF-8 become "_" (store_cli/common/name_characters.hpp); a part that is "." or
// "..", a Windows device name (CON, NUL, COM1 ...; also before an
// extension) or that ends in a dot or a space is changed so that it is none.
std::string safe_name_part(std::string_view text);

// The archive's name without ".zip": prefix_label_time, where the prefix is
// the title made fit for a file name (as the extractor names its archives)
// and both the prefix and the label are made safe.
std::string store_archive_base(std::string_view title, std::string_view label, std::string_view time);

// The n-th name for a base: base.zip, then base-2.zip, base-3.zip ...
std::string numbered_archive_name(std::string_view base, unsigned n);

// Whether `name` is one file name that stays in the folder it is joined to:
// no separator, no root or drive, not "." or "..".
bool is_plain_file_name(const std::filesystem::path& name);

}  // namespace sfe
