// The Xbox app's identity file: the id and gamertag of the one user it keeps.
// Despite its name (XboxLiveGamer.xml) it holds JSON text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sfe {

// Where the identity file lies under a packages root.
std::filesystem::path identity_file_path(const std::filesystem::path& packages_root);

// The gamertag in the identity file text when its "XboxUserId" is a JSON number
// whose value equals `user_id_decimal` exactly (compared as decimal text, so
// ids of any size stay exact). Nothing when the text is not UTF-8 (a
// byte-order mark included), not JSON, not an object, names another user, or
// has no non-empty string "Gamertag". Duplicate members: the last one counts.
std::optional<std::string> gamertag_in(std::string_view json_text, std::string_view user_id_decimal);

// Reads the identity file afresh and looks the user up in it. Every problem
// (no file, unreadable, malformed) gives nothing.
std::optional<std::string> get_xbox_user_name(const std::filesystem::path& packages_root,
                                              std::string_view user_id_decimal);

// The integer that a JSON number's text stands for, in canonical decimal
// ("26", "0"), or nothing when its value is not a whole number (or has more
// than `max_digits` digits).
std::optional<std::string> json_number_as_integer(std::string_view number_text,
                                                  std::size_t max_digits);

}  // namespace sfe
