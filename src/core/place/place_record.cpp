/*
 * Turns the record of a placing into the text of an archive comment, and parses such text back
 * into the same structure. The writer puts the single-valued lines first and the lists after them.
 * The reader takes the lines in whatever order they come, so checks that compare one line with
 * another wait until the whole text is consumed. Both sides share the field order, widths and
 * number spellings, so a change to a line must be made in both. The reader throws at the first
 * fault it meets: a caller gets a complete record, nothing, or an Error.
 */
#include "core/place/place_record.hpp"

#include "errors.hpp"
#include "store_cli/common/archive_record.hpp"
#include "core/place/place_plan.hpp"
#include "terminal_text.hpp"
#include "text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// The reader matches this line exactly, version number included. Unknown keys are refused, so a
// new kind of line under the same header makes the whole record unreadable to a reader that does
// not know it.
constexpr std::string_view place_record_header = "savefile-store before-place 1";

// Returns the error instead of throwing it, so that the `throw` stands at the call and ends the
// control flow visibly there.
Error bad_record(const std::string& why) {
    return Error(ErrorKind::Archive, "the archive's record of the placing is damaged: " + why);
}

// A value of the record; a "%" that starts no known escape damages it.
std::string record_value(std::string_view value) {
    std::optional<std::string> v = record_unescaped(value);
    if (!v) throw bad_record("a \"%\" that starts no known escape");
    return *v;
}

// Eight lower-case digits, padded with zeros (0x1a2b becomes "00001a2b"), because number_field
// refuses a base 16 field of any other length or with capitals. The ninth char holds the
// terminator.
std::string hex8(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(v));
    return text;
}

// The fields of a line split at single spaces: `count` of them, the last one
// the rest of the line.
std::vector<std::string_view> split_fields(std::string_view line, std::size_t count, std::string_view key) {
    // Only the first count - 1 spaces split, so a name with spaces stays whole: "98 0a0b0c0d My
    // save.sav" with count 3 gives "98", "0a0b0c0d" and "My save.sav". Two spaces in a row give an
    // empty field, which number_field then refuses. The views point into the caller's text, which
    // must outlive them.
    std::vector<std::string_view> out;
    while (out.size() + 1 < count) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) throw bad_record("a \"" + std::string(key) + "\" line has too few fields");
        out.push_back(line.substr(0, space));
        line.remove_prefix(space + 1);
    }
    out.push_back(line);
    return out;
}

// Accepts one spelling per value, so that a number reads back just as the writer puts it: no sign,
// no capitals in hex, no leading zero in base 10. Base 8 may have leading zeros, as in "0644"; its
// length is checked by the caller.
template <typename T>
T number_field(std::string_view text, int base, std::string_view what) {
    T value{};
    // Twenty characters are enough for the largest 64-bit value, 18446744073709551615.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0' && base == 10) ||
        (base == 16 && text.size() != 8))
        throw bad_record("a malformed " + std::string(what));
    // from_chars would take a minus sign for a signed type, so the characters are checked first.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (base == 16 && c >= 'a' && c <= 'f')) || (base == 8 && c > '7'))
            throw bad_record("a malformed " + std::string(what));
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Catches values too large for T, such as 4294967296 for a 32-bit field.
    if (ec != std::errc() || end != text.data() + text.size()) throw bad_record("a malformed " + std::string(what));
    return value;
}


}  // namespace

// Appends the parts one at a time, so "Slot1/a.sav" adds "Slot1" and then "a.sav" with the
// platform's own separator. It checks nothing itself: a ".." part would be appended as it is, so
// the entry must have passed unsafe_entry_name before.
fs::path record_entry_path(const fs::path& folder, std::string_view entry) {
    fs::path p = folder;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = entry.find('/', start);
        p /= path_from_utf8(entry.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return p;
        start = slash + 1;
    }
}

