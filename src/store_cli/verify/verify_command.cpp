/*
 * Checks archives, if asked also against a store, and reports the result. Verify::run copies the
 * request into a VerifyWork, has run_verify do the checking, and then reads the report twice:
 * first for a message about each archive that is unreadable or damaged, then for the output
 * proper, which is one JSON document or a block of lines per archive from show. In those lines,
 * names and error texts go through terminal_safe. The exit status is worked out from the same
 * report.
 */
#include "store_cli/verify/verify_command.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "store_cli/common/console_job_events.hpp"
#include "store_cli/common/messages.hpp"
#include "store_cli/verify/verify_json.hpp"
#include "terminal_text.hpp"
#include "text.hpp"

#include <cstdio>

namespace sfe {

namespace {

// Eight lower-case hex digits with leading zeros, so 0xab becomes "000000ab"; the buffer has room
// for them and the closing zero.
std::string crc_text(std::uint32_t crc) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", crc);
    return buf;
}

// An entry's name as a line of text shows it: made harmless, and a long one
// cut to its first columns with the length said, so that no name, however
// long, makes a line long. JSON has the names exact.
std::string name_text(const std::string& name, bool quoted) {
    constexpr std::size_t columns = 60;
    const std::string quote = quoted ? "\"" : "";
    // 512 bytes show as at least 60 columns, whatever they hold.
    const std::string safe = terminal_safe(std::string_view(name).substr(0, 512));
    const std::string_view start = first_columns(safe, columns);
    // The name is whole only if neither cut took anything. The second test is needed because safe
    // holds just the first 512 bytes: a longer name whose start shows as exactly 60 columns would
    // pass the first test alone.
    if (start.size() == safe.size() && name.size() <= 512) return quote + safe + quote;
    // The length is that of the name itself, not of its shown form: 70 plain letters show as 60,
    // an ellipsis and a note of 70 bytes.
    return quote + std::string(start) + "\u2026" + quote + " (a name of " + counted(name.size(), "byte", "bytes") + ")";
}

// The command line's events of the check: its messages on standard error,
// no progress line (verify has never drawn one).
class VerifyConsoleEvents : public ConsoleJobEvents {
public:
    using ConsoleJobEvents::ConsoleJobEvents;
    ArchiveProgress* archive_progress() override { return nullptr; }
};

class Verify {
public:
    Verify(const VerifyRequest& request, Console& console)
        : request_(request), console_(console), messages_(console, request.common.quiet) {}

