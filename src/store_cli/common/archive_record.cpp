/*
 * Writes an archive's record as "key: value" lines under a header line, and reads it back
 * strictly. Values pass through record_escaped on the way out and record_unescaped on the way in,
 * so a line break in a value is not taken for the end of its line. The reader gathers the fields
 * in a map before it asks for the four required ones, so their order does not matter.
 */
#include "store_cli/common/archive_record.hpp"

#include <cstdio>
#include <ctime>
#include <map>

namespace sfe {

namespace {

constexpr std::string_view record_header = "savefile-store archive 1";

}  // namespace

// Only the shape is checked, not the calendar: "2024-13-45 99:99:99" passes.
bool is_record_time(std::string_view t) {
    constexpr std::string_view pattern = "dddd-dd-dd dd:dd:dd";
    if (t.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (pattern[i] == 'd' ? !(t[i] >= '0' && t[i] <= '9') : t[i] != pattern[i]) return false;
    return true;
}

std::string record_escaped(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '%') out += "%25";
        else if (c == '\n') out += "%0A";
        else if (c == '\r') out += "%0D";
        else out += c;
    }
    return out;
}

std::optional<std::string> record_unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // substr clips at the end of the value, so a "%" with fewer than two characters after it
        // matches no code and gives nothing.
        const std::string_view code = value.substr(i + 1, 2);
        if (code == "25") out += '%';
        else if (code == "0A") out += '\n';
        else if (code == "0D") out += '\r';
        else return std::nullopt;
        // With the loop's own step this passes the whole escape, so "%250A" gives "%0A" and is not
        // decoded a second time.
        i += 2;
    }
    return out;
}

std::string archive_record_comment(const ArchiveRecord& r) {
    return std::string(record_header) + "\npackage: " + record_escaped(r.package) + "\nfolder: " + record_escaped(r.folder) +
           "\nuser: " + record_escaped(r.user) + "\nwritten: " + record_escaped(r.written) + "\n" +
           (r.raw ? "layout: raw\n" : "");
}

std::optional<ArchiveRecord> read_archive_record(std::string_view comment) {
    // The LF belongs to the match, so a first line that merely begins with the header is refused.
    if (!comment.starts_with(std::string(record_header) + "\n")) return std::nullopt;
    comment.remove_prefix(record_header.size() + 1);
    std::map<std::string, std::string, std::less<>> fields;
    while (!comment.empty()) {
        const std::size_t end = comment.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // every line ends in LF
        const std::string_view line = comment.substr(0, end);
        comment.remove_prefix(end + 1);
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) return std::nullopt;
        std::optional<std::string> value = record_unescaped(line.substr(colon + 2));
        // emplace reports false for a key already there, so a repeated key refuses the record,
        // even one that is otherwise passed over.
        if (!value || !fields.emplace(std::string(line.substr(0, colon)), std::move(*value)).second)
            return std::nullopt;
    }
    ArchiveRecord r;
    for (auto [key, field] : {std::pair{"package", &r.package}, std::pair{"folder", &r.folder},
                              std::pair{"user", &r.user}, std::pair{"written", &r.written}}) {
        auto found = fields.find(key);
        if (found == fields.end()) return std::nullopt;
        *field = found->second;
    }
    if (r.package.empty() || r.folder.empty() || !is_record_time(r.written)) return std::nullopt;
    if (auto layout = fields.find("layout"); layout != fields.end()) {
        // Any layout but the game's rule (only "raw" so far).
        r.raw = true;
    }
    return r;
}

std::string record_time(const std::tm& t) {
    // A tm counts years from 1900 and months from 0: tm_year 124 and tm_mon 2 are written as
    // "2024-03".
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

}  // namespace sfe
