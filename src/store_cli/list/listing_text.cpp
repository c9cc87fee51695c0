/*
 * Lays out a finished survey as lines for a terminal. For each store listing_text writes a
 * heading, then a table with one row per user, then the notes on those users. Text taken from the
 * stores goes through terminal_safe before it is measured or joined to a line, so column widths
 * match what is shown.
 */
#include "store_cli/list/listing_text.hpp"

#include "errors.hpp"
#include "terminal_text.hpp"
#include "text.hpp"

#include <algorithm>
#include <array>

namespace sfe {

namespace {

// Columns are lined up as a terminal shows them: wide characters take two.
std::size_t width(const std::string& s) { return display_width(s); }

// The min keeps the unsigned subtraction from wrapping: a text of width 6 in a column of 4 gets no
// spaces and is not cut, while one of width 2 gets two.
std::string pad_right(const std::string& s, std::size_t w) { return s + std::string(w - std::min(w, width(s)), ' '); }
std::string pad_left(const std::string& s, std::size_t w) { return std::string(w - std::min(w, width(s)), ' ') + s; }

// The loop bound 4 and r[4] in add_table, and the rows built in listing_text, depend on this count
// and change with it.
constexpr std::size_t columns = 5;
using Row = std::array<std::string, columns>;

// Takes two passes, since no row can be padded before the widest cell of each column is known. The
// heading row counts as well: under "containers", ten wide, a count of "2" gets nine spaces before
// it.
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

// A store chosen by folder has its path added after the title or package. The last form, for a
// store whose package is unknown or whose users name different ones, shows the path already and
// leaves `where` out.
std::string store_heading(const StoreSelection& selection, const StoreSummary& s) {
    std::optional<std::string> package = s.package();
    const CatalogueEntry* row = package ? game_by_package(*package) : nullptr;
    std::string where = selection.store ? " in \"" + terminal_safe(display_path(s.store)) + "\"" : "";
    if (row) return std::string(row->title) + " (" + *package + ")" + where;
    if (package) return terminal_safe(*package) + " (not catalogued: exported as container/file)" + where;
    return "Store \"" + terminal_safe(display_path(s.store)) + "\"";
}

}  // namespace

std::vector<std::string> listing_text(const StoreSelection& selection, const Survey& survey) {
    std::vector<std::string> lines;
    const std::string source = terminal_safe(display_path(selection_source(selection)));
    const char* what = selection.store ? "Save store" : "Save stores in";
    if (survey.stores.empty()) {
        lines.push_back(std::string("No save stores in \"") + source + "\"");
        return lines;
    }
    lines.push_back(std::string(what) + " \"" + source + "\":");
    for (const StoreSummary& s : survey.stores) {
        lines.push_back("");
        lines.push_back(store_heading(selection, s));
        if (s.error) {
            lines.push_back("  error: " + terminal_safe(*s.error));
            // A store with an error gets no table, even if some users were found.
            continue;
        }
        if (s.has_backups) lines.push_back("  ! the store holds backups made by the Xbox app; they are skipped");
        if (s.users.empty()) {
            lines.push_back("  no users");
            continue;
        }
        std::vector<Row> rows{{"user", "containers", "files", "bytes", "newest file (UTC)"}};
        for (const UserSummary& u : s.users) {
            const std::string label = terminal_safe(u.label);
            // The row stays, with dashes, so the user is still listed; the reason follows below
            // the table.
            if (!u.counts) rows.push_back({label, "-", "-", "-", "-"});
            else
                rows.push_back({label, std::to_string(u.counts->containers), std::to_string(u.counts->files),
                                std::to_string(u.counts->bytes),
                                u.counts->newest ? utc_time_text(*u.counts->newest) : "-"});
        }
        add_table(lines, rows);
        // A second walk over the users, because add_table needs all rows at once and the notes
        // would otherwise split the table.
        for (const UserSummary& u : s.users) {
            const std::string label = terminal_safe(u.label);
            if (u.error) lines.push_back("  ! " + label + ": cannot be read: " + terminal_safe(*u.error));
            for (const LeftOut& l : u.left_out)
                lines.push_back("  ! " + label + ": " + terminal_safe(left_out_text(l)) + "; left out of an export");
            if (u.salvage && u.salvage->files > 0) {
                const bool one = u.salvage->files == 1;
                lines.push_back("  ! " + label + ": " + std::to_string(u.salvage->files) + (one ? " file" : " files") +
                                " (" + counted(u.salvage->bytes, "byte", "bytes") +
                                ") that the index no longer names; savefile-store salvage copies " +
                                (one ? "it" : "them") + " out");
            } else if (u.salvage_error && !u.error) {
                // Reached only when the user has no error of its own, so one unreadable folder is
                // not reported twice.
                lines.push_back("  ! " + label + ": cannot look for files to salvage: " +
                                terminal_safe(*u.salvage_error));
            }
        }
    }
    return lines;
}

}  // namespace sfe
