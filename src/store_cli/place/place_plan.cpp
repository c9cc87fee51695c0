/*
 * Works out, without changing anything on the disk, what placing each save in a folder would do;
 * every item gets one planned file, in the order given. An item passes the check of its name, then
 * the list of names never placed, then a walk along its path to see what is there, and last a
 * check against the names already taken. A refusal is kept in the plan with its reason instead of
 * ending the work, so the caller learns of all of them at once. A destination that is no folder,
 * or cannot be examined, raises instead.
 */
#include "store_cli/place/place_plan.hpp"

#include "errors.hpp"
#include "text.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// For comparing only; files keep the letters they are written with. The cast is needed because
// std::tolower is undefined for negative values, which bytes beyond ASCII have where char is
// signed.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The parts are views into `name`, which must outlive them. Empty parts are kept: "a//b" gives
// "a", "" and "b", and "a/" gives "a" and "", which is how unsafe_entry_name finds them.
std::vector<std::string_view> entry_components(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = name.find('/', start);
        parts.push_back(name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// What is at a path, links not followed.
enum class AtPath { nothing, file, folder, link, other, unknown };

// A missing path, or one that runs through a file, is an answer and no error, so `ec` is cleared
// for it. It stays set only along with `unknown`, and the callers rely on that.
AtPath what_is_at(const fs::path& path, std::error_code& ec) {
    fs::file_status st = fs::symlink_status(path, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
            ec.clear();
            return AtPath::nothing;
        }
        return AtPath::unknown;
    }
    switch (st.type()) {
    case fs::file_type::not_found: return AtPath::nothing;
    case fs::file_type::regular: return AtPath::file;
    case fs::file_type::directory: return AtPath::folder;
    case fs::file_type::symlink: return AtPath::link;
    default: return AtPath::other;
    }
}

}  // namespace

bool PlacePlan::refused() const {
    return count(PlannedFile::Action::refused) > 0;
}

std::size_t PlacePlan::count(PlannedFile::Action action) const {
    return static_cast<std::size_t>(std::ranges::count(files, action, &PlannedFile::action));
}

const char* action_name(PlannedFile::Action action) {
    switch (action) {
    case PlannedFile::Action::add: return "add";
    case PlannedFile::Action::replace: return "replace";
    case PlannedFile::Action::same: return "same";
    case PlannedFile::Action::never_placed: return "never_placed";
    case PlannedFile::Action::refused: return "refused";
    }
    return "unknown";
}

// Gives the reason a name is refused, or nothing when it may be used. It has to run before the
// name is joined to the folder, since an absolute name or a ".." component would lead out of it.
std::optional<std::string> unsafe_entry_name(std::string_view name) {
    if (name.empty()) return "the name is empty";
    if (name.front() == '/') return "the name is an absolute path";
    if (name.find('\\') != std::string_view::npos) return "the name holds a backslash";
    // Comes before the general test for a colon so that "C:save" gets the more exact reason;
    // "save:x" goes on to the next test.
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return "the name starts with a drive";
    if (name.find(':') != std::string_view::npos) return "the name holds a colon";
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "the name holds a control character";
    for (std::string_view part : entry_components(name)) {
        if (part.empty()) return "the name has an empty component";
        if (part == "." || part == "..") return "the name has a \"" + std::string(part) + "\" component";
    }
    return std::nullopt;
}

// A rule that ends in a slash covers everything below that folder, any other rule one whole name,
// both without regard to case. "Config/" matches "config/a.ini" but not "Config"; "Config" does
// not match "Config/a.ini".
bool is_never_placed(std::string_view entry, std::span<const std::string_view> never_placed) {
    const std::string name = ascii_lower(entry);
    for (std::string_view n : never_placed) {
        const std::string rule = ascii_lower(n);
        // back() below is undefined on an empty string.
        if (rule.empty()) continue;
        if (rule.back() == '/' ? name.starts_with(rule) : name == rule) return true;
    }
    return false;
}

PlacePlan plan_placement(const fs::path& folder, const std::vector<PlaceItem>& items,
                         std::span<const std::string_view> never_placed) {
    PlacePlan plan;
    plan.folder = folder;
    std::error_code ec;
    if (what_is_at(folder, ec) != AtPath::folder) {
        if (ec) throw io_error("examine", folder, ec);
        throw Error(ErrorKind::Io, "\"" + path_text(folder) + "\" is no folder");
    }
    // Names that Windows takes for the same file (letters in either case)
    // go to one destination: only the first of them is placed.
    std::set<std::string> taken;
    for (const PlaceItem& item : items) {
        PlannedFile f;
        f.entry = item.name;
        f.bytes = item.bytes;
        auto refuse = [&](std::string why) {
            f.action = PlannedFile::Action::refused;
            f.reason = std::move(why);
        };
        if (std::optional<std::string> unsafe = unsafe_entry_name(item.name)) {
            refuse(*unsafe);
            plan.files.push_back(std::move(f));
            continue;
        }
        fs::path path = folder;
        const std::vector<std::string_view> parts = entry_components(item.name);
        // Decided before the disk is looked at. The destination is filled in all the same, so the
        // plan can tell which file is meant.
        if (is_never_placed(item.name, never_placed)) {
            for (std::string_view part : parts) path /= path_from_utf8(part);
            f.destination = path;
            f.action = PlannedFile::Action::never_placed;
            f.reason = "the game's settings, which the Steam version keeps as its own; never placed";
            plan.files.push_back(std::move(f));
            continue;
        }
        bool missing = false;  // a folder on the way is not there: nothing below it is
        // The path is built to its end even after a refusal or a missing folder, so that the
        // destination names the whole file; only the looking stops. For "a/b/c" without a folder
        // "a", the first part sets `missing` and the other two are just appended.
        for (std::size_t i = 0; i < parts.size(); ++i) {
            path /= path_from_utf8(parts[i]);
            if (f.action == PlannedFile::Action::refused || missing) continue;
            const bool last = i + 1 == parts.size();
            AtPath found = what_is_at(path, ec);
            if (ec) {
                refuse("cannot examine \"" + path_text(path) + "\": " + ec.message());
                ec.clear();
                continue;
            }
            if (found == AtPath::nothing) {
                missing = true;
                continue;
            }
            // Links are refused first and at any depth, because a link on the way would send the
            // save somewhere outside the folder.
            if (found == AtPath::link) refuse("\"" + path_text(path) + "\" is a link");
            else if (!last && found != AtPath::folder) refuse("\"" + path_text(path) + "\" is no folder");
            else if (last && found == AtPath::folder) refuse("a folder is at \"" + path_text(path) + "\"");
            else if (last && found != AtPath::file) refuse("\"" + path_text(path) + "\" is no regular file");
            else if (last) f.action = PlannedFile::Action::replace;
        }
        f.destination = path;
        // Names refused earlier never enter the set, so a refused "A.sav" does not stand in the
        // way of a later "a.sav". Of two that could both be placed, the second is refused even
        // when it was already marked as a replace.
        if (f.action != PlannedFile::Action::refused && !taken.insert(ascii_lower(item.name)).second) {
            refuse("another entry goes to the same file (names that differ only in the case of letters)");
        }
        if (f.action == PlannedFile::Action::replace) {
            std::error_code size_ec;
            f.replaced_bytes = fs::file_size(path, size_ec);
            f.replaced_time = platform::modification_time(path);
            f.replaced_permissions = fs::status(path, size_ec).permissions();
        }
        plan.files.push_back(std::move(f));
    }
    return plan;
}

}  // namespace sfe
