#include "store_cli/common/archive_names.hpp"

#include "save_archive.hpp"
#include "text.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace sfe {

namespace {

bool forbidden(char32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;  // control characters
    return std::u32string_view(U"/\\<>:\"|?*").find(c) != std::u32string_view::npos;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Names that Windows takes for a device, whatever follows a dot.
bool is_device_name(std::string_view stem) {
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view d : plain)
        if (same_ignoring_ascii_case(stem, d)) return true;
    // COM0 to COM9 and LPT0 to LPT9, also with a superscript digit.
    for (std::string_view d : {std::string_view("COM"), std::string_view("LPT")}) {
        if (stem.size() < 4 || !same_ignoring_ascii_case(stem.substr(0, 3), d)) continue;
        std::string_view digit = stem.substr(3);
        if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
        if (digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3") return true;
    }
    return false;
}

}  // namespace

std::string safe_name_part(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        char32_t c = next_code_point(text, pos);
        bool malformed = c == 0xFFFD && text.substr(start, pos - start) != "\uFFFD";
        if (malformed || forbidden(c)) out += '_';
        else out.append(text.substr(start, pos - start));
    }
    if (out == "." || out == "..") return std::string(out.size(), '_');
    // Windows drops dots and spaces at the end of a name.
    std::size_t kept = out.find_last_not_of(". ");
    if (kept == std::string::npos) kept = 0;
    else ++kept;
    if (kept < out.size()) out.replace(kept, std::string::npos, out.size() - kept, '_');
    const std::size_t dot = out.find('.');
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
