/*
 * Lays the stores out as lines of text: a heading for the root, then for each store a blank line,
 * its name, a table of its users and the warnings under it. The rows of a store are gathered first
 * and then given to add_table, since a column's width is known only once all of its cells are. A
 * store with an error or without users ends its block early, without a table.
 */
#include "store_cli/listing_text.hpp"

#include "errors.hpp"
#include "store_cli/store_problem_text.hpp"
#include "text.hpp"

#include <algorithm>
#include <array>

namespace sfe {

namespace {

// Columns are lined up by code points: near enough for names in any script.
std::size_t width(const std::string& s) {
    // next_code_point moves pos past what it read, which is what ends the loop.
    std::size_t n = 0, pos = 0;
    while (pos < s.size()) {
        next_code_point(s, pos);
        ++n;
    }
    return n;
}

// The inner min keeps the subtraction from wrapping round when s is wider than w: for w = 4 and a
// width of 6 the padding is 4 - 4 = 0.
std::string pad_right(const std::string& s, std::size_t w) { return s + std::string(w - std::min(w, width(s)), ' '); }
std::string pad_left(const std::string& s, std::size_t w) { return std::string(w - std::min(w, width(s)), ' ') + s; }

// add_table counts on five: column 0 is padded on its right, 1 to 3 on their left, and 4 is added
// as it is.
constexpr std::size_t columns = 5;
using Row = std::array<std::string, columns>;

void add_table(std::vector<std::string>& lines, const std::vector<Row>& rows) {
    std::array<std::size_t, columns> w{};
    for (const Row& r : rows)
        for (std::size_t i = 0; i < columns; ++i) w[i] = std::max(w[i], width(r[i]));
    for (const Row& r : rows) {
        // The label and the time to the left, the counts to the right.
        std::string line = "  " + pad_right(r[0], w[0]);
        for (std::size_t i = 1; i < 4; ++i) line += "  " + pad_left(r[i], w[i]);
        line += "  " + r[4];
        while (line.ends_with(' ')) line.pop_back();
        lines.push_back(std::move(line));
    }
}

}  // namespace

std::vector<std::string> listing_text(const std::filesystem::path& root, const std::vector<StoreSummary>& stores) {
    std::vector<std::string> lines;
    if (stores.empty()) {
        lines.push_back("No save stores in \"" + path_text(root) + "\"");
        return lines;
    }
    lines.push_back("Save stores in \"" + path_text(root) + "\":");
    for (const StoreSummary& s : stores) {
        lines.push_back("");
        if (s.game.row)
            lines.push_back(std::string(s.game.row->title) + " (" + s.game.package + ")");
        else
            lines.push_back(s.game.package + " (not catalogued: exported as container/file)");
        if (s.error) {
            lines.push_back("  error: " + *s.error);
            continue;
        }
        if (s.has_backups) lines.push_back("  ! the store holds backups made by the Xbox app; they are skipped");
        if (s.users.empty()) {
            lines.push_back("  no users");
            continue;
        }
        std::vector<Row> rows{{"user", "containers", "files", "bytes", "newest file (UTC)"}};
        for (const UserSummary& u : s.users) {
            // A user who could not be read keeps a row of dashes; the reason follows below the
            // table.
            if (u.error) rows.push_back({u.label, "-", "-", "-", "-"});
            else
                rows.push_back({u.label, std::to_string(u.containers), std::to_string(u.files), std::to_string(u.bytes),
                                u.newest ? utc_time_text(*u.newest) : "-"});
        }
        add_table(lines, rows);
        for (const UserSummary& u : s.users) {
            if (u.error) lines.push_back("  ! " + u.label + ": cannot be read: " + *u.error);
            for (const StoreProblem& p : u.problems) lines.push_back("  ! " + u.label + ": " + problem_text(p));
        }
    }
    return lines;
}

}  // namespace sfe
