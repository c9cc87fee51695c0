/*
 * Decides what placing each entry would do, reading the destination folder but writing nothing.
 * plan_placement() checks the entry's name, then the never-placed rules, then follows its
 * components through a FolderWalk, which keeps opened folders and their listings for later
 * entries. An entry starts as add and becomes replace only when its last component is found to be
 * a regular file. A refusal ends the examination of that entry alone, so the plan still covers the
 * rest and gives a reason for each refused one.
 */
#include "core/place/place_plan.hpp"

#include "errors.hpp"
#include "text.hpp"
#include "unicode_case.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>

namespace sfe {

namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Empty components are kept, so that unsafe_entry_name() can refuse them: "a//b" gives "a", "",
// "b" and "a/" gives "a", "". The views point into `name`, which has to outlive them.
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

// Names as Windows compares them: one file when they are equal after
// Unicode simple case folding.
std::string folded_name(std::string_view name) { return fold_case(name); }

// The folders on the way to the entries, each opened once, relative to the
// one above it and never through a link, with their names for matching a
// save's name in another case.
class FolderWalk {
public:
    explicit FolderWalk(const fs::path& folder) {
        // A link as the destination itself is refused as well.
        root_ = std::make_shared<platform::HeldFolder>(folder);
        // The destination itself has the empty key, and a folder below it has its path from there,
        // such as "saves/slot1".
        held_.emplace("", root_);
    }

    struct Found {
        std::string name;  // the name as it is in the folder (or as given, when absent)
        platform::EntryStatus status;
        std::optional<std::string> refused;
    };

    // Which name `part` leads to in the folder `at` (a key of held_): the
    // name itself, else the one name there that differs from it only in
    // case.
    Found find(const std::string& at, std::string_view part) {
        const platform::HeldFolder& folder = *held_.at(at);
        Found found{std::string(part), {}, std::nullopt};
        const std::vector<std::string>& names = names_in(at, folder);
        // An exact match wins even when other spellings lie beside it. With "Save.dat" and
        // "save.dat" there, "save.dat" is found, while "SAVE.DAT" matches both and is refused.
        if (std::ranges::find(names, part) == names.end()) {
            std::vector<std::string> others;
            const std::string key = folded_name(part);
            for (const std::string& n : names)
                if (folded_name(n) == key) others.push_back(n);
            if (others.size() > 1) {
                std::string list;
                for (const std::string& n : others) list += (list.empty() ? "\"" : ", \"") + n + "\"";
                found.refused = "names that differ from it only in case are several files here (" + list +
                                "), which Windows takes for one";
                // The status is not filled in on this way out, so a caller has to look at
                // `refused` before it.
                return found;
            }
            if (others.size() == 1) found.name = others.front();
        }
        // The status is asked for at each call, unlike the names, which come from the listing kept
        // by names_in().
        found.status = folder.status(path_from_utf8(found.name));
        return found;
    }

    // Opens the folder `name` in the folder `at`; yields its key.
    std::string enter(const std::string& at, const std::string& name) {
        // `name` should be the spelling find() returned: entries "Saves/a" and "saves/b" then
        // share one key and one open folder.
        std::string key = at.empty() ? name : at + "/" + name;
        if (!held_.contains(key))
            held_.emplace(key, std::make_shared<platform::HeldFolder>(held_.at(at)->open_folder(path_from_utf8(name))));
        return key;
    }

private:
    // Each folder is listed once per walk, so a file that appears later is not seen here. The
    // returned reference stays valid while other folders are added, because a std::map does not
    // move its elements.
    const std::vector<std::string>& names_in(const std::string& at, const platform::HeldFolder& folder) {
        auto it = names_.find(at);
        if (it == names_.end()) {
            std::vector<std::string> names;
            for (const fs::path& n : folder.names()) names.push_back(path_text(n));
            it = names_.emplace(at, std::move(names)).first;
        }
        return it->second;
    }