// Writes what it is given without checking it. A relative folder, an empty game or a malformed
// time yields a comment that read_place_record refuses.
std::string place_record_comment(const PlaceRecord& r) {
    std::string out = std::string(place_record_header) + "\n";
    // Escaping happens here for the whole value, so a line break in a name cannot start a new line
    // of the record.
    auto field = [&](const char* key, std::string_view value) {
        out += key;
        out += ": ";
        out += record_escaped(value);
        out += '\n';
    };
    field("folder", path_text(r.folder));
    field("game", r.game);
    field("package", r.package);
    field("user", r.user);
    field("steam-account", r.steam_account);
    field("written", r.written);
    for (const PlaceRecord::Replaced& f : r.replaced) {
        // The mask leaves at most four octal digits, which fit the buffer and match the four
        // characters the reader demands.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(f.mode & 07777));
        field("replaced", std::string(mode) + " " + std::to_string(f.time.seconds) + " " +
                              std::to_string(f.time.nanoseconds) + " " + std::to_string(f.bytes) + " " + hex8(f.crc) +
                              " " + std::to_string(f.placed_bytes) + " " + hex8(f.placed_crc) + " " + f.entry);
    }
    for (const PlaceRecord::Added& f : r.added)
        field("added", std::to_string(f.bytes) + " " + hex8(f.crc) + " " + f.entry);
    for (const std::string& m : r.made) field("made", m);
    // A count of 1 is left out; the reader then keeps the default of `links`, which is also 1.
    for (const PlaceRecord::Replaced& f : r.replaced)
        if (f.links > 1) field("linked", std::to_string(f.links) + " " + f.entry);
    // For the destination folder itself the line ends after the nanoseconds, without a trailing
    // space; the reader tells the two forms apart by counting spaces.
    for (const PlaceRecord::Touched& t : r.touched)
        field("touched", std::to_string(t.time.seconds) + " " + std::to_string(t.time.nanoseconds) +
                             (t.entry.empty() ? "" : " " + t.entry));
    return out;
}

