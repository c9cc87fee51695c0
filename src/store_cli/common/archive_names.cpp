/*
 * Makes text from data fit for file names and joins the parts into an archive's base name.
 * store_archive_base passes the title and the label through safe_name_part but appends the time as
 * given, so its caller must supply one fit for a name.
 */
#include "store_cli/common/archive_names.hpp"

#include "save_archive.hpp"
#include "store_cli/common/name_characters.hpp"
#include "text.hpp"

namespace sfe {

std::string safe_name_part(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        char32_t c = next_code_point(text, pos);
        // A decoded U+FFFD may be real text or stand for broken bytes; the bytes consumed tell
        // which.
        bool malformed = c == 0xFFFD && text.substr(start, pos - start) != "\uFFFD";
        if (malformed || unfit_in_name(c)) out += '_';
        else out.append(text.substr(start, pos - start));
    }
    if (out == "." || out == "..") return std::string(out.size(), '_');
    // Windows drops dots and spaces at the end of a name.
    std::size_t kept = out.find_last_not_of(". ");
    if (kept == std::string::npos) kept = 0;
    else ++kept;
    if (kept < out.size()) out.replace(kept, std::string::npos, out.size() - kept, '_');
    const std::size_t dot = out.find('.');
    // The underscore goes before the first dot, because a device name counts with an extension
    // too: "CON.txt" becomes "CON_.txt".
    if (is_device_name(std::string_view(out).substr(0, dot))) out.insert(dot == std::string::npos ? out.size() : dot, "_");
    return out;
}

std::string store_archive_base(std::string_view title, std::string_view label, std::string_view time) {
    return safe_name_part(formatted_game_name(title)) + "_" + safe_name_part(label) + "_" + std::string(time);
}

std::string numbered_archive_name(std::string_view base, unsigned n) {
    std::string name(base);
    if (n > 1) name += "-" + std::to_string(n);
    return name + ".zip";
}

bool is_plain_file_name(const std::filesystem::path& name) {
    return !name.empty() && !name.has_root_path() && !name.has_parent_path() && name != "." && name != ".." &&
           name.filename() == name;
}

}  // namespace sfe