    int run() {
        VerifyWork work;
        work.archives = request_.archives;
        work.unmatched = request_.unmatched;
        work.against_store = request_.against_store;
        work.store = request_.common.from;
        work.raw = request_.raw;
        VerifyConsoleEvents events(console_, request_.common.quiet);
        report_ = run_verify(work, events);
        for (const VerifiedArchive& a : report_.archives) {
            // An error equal to this text marks a pattern that matched no file. It is tested
            // before other errors, which are worded as a failed read.
            if (a.error && *a.error == unmatched_pattern_text) messages_.error("no file matches \"" + display_path(a.path) + "\"");
            else if (a.error) messages_.error("\"" + display_path(a.path) + "\" cannot be read: " + *a.error);
            else if (a.damaged())
                messages_.error("\"" + display_path(a.path) + "\" is damaged: " + counted(a.problem_count, "problem", "problems"));
        }
        // Worked out once, so the status inside the JSON and the one returned agree.
        const int status = verify_status(report_);
        if (request_.common.json) {
            // Bytes that are not UTF-8 become U+FFFD; with the library's default handler, dump
            // would throw on them.
            console_.print(verify_json(report_, status)
                               .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        } else {
            for (const VerifiedArchive& a : report_.archives) show(a);
        }
        return status;
    }

private:
    // Prints the archive's own result first, then the comparison if there is one. The two are
    // independent: a damaged archive may still be compared, and a sound one may differ from the
    // store.
    void show(const VerifiedArchive& a) {
        const std::string path = terminal_safe(display_path(a.path));
        const std::string count = counted(a.entries, "entry", "entries");
        if (a.error) {
            console_.print(path + ": cannot be read: " + terminal_safe(*a.error));
        } else if (!a.damaged()) {
            console_.print(path + ": ok, " + count);
        } else {
            console_.print(path + ": damaged, " + count + ", " + counted(a.problem_count, "problem", "problems"));
            show_problems(a);
        }
        if (!a.store) return;
        const StoreComparison& s = *a.store;
        // The order of these tests matters: game and user are used only once a match is known, and
        // the comparison is read only once it was made.
        if (!s.matched) {
            console_.print("  not compared: no game and user of the store has archives of its name");
            return;
        }
        const std::string whose = terminal_safe(s.game) + ", user " + terminal_safe(s.user);
        if (!s.compared) {
            console_.print("  not compared with the store of " + whose + ": its entries cannot be read");
            return;
        }
        if (s.comparison.same) {
            console_.print("  the same as the store of " + whose);
            return;
        }
        console_.print("  differs from the store of " + whose + ":");
        using State = EntryComparison::State;
        std::size_t shown = 0, unshown = 0;
        for (const EntryComparison::Entry& e : s.comparison.entries) {
            if (e.state == State::same) continue;
            // Past the limit the loop only counts. With 70 differing entries, 64 get a line and
            // the closing line speaks of 6 more; equal entries were passed over before and use up
            // none of the 64.
            if (shown == differences_shown) {
                ++unshown;
                continue;
            }
            ++shown;
            std::string line = "    " + std::string(entry_state_text(e.state)) + ": " + name_text(e.name, false);
            if (e.state == State::changed) {
                // A changed entry must have both sizes and the archive's CRC set, as they are
                // dereferenced here. The store's CRC may be absent and is then left out of the
                // line.
                line += " (archive " + std::to_string(*e.archive_bytes) + " bytes, CRC-32 " +
                        crc_text(*e.archive_crc) + "; store " + std::to_string(*e.store_bytes) + " bytes";
                if (e.store_crc) line += ", CRC-32 " + crc_text(*e.store_crc);
                line += ")";
            }
            console_.print(line);
        }
        if (unshown) console_.print("    and " + counted(unshown, "more entry", "more entries") + " that differ");
        // If order is the sole difference, no entry was printed above and this is the one line
        // under the heading.
        if (!s.comparison.same_order) console_.print("    the entries are in another order");
    }

    // The problems shown, each entry's name with them; after an entry's
    // last one shown, how many more it has; at the end, how many more there
    // are elsewhere.
    void show_problems(const VerifiedArchive& a) {
        // For each named entry, the position in a.problems of its last listed problem. The
        // starting 0 is also a real position, but it does no harm: the printing loop consults a
        // slot only for a problem of that entry, and the first pass has set the slot by then.
        std::vector<std::size_t> last_shown(a.problem_entries.size(), 0);
        // Turns an entry's index in the archive into its slot in problem_entries. The list's size
        // means not found, so a result must be compared with it before use.
        auto entry_at = [&](std::size_t index) {
            for (std::size_t i = 0; i < a.problem_entries.size(); ++i)
                if (a.problem_entries[i].index == index) return i;
            return a.problem_entries.size();
        };
        std::vector<std::size_t> shown_of(a.problem_entries.size(), 0);
        // A pass of its own, because the printing loop cannot tell by itself whether an entry has
        // further problems to come. Positions only rise, so the last one stays: problems at 0, 1
        // and 3 leave last_shown at 3 and shown_of at 3.
        for (std::size_t k = 0; k < a.problems.size(); ++k)
            if (a.problems[k].entry) {
                const std::size_t i = entry_at(*a.problems[k].entry);
                if (i < last_shown.size()) last_shown[i] = k, ++shown_of[i];
            }
        for (std::size_t k = 0; k < a.problems.size(); ++k) {
            const VerifyProblem& p = a.problems[k];
            // A problem that belongs to no entry, or to one without a slot, gets the not-found
            // value and is printed without a name.
            const std::size_t i = p.entry ? entry_at(*p.entry) : a.problem_entries.size();
            const bool named = i < a.problem_entries.size();
            const std::string name = named ? name_text(a.problem_entries[i].name, true) : std::string();
            console_.print("  " + (named ? name + ": " : std::string()) + terminal_safe(p.what) + " (at offset " +
                           std::to_string(p.offset) + ")");
            // The entry's own count may exceed what is listed: with 10 problems and 3 shown, a
            // line for 7 more follows the third. Testing for greater first also keeps the
            // subtraction from going below zero.
            if (named && last_shown[i] == k && a.problem_entries[i].problems > shown_of[i])
                console_.print("  " + name + ": and " +
                               counted(a.problem_entries[i].problems - shown_of[i], "more problem", "more problems"));
        }
        if (a.unlisted_problems > 0)
            console_.print("  and " + counted(a.unlisted_problems, "more problem", "more problems"));
    }

    // Differences from the store shown per archive in text; the JSON has
    // them all.
    static constexpr std::size_t differences_shown = 64;

    const VerifyRequest& request_;
    Console& console_;
    Messages messages_;
    VerifyReport report_;
};

}  // namespace

int verify_archives(const VerifyRequest& request, Console& console) { return Verify(request, console).run(); }

}  // namespace sfe