    std::shared_ptr<platform::HeldFolder> root_;
    std::map<std::string, std::shared_ptr<platform::HeldFolder>> held_;
    std::map<std::string, std::vector<std::string>> names_;
};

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

// The checks run from the particular to the general, so the reason fits: "C:/x" is told as a
// drive, "a:b" as a colon. The name is judged as text alone, without touching the disk.
std::optional<std::string> unsafe_entry_name(std::string_view name) {
    if (name.empty()) return "the name is empty";
    if (name.front() == '/') return "the name is an absolute path";
    if (name.find('\\') != std::string_view::npos) return "the name holds a backslash";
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

// The rule "settings/" matches "Settings/a.cfg" but neither "settings" nor "settings2/a.cfg". A
// rule without the slash has to equal the whole entry name, so "config.ini" does not match
// "sub/config.ini".
bool is_never_placed(std::string_view entry, std::span<const std::string_view> never_placed) {
    const std::string name = ascii_lower(entry);
    for (std::string_view n : never_placed) {
        const std::string rule = ascii_lower(n);
        // An empty rule has no last character for back() to read.
        if (rule.empty()) continue;
        if (rule.back() == '/' ? name.starts_with(rule) : name == rule) return true;
    }
    return false;
}

PlacePlan plan_placement(const fs::path& folder, const std::vector<PlaceItem>& items,
                         std::span<const std::string_view> never_placed) {
    PlacePlan plan;
    plan.folder = folder;
    // One walk serves all the items. Opening the destination happens here, outside any try, so a
    // failure there ends the whole planning instead of refusing one entry.
    FolderWalk walk(folder);
    // Names that Windows takes for the same file go to one destination:
    // only the first of them is placed.
    std::set<std::string> taken;
    for (const PlaceItem& item : items) {
        PlannedFile f;
        f.entry = item.name;
        f.bytes = item.bytes;
        f.crc = item.crc;
        auto refuse = [&](std::string why) {
            f.action = PlannedFile::Action::refused;
            f.reason = std::move(why);
        };
        // This has to come before any path is built: joining an absolute name or a ".." component
        // could lead out of the folder. The destination stays empty for such an entry.
        if (std::optional<std::string> unsafe = unsafe_entry_name(item.name)) {
            refuse(*unsafe);
            plan.files.push_back(std::move(f));
            continue;
        }
        fs::path path = folder;
        const std::vector<std::string_view> parts = entry_components(item.name);
        // Settled from the name alone: the folders on the way are not examined, and the name is
        // not added to `taken`.
        if (is_never_placed(item.name, never_placed)) {
            for (std::string_view part : parts) path /= path_from_utf8(part);
            f.destination = path;
            f.action = PlannedFile::Action::never_placed;
            f.reason = "the game's settings, which the Steam version keeps as its own; never placed";
            plan.files.push_back(std::move(f));
            continue;
        }
        // For "Saves/slot1.sav" with only a folder "saves" there, the first round notes the other
        // case and enters "saves"; the second finds nothing and sets `missing`. The action stays
        // add and the destination ends in "saves/slot1.sav".
        bool missing = false;  // a folder on the way is not there: nothing below it is
        std::string at;        // the folder reached, as a key of the walk
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // The remaining components are still appended, so that the destination shown is the
            // full path.
            if (f.action == PlannedFile::Action::refused || missing) {
                path /= path_from_utf8(parts[i]);
                continue;
            }
            const bool last = i + 1 == parts.size();
            FolderWalk::Found found;
            try {
                found = walk.find(at, parts[i]);
            } catch (const Error& e) {
                // find() gave no name back, so the path continues with the entry's own spelling.
                path /= path_from_utf8(parts[i]);
                refuse("cannot examine \"" + display_path(path) + "\": " + e.what());
                continue;
            }
            // From here the path has the spelling found in the folder, so a replaced file keeps
            // its name.
            path /= path_from_utf8(found.name);
            if (found.refused) {
                refuse("\"" + display_path(path) + "\": " + *found.refused);
                continue;
            }
            const platform::EntryKind kind = found.status.kind;
            if (kind != platform::EntryKind::absent && found.name != parts[i])
                f.notes.push_back("the save's name \"" + std::string(parts[i]) + "\" differs only in case from \"" +
                                  found.name + "\" there, which Windows takes for the same " +
                                  (last ? "file: it replaces that file" : "folder: it goes into that folder"));
            if (kind == platform::EntryKind::absent) {
                missing = true;
            } else if (kind == platform::EntryKind::link) {
                refuse("\"" + display_path(path) + "\" is a link");
            } else if (!last && kind != platform::EntryKind::folder) {
                refuse("\"" + display_path(path) + "\" is no folder");
            } else if (!last) {
                try {
                    at = walk.enter(at, found.name);
                } catch (const Error& e) {
                    refuse(e.what());
                }
            } else if (kind == platform::EntryKind::folder) {
                refuse("a folder is at \"" + display_path(path) + "\"");
            } else if (kind != platform::EntryKind::regular) {
                refuse("\"" + display_path(path) + "\" is no regular file");
            } else {
                f.action = PlannedFile::Action::replace;
                // Kept from this very look at the file, as the later comparison before the rename
                // needs its identity, size and time.
                f.replaced_status = found.status;
            }
        }
        f.destination = path;
        // The refusal test comes first, so an entry already refused does not claim its name. Of
        // "A.sav" and "a.sav" the first keeps its action and the second is refused, which makes
        // refused() true for the plan.
        if (f.action != PlannedFile::Action::refused && !taken.insert(folded_name(item.name)).second) {
            refuse("another entry goes to the same file (names that differ only in the case of letters)");
        }
        if (f.action == PlannedFile::Action::replace) {
            const platform::EntryStatus& now = f.replaced_status;
            f.replaced_bytes = now.size;
            f.replaced_time = now.modified;
            f.replaced_permissions = now.permissions;
            if (now.read_only())
                f.notes.push_back("the file there is read-only; the placed file is made read-only too");
            if (now.links > 1)
                f.notes.push_back("the file there has " + std::to_string(now.links) +
                                  " names (hard links): the placed file takes this name only, the others keep "
                                  "the old bytes, and an undo puts the old bytes back as a file of its own");
        } else {
            // A file first found as replace may have been refused as a duplicate just above, so
            // its status is cleared again. Notes about case remain for an added file, whose
            // folders may be spelt differently.
            f.replaced_status = {};
            if (f.action != PlannedFile::Action::add) f.notes.clear();
        }
        plan.files.push_back(std::move(f));
    }
    return plan;
}

}  // namespace sfe
