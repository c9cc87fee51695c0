/*
 * Matches file names against wildcard patterns and expands a pattern into the paths it names.
 * expand_wildcards splits the pattern into a fixed base and the components from the first wildcard
 * on, and expand_from walks those one folder level per call, asking the caller's list function for
 * names. wildcard_matches applies the rules for leading dots before code_points_match does the
 * comparison. On Windows expand_operand feeds this with real folder listings; elsewhere it returns
 * its operand.
 */
#include "platform/wildcards.hpp"

#include "errors.hpp"
#include "platform/folder_listing.hpp"
#include "text.hpp"
#include "unicode_case.hpp"

#include <algorithm>

namespace sfe::platform {

namespace fs = std::filesystem;

namespace {

// Comparing code points rather than bytes lets "?" take one whole character, even one that UTF-8
// stores in several bytes.
std::u32string wildcard_code_points(std::string_view utf8, bool ignore_case) {
    const std::string text = ignore_case ? fold_case(utf8) : std::string(utf8);
    std::u32string out;
    for (std::size_t pos = 0; pos < text.size();) out.push_back(next_code_point(text, pos));
    return out;
}

// The classic matcher: on a mismatch after a "*", that "*" takes one more
// character and the rest is tried again. Linear in practice, never
// exponential, whatever the pattern.
bool code_points_match(const std::u32string& pattern, const std::u32string& name) {
    std::size_t p = 0, n = 0;
    // star is the place of the last "*" in the pattern, npos while there is none; star_n is where
    // in the name the text after it is being tried.
    std::size_t star = std::u32string::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            star_n = n;
        } else if (star != std::u32string::npos) {
            // With "*ab" against "aab", "a" fits but "b" fails on the second "a"; the star then
            // takes the first "a" and "ab" is tried from position 1, where it fits.
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

// Names sorted as a shell lists them: by name, letters of either case
// together on Windows, ties in the order of the bytes.
void sort_listed_names(std::vector<ListedName>& names, bool ignore_case) {
    std::sort(names.begin(), names.end(), [ignore_case](const ListedName& a, const ListedName& b) {
        if (ignore_case) {
            const std::string fa = fold_case(a.name), fb = fold_case(b.name);
            if (fa != fb) return fa < fb;
        }
        return a.name < b.name;
    });
}

void expand_from(const fs::path& base, const std::vector<std::string>& parts, std::size_t i, const ListNames& list,
                 bool ignore_case, std::vector<fs::path>& out) {
    if (i == parts.size()) {
        out.push_back(base);
        return;
    }
    // A relative pattern that starts with a wildcard has an empty base: "." is listed, but the
    // results are built on the empty base and so get no "./" in front.
    std::optional<std::vector<ListedName>> names = list(base.empty() ? fs::path(".") : base);
    if (!names) return;
    sort_listed_names(*names, ignore_case);
    const bool last = i + 1 == parts.size();
    for (const ListedName& n : *names) {
        if (!last && !n.is_folder) continue;
        if (!wildcard_matches(parts[i], n.name, ignore_case)) continue;
        // Going down before the next name is tried keeps the results sorted folder by folder.
        expand_from(base / path_from_utf8(n.name), parts, i + 1, list, ignore_case, out);
    }
}

}  // namespace

bool has_wildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool wildcard_matches(std::string_view pattern, std::string_view name, bool ignore_case) {
    if (name.empty()) return false;
    if (name.front() == '.') {
        if (name == "." || name == "..") return pattern == name;
        if (pattern.empty() || pattern.front() != '.') return false;
    }
    return code_points_match(wildcard_code_points(pattern, ignore_case), wildcard_code_points(name, ignore_case));
}

std::vector<fs::path> expand_wildcards(const fs::path& pattern, const ListNames& list, bool ignore_case) {
    if (!has_wildcards(path_text(pattern))) return {pattern};
    // The components up to the first wildcard name one folder, taken as
    // given; from there on each is matched in its folder's listing.
    fs::path base = pattern.root_path();
    std::vector<std::string> parts;
    for (const fs::path& part : pattern.relative_path()) {
        const std::string text = path_text(part);
        if (text.empty()) continue;  // a trailing separator
        if (parts.empty() && !has_wildcards(text)) base /= part;
        else parts.push_back(text);
    }
    std::vector<fs::path> out;
    expand_from(base, parts, 0, list, ignore_case, out);
    return out;
}

#ifdef _WIN32
namespace {
std::optional<std::vector<ListedName>> names_in_folder(const fs::path& folder) {
    try {
        std::vector<ListedName> names;
        for (const FolderEntry& e : list_folder(folder)) names.push_back({path_text(e.path.filename()), e.is_folder});
        return names;
    } catch (const Error&) {
        return std::nullopt;
    }
}
}  // namespace

std::vector<fs::path> expand_operand(const fs::path& operand) { return expand_wildcards(operand, names_in_folder, true); }
#else
std::vector<fs::path> expand_operand(const fs::path& operand) { return {operand}; }
#endif

}  // namespace sfe::platform
