#include "store_cli/verify/verify_command.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "platform/temp_dir.hpp"
#include "store_cli/common/archive_history.hpp"
#include "store_cli/common/exit_status.hpp"
#include "store_cli/common/messages.hpp"
#include "store_cli/common/store_selection.hpp"
#include "store_cli/verify/verify_json.hpp"
#include "terminal_text.hpp"
#include "text.hpp"
#include "zip/file_zip_input.hpp"
#include "zip/zip_check.hpp"

#include <algorithm>
#include <cstdio>

namespace sfe {

namespace fs = std::filesystem;

const VerifyProblemEntry* VerifiedArchive::problem_entry(std::size_t index) const {
    for (const VerifyProblemEntry& e : problem_entries)
        if (e.index == index) return &e;
    return nullptr;
}

int verify_status(const VerifyReport& report) {
    bool different = !report.unmatched_games.empty() || !report.unmatched_users.empty();
    if (!report.failures.empty()) return status_failed;
    for (const VerifiedArchive& a : report.archives) {
        if (a.damaged()) return status_failed;
        if (a.store && !a.store->same()) different = true;
    }
    return different ? status_partial : status_done;
}

namespace {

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
    if (start.size() == safe.size() && name.size() <= 512) return quote + safe + quote;
    return quote + std::string(start) + "\u2026" + quote + " (a name of " + counted(name.size(), "byte", "bytes") + ")";
}

// What is said of a pattern that matched no file, where the file's error
// would stand.
const std::string unmatched_text = "no file matches it";

class Verify {
public:
    Verify(const VerifyRequest& request, Console& console)
        : request_(request), console_(console), messages_(console, request.common.quiet) {
        report_.against_store = request.against_store;
    }

    int run() {
        for (const fs::path& p : request_.archives) check(p);
        if (request_.against_store) compare_with_store();
        for (const VerifiedArchive& a : report_.archives) {
            if (a.error && *a.error == unmatched_text) messages_.error("no file matches \"" + display_path(a.path) + "\"");
            else if (a.error) messages_.error("\"" + display_path(a.path) + "\" cannot be read: " + *a.error);
            else if (a.damaged())
                messages_.error("\"" + display_path(a.path) + "\" is damaged: " + counted(a.problem_count, "problem", "problems"));
        }
        const int status = verify_status(report_);
        if (request_.common.json) {
            console_.print(verify_json(report_, status)
                               .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        } else {
            for (const VerifiedArchive& a : report_.archives) show(a);
        }
        return status;
    }

private:
    void check(const fs::path& path) {
        VerifiedArchive a;
        a.path = path;
        if (std::find(request_.unmatched.begin(), request_.unmatched.end(), path) != request_.unmatched.end()) {
            a.error = unmatched_text;
            entries_.emplace_back();
            readable_.push_back(false);
            if (request_.against_store) a.store.emplace();
            report_.archives.push_back(std::move(a));
            return;
        }
        try {
            ZipCheck c = check_zip(path);
            a.entries = c.entries.size();
            for (ZipProblem& p : c.problems) a.problems.push_back({p.entry, p.offset, std::move(p.what)});
            for (const ZipProblemEntry& e : c.problem_entries)
                a.problem_entries.push_back({e.entry, c.entries[e.entry].name, e.problems});
            a.problem_count = c.problem_count;
            a.unlisted_problems = c.unlisted();
            // A directory that could not be read leaves nothing to compare.
            readable_.push_back(!(a.entries == 0 && a.problem_count == 1 && !a.problems[0].entry));
            // The directory is held only for the comparison with the store.
            if (request_.against_store) entries_.push_back(std::move(c.entries));
            else entries_.emplace_back();
        } catch (const Error& e) {
            a.error = e.what();
            entries_.emplace_back();
            readable_.push_back(false);
        }
        if (request_.against_store) a.store.emplace();
        report_.archives.push_back(std::move(a));
    }

    // Each game and user of the selection whose archive names any archive
    // given has: their saves as export would write them, compared with each
    // such archive.
    void compare_with_store() {
        Filters filters(request_.common.from.games, request_.common.from.users);
        try {
            for_each_store(request_.common.from, filters, [&](FoundStore& found) {
                if (found.error) {
                    fail({store_display_name(found), std::nullopt, *found.error});
                    return;
                }
                for (const UserSaveFolder& user : found.users) compare_user(found, user, filters);
            });
        } catch (const Error& e) {
            fail({{}, std::nullopt, e.what()});
        }
        report_.unmatched_games = filters.unmatched_games();
        report_.unmatched_users = filters.unmatched_users();
        for (const std::string& g : report_.unmatched_games)
            messages_.warning("no game matches --game \"" + g + "\"");
        for (const std::string& u : report_.unmatched_users) messages_.warning("no user matches --user \"" + u + "\"");
        for (const VerifiedArchive& a : report_.archives)
            if (a.store && !a.store->matched)
                messages_.warning("\"" + display_path(a.path) + "\" was not compared with the store: no game and user in \"" +
                                  display_path(selection_source(request_.common.from)) + "\" has archives of its name");
    }

    // The archives given whose names are of this game and user, not yet
    // matched to another.
    std::vector<std::size_t> archives_of(const std::string& owner) {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < report_.archives.size(); ++i)
            if (!report_.archives[i].store->matched &&
                archive_stamp(path_text(report_.archives[i].path.filename()), owner))
                found.push_back(i);
        return found;
    }