std::optional<PlaceRecord> read_place_record(std::string_view comment) {
    // The line break is part of the match, so a version such as "12" is not mistaken for "1". A
    // header without its line break also counts as no record, not as a damaged one.
    if (!comment.starts_with(std::string(place_record_header) + "\n")) return std::nullopt;
    comment.remove_prefix(place_record_header.size() + 1);
    PlaceRecord r;
    std::set<std::string, std::less<>> single_seen;
    // Shared by the replaced, added and made lines, so one name cannot be both a file and a
    // folder, or both replaced and added. Touched folders stay out of it, since a made or touched
    // folder is tracked separately.
    std::set<std::string, std::less<>> entries;
    // Held back until the loop ends, because the replaced file a link count belongs to may come on
    // a later line.
    std::vector<std::pair<std::uint64_t, std::string>> linked;
    auto entry_name = [&](std::string_view raw, const char* what) {
        std::string name(raw);
        if (std::optional<std::string> unsafe = unsafe_entry_name(name))
            throw bad_record("the " + std::string(what) + " \"" + terminal_safe(name) + "\": " + *unsafe);
        if (!entries.insert(name).second) throw bad_record("\"" + terminal_safe(name) + "\" is named twice");
        return name;
    };
    while (!comment.empty()) {
        const std::size_t end = comment.find('\n');
        if (end == std::string_view::npos) throw bad_record("its last line does not end");
        const std::string_view line = comment.substr(0, end);
        comment.remove_prefix(end + 1);
        // The first ": " ends the key; a later one belongs to the value.
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) throw bad_record("a line without \": \"");
        const std::string_view key = line.substr(0, colon);
        // Unescaped only after the line has been cut out, so a decoded line break stays inside its
        // value. This string also backs the field views below.
        const std::string value = record_value(line.substr(colon + 2));
        if (key == "replaced") {
            std::vector<std::string_view> f = split_fields(value, 8, key);
            PlaceRecord::Replaced x;
            if (f[0].size() != 4) throw bad_record("a malformed mode");
            x.mode = number_field<std::uint32_t>(f[0], 8, "mode");
            // number_field takes no sign, so a time before 1970 is read without its minus and
            // negated: "-5" gives 5, then -5.
            const bool negative = f[1].starts_with('-');
            const std::int64_t seconds = number_field<std::int64_t>(negative ? f[1].substr(1) : f[1], 10, "time");
            x.time.seconds = negative ? -seconds : seconds;
            x.time.nanoseconds = number_field<std::uint32_t>(f[2], 10, "time");
            if (x.time.nanoseconds >= 1000000000u) throw bad_record("a malformed time");
            x.bytes = number_field<std::uint64_t>(f[3], 10, "size");
            x.crc = number_field<std::uint32_t>(f[4], 16, "CRC-32");
            x.placed_bytes = number_field<std::uint64_t>(f[5], 10, "size");
            x.placed_crc = number_field<std::uint32_t>(f[6], 16, "CRC-32");
            x.entry = entry_name(f[7], "file");
            r.replaced.push_back(std::move(x));
        } else if (key == "added") {
            std::vector<std::string_view> f = split_fields(value, 3, key);
            PlaceRecord::Added x;
            x.bytes = number_field<std::uint64_t>(f[0], 10, "size");
            x.crc = number_field<std::uint32_t>(f[1], 16, "CRC-32");
            x.entry = entry_name(f[2], "file");
            r.added.push_back(std::move(x));
        } else if (key == "linked") {
            std::vector<std::string_view> f = split_fields(value, 2, key);
            const std::uint64_t links = number_field<std::uint64_t>(f[0], 10, "number of names");
            if (links < 2) throw bad_record("a \"linked\" file with fewer than two names");
            linked.emplace_back(links, std::string(f[1]));
        } else if (key == "touched") {
            // Two fields for the folder itself, three for one below it.
            const std::size_t spaces = static_cast<std::size_t>(std::count(value.begin(), value.end(), ' '));
            // A folder name with spaces raises the count above two but still gives three fields:
            // "1709647100 500 My Slot" ends in "My Slot". With no space at all, split_fields
            // throws.
            std::vector<std::string_view> f = split_fields(value, spaces < 2 ? 2 : 3, key);
            PlaceRecord::Touched t;
            const bool negative = f[0].starts_with('-');
            const std::int64_t seconds = number_field<std::int64_t>(negative ? f[0].substr(1) : f[0], 10, "time");
            t.time.seconds = negative ? -seconds : seconds;
            t.time.nanoseconds = number_field<std::uint32_t>(f[1], 10, "time");
            if (t.time.nanoseconds >= 1000000000u) throw bad_record("a malformed time");
            if (f.size() == 3) {
                t.entry = std::string(f[2]);
                if (std::optional<std::string> unsafe = unsafe_entry_name(t.entry))
                    throw bad_record("the folder \"" + terminal_safe(t.entry) + "\": " + *unsafe);
            }
            // The empty name takes part too, so the destination folder's own time can be given at
            // most once.
            for (const PlaceRecord::Touched& earlier : r.touched)
                if (earlier.entry == t.entry) throw bad_record("a folder's time is given twice");
            r.touched.push_back(std::move(t));
        } else if (key == "made") {
            r.made.push_back(entry_name(value, "folder"));
        } else {
            // Both "folder" and an unknown key give a null target, hence the separate test of the
            // key below; the folder needs converting to a path and cannot be assigned as text.
            std::string* target = key == "folder"          ? nullptr
                                  : key == "game"          ? &r.game
                                  : key == "package"       ? &r.package
                                  : key == "user"          ? &r.user
                                  : key == "steam-account" ? &r.steam_account
                                  : key == "written"       ? &r.written
                                                           : nullptr;
            if (!target && key != "folder") throw bad_record("an unknown line \"" + terminal_safe(std::string(key)) + "\"");
            if (!single_seen.insert(std::string(key)).second)
                throw bad_record("\"" + std::string(key) + "\" is given twice");
            if (target) *target = value;
            else r.folder = path_from_utf8(value);
        }
    }
    // Asks for the line, not for a value: an empty package, user or Steam account passes, while an
    // empty game is refused below.
    for (const char* key : {"folder", "game", "package", "user", "steam-account", "written"})
        if (!single_seen.contains(key)) throw bad_record("no \"" + std::string(key) + "\" line");
    // A path with "." or ".." parts differs from its normal form: "/a/../b" becomes "/b" and is
    // refused.
    if (!r.folder.is_absolute() || r.folder.lexically_normal() != r.folder)
        throw bad_record("the folder is not a plain absolute path");
    if (r.game.empty() || !is_record_time(r.written)) throw bad_record("no game or no time");
    // Only a replaced file had names besides its own, each told once.
    std::set<std::string, std::less<>> linked_seen;
    for (const auto& link : linked) {
        // Named, not bound: clang before 16 lets no lambda capture a structured binding.
        const auto& links = link.first;
        const auto& entry = link.second;
        auto f = std::find_if(r.replaced.begin(), r.replaced.end(),
                              [&](const PlaceRecord::Replaced& x) { return x.entry == entry; });
        if (f == r.replaced.end())
            throw bad_record("the linked file \"" + terminal_safe(entry) + "\" is no replaced file");
        if (!linked_seen.insert(entry).second) throw bad_record("\"" + terminal_safe(entry) + "\" is linked twice");
        f->links = links;
    }
    // A made folder is one the saves go into: every one is on the way to a
    // file, so that the undo never removes a folder no save went into.
    for (const std::string& m : r.made) {
        // The added "/" keeps "Slot2" from being counted as used by "Slot20/a.sav". A file deeper
        // down counts too, so "A" is used by "A/B/c.sav".
        bool used = false;
        for (const PlaceRecord::Replaced& f : r.replaced) used = used || f.entry.starts_with(m + "/");
        for (const PlaceRecord::Added& f : r.added) used = used || f.entry.starts_with(m + "/");
        if (!used) throw bad_record("the folder \"" + terminal_safe(m) + "\" holds none of its files");
    }
    return r;
}

}  // namespace sfe