    void compare_user(const FoundStore& found, const UserSaveFolder& user, Filters& filters) {
        const std::string label = user.xbox_username_or_id;
        std::string game_name = store_display_name(found);
        // A package's game is known before its index is read: a user with
        // no archive given is not read at all.
        if (found.game && archives_of(archive_owner_prefix(found.game->archive_title(), label)).empty()) return;
        try {
            TempDir temp_dir;
            UserPlan plan;
            plan_user(user.path, request_.raw, temp_dir.path(), plan);
            std::optional<StoreGame> game = found.game;
            if (!game) {
                game = store_game(plan.store_package);
                if (!filters.wants(*game)) return;
                game_name = game->display_name();
            }
            std::vector<std::size_t> mine = archives_of(archive_owner_prefix(game->archive_title(), label));
            if (mine.empty()) return;
            std::vector<std::uint64_t> sizes = check_entries(plan);
            StoreEntries store(plan.entries, &sizes);
            for (std::size_t i : mine) {
                StoreComparison& c = *report_.archives[i].store;
                c.matched = true;
                c.game = game_name;
                c.package = game->package;
                c.user = label;
                c.folder = path_text(user.path.filename());
                c.left_out = plan.left_out;
                if (!readable_[i]) continue;
                c.comparison = compare_entries(archived_entries(entries_[i]), store, CompareDepth::whole);
                if (c.comparison.same) compare_bytes(report_.archives[i].path, entries_[i], store, c.comparison);
                c.compared = true;
            }
        } catch (const std::exception& e) {
            fail({game_name, label, e.what()});
        }
    }

    // The same names, sizes and CRC-32s: the bytes decide, since a CRC-32
    // can be made to match. Entry k of the archive is entry k of the store
    // here (the same names in the same order). Only stored entries, whose
    // data are the save's bytes as they are (ours are all stored); an entry
    // that another writer compressed is judged by its size and CRC-32.
    static void compare_bytes(const std::filesystem::path& path, const std::vector<ZipEntryInfo>& entries,
                              StoreEntries& store, EntryComparison& comparison) {
        FileZipInput in(path);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            if (entries[k].method != 0) continue;
            if (store.same_bytes(k, in, entry_data_offset(in, entries[k]))) continue;
            comparison.entries[k].state = EntryComparison::State::changed;
            comparison.same = false;
        }
    }

    void fail(VerifyFailure failure) {
        messages_.failure(failure);
        report_.failures.push_back(std::move(failure));
    }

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
            if (shown == differences_shown) {
                ++unshown;
                continue;
            }
            ++shown;
            std::string line = "    " + std::string(entry_state_text(e.state)) + ": " + name_text(e.name, false);
            if (e.state == State::changed) {
                line += " (archive " + std::to_string(*e.archive_bytes) + " bytes, CRC-32 " +
                        crc_text(*e.archive_crc) + "; store " + std::to_string(*e.store_bytes) + " bytes";
                if (e.store_crc) line += ", CRC-32 " + crc_text(*e.store_crc);
                line += ")";
            }
            console_.print(line);
        }
        if (unshown) console_.print("    and " + counted(unshown, "more entry", "more entries") + " that differ");
        if (!s.comparison.same_order) console_.print("    the entries are in another order");
    }

    // The problems shown, each entry's name with them; after an entry's
    // last one shown, how many more it has; at the end, how many more there
    // are elsewhere.
    void show_problems(const VerifiedArchive& a) {
        std::vector<std::size_t> last_shown(a.problem_entries.size(), 0);
        auto entry_at = [&](std::size_t index) {
            for (std::size_t i = 0; i < a.problem_entries.size(); ++i)
                if (a.problem_entries[i].index == index) return i;
            return a.problem_entries.size();
        };
        std::vector<std::size_t> shown_of(a.problem_entries.size(), 0);
        for (std::size_t k = 0; k < a.problems.size(); ++k)
            if (a.problems[k].entry) {
                const std::size_t i = entry_at(*a.problems[k].entry);
                if (i < last_shown.size()) last_shown[i] = k, ++shown_of[i];
            }
        for (std::size_t k = 0; k < a.problems.size(); ++k) {
            const VerifyProblem& p = a.problems[k];
            const std::size_t i = p.entry ? entry_at(*p.entry) : a.problem_entries.size();
            const bool named = i < a.problem_entries.size();
            const std::string name = named ? name_text(a.problem_entries[i].name, true) : std::string();
            console_.print("  " + (named ? name + ": " : std::string()) + terminal_safe(p.what) + " (at offset " +
                           std::to_string(p.offset) + ")");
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
    // Per archive: its central directory's entries, and whether it could be
    // read.
    std::vector<std::vector<ZipEntryInfo>> entries_;
    std::vector<bool> readable_;
};

}  // namespace

int verify_archives(const VerifyRequest& request, Console& console) { return Verify(request, console).run(); }

}  // namespace sfe
