#include "core/place/place_source.hpp"

#include "errors.hpp"
#include "layouts/pieces_source.hpp"
#include "platform/file.hpp"
#include "platform/temp_dir.hpp"
#include "save_archive.hpp"
#include "store_cli/common/archive_names.hpp"
#include "store_cli/common/archive_record.hpp"
#include "store_cli/common/filters.hpp"
#include "terminal_text.hpp"
#include "text.hpp"
#include "zip/entry_name.hpp"
#include "zip/file_source.hpp"
#include "zip/file_zip_input.hpp"
#include "zip/stored_entry.hpp"
#include "zip/zip_check.hpp"
#include "zip/zip_reader.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// A store file opened with its source.
class OpenedStoreFile : public EntrySource {
public:
    explicit OpenedStoreFile(const FileRef& ref) : file_(ref.open()), source_(*file_) {}
    std::uint64_t size() override { return source_.size(); }
    std::size_t read(std::uint8_t* buf, std::size_t n) override { return source_.read(buf, n); }

private:
    std::unique_ptr<InputFile> file_;
    FileSource source_;
};

// What the saves of a store are read from while they are placed.
struct StoreHold {
    std::unique_ptr<TempDir> temp_dir;  // where a layout rule wrote files
    UserPlan plan;
};

struct Candidate {
    StoreGame game;
    UserSaveFolder user;
    std::unique_ptr<StoreHold> hold;
};

PlaceSource store_source(Candidate& c) {
    PlaceSource s;
    s.game = c.game.display_name();
    s.package = c.game.package;
    s.row = c.game.row;
    s.archive_title = c.game.archive_title();
    s.user = c.user.xbox_username_or_id;
    s.path = c.user.path;
    UserPlan& plan = c.hold->plan;
    s.left_out = std::exchange(plan.left_out, {});
    // The sizes as the writer finds them; an entry that cannot be opened
    // is left out, as export leaves it out.
    std::vector<std::uint64_t> sizes = check_entries(plan);
    for (LeftOut& l : plan.left_out) s.left_out.push_back(std::move(l));
    plan.left_out.clear();
    for (std::size_t i = 0; i < plan.entries.size(); ++i)
        s.items.push_back({normalise_entry_name(plan.entries[i].joined_name()), sizes[i]});
    std::shared_ptr<StoreHold> hold(std::move(c.hold));
    s.open = [hold](std::size_t i) -> std::unique_ptr<EntrySource> {
        const SaveEntry& e = hold->plan.entries.at(i);
        if (const auto* pieces = std::get_if<SavePieces>(&e.source)) return std::make_unique<PiecesSource>(*pieces);
        return std::make_unique<OpenedStoreFile>(std::get<FileRef>(e.source));
    };
    s.keep = hold;
    return s;
}

// A save in the archive placed from: its bytes checked against its CRC-32
// as they are read (the archive's check left that to this reading, so that
// each byte is read once), a mismatch told as the archive's damage.
class ArchiveSave : public EntrySource {
public:
    ArchiveSave(ZipInput& in, const ZipEntryInfo& entry) : in_(in), entry_(entry), source_(in, entry) {}
    std::uint64_t size() override { return source_.size(); }
    std::size_t read(std::uint8_t* buf, std::size_t n) override {
        try {
            return source_.read(buf, n);
        } catch (const Error& e) {
            // The reader's own faults of the data (its CRC-32); a file that
            // cannot be read is no damage of the archive.
            if (e.kind() != ErrorKind::Format) throw;
            throw Error(ErrorKind::Archive, "the archive \"" + terminal_safe(path_text(in_.name())) +
                                                "\" is damaged: its entry \"" + terminal_safe(entry_.name) +
                                                "\" does not have its CRC-32; nothing is placed from it");
        }
    }

private:
    ZipInput& in_;
    const ZipEntryInfo& entry_;
    StoredEntrySource source_;
};

// The catalogued game whose archive names start as this one does (the
// longest such prefix), if any.
const CatalogueEntry* game_of_archive_name(const std::string& name) {
    const CatalogueEntry* best = nullptr;
    std::size_t best_size = 0;
    for (const CatalogueEntry& row : supported_xgp_apps) {
        const std::string prefix = safe_name_part(formatted_game_name(row.title)) + "_";
        if (name.starts_with(prefix) && prefix.size() > best_size) {
            best = &row;
            best_size = prefix.size();
        }
    }
    return best;
}

bool name_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// YYYY-MM-DD_HH_MM_SS.
bool is_name_time(std::string_view t) {
    if (t.size() != 19) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char want = i == 4 || i == 7 ? '-' : i == 10 || i == 13 || i == 16 ? '_' : '0';
        if (want == '0' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != want) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> archive_name_label(std::string rest) {
    constexpr std::size_t time_size = 19;
    if (!rest.ends_with(".zip")) return std::nullopt;
    rest.resize(rest.size() - 4);
    // A browser's second download of one file: "... (1).zip".
    if (rest.ends_with(')')) {
        const std::size_t open = rest.rfind(" (");
        if (open != std::string::npos && name_digits(std::string_view(rest).substr(open + 2, rest.size() - open - 3)))
            rest.resize(open);
    }
    const std::size_t dash = rest.rfind('-');
    if (dash != std::string::npos && dash >= time_size + 1 && name_digits(rest.substr(dash + 1)) &&
        is_name_time(std::string_view(rest).substr(dash - time_size, time_size)))
        rest.resize(dash);
    if (rest.size() < time_size + 2 || !is_name_time(std::string_view(rest).substr(rest.size() - time_size)) ||
        rest[rest.size() - time_size - 1] != '_')
        return std::nullopt;
    rest.resize(rest.size() - time_size - 1);
    for (std::string_view kind : {"_salvage", "_before-place"})
        if (rest.ends_with(kind)) rest.resize(rest.size() - kind.size());
    if (rest.empty()) return std::nullopt;
    return rest;
}

StoreSources saves_from_store(const StoreSelection& selection) {
    StoreSources result;
    Filters filters(selection.games, selection.users);
    std::vector<Candidate> candidates;
    for_each_store(selection, filters, [&](FoundStore& found) {
        if (found.error) {
            result.failures.push_back({store_display_name(found), std::nullopt, *found.error});
            return;
        }
        for (const UserSaveFolder& user : found.users) {
            auto hold = std::make_unique<StoreHold>();
            try {
                hold->temp_dir = std::make_unique<TempDir>();
                plan_user(user.path, false, hold->temp_dir->path(), hold->plan);
            } catch (const std::exception& e) {
                result.failures.push_back({store_display_name(found), user.xbox_username_or_id, e.what()});
                continue;
            }
            StoreGame game = found.game ? *found.game : store_game(hold->plan.store_package);
            // A store given by folder: the user's index names the game.
            if (!found.game && !filters.wants(game)) continue;
            candidates.push_back({std::move(game), user, std::move(hold)});
        }
    });
    result.unmatched_games = filters.unmatched_games();
    result.unmatched_users = filters.unmatched_users();
    for (const Candidate& c : candidates)
        result.matches.push_back({c.game.display_name(), c.user.xbox_username_or_id, c.user.path});
    if (candidates.size() == 1) result.source = store_source(candidates.front());
    return result;
}

bool rule_can_name(const CatalogueEntry* row, std::string_view entry) {
    if (!row) return true;
    if (!row->suffix.empty() && !entry.ends_with(row->suffix)) return false;
    const bool in_folder = entry.find('/') != std::string_view::npos;
    switch (row->rule) {
    case LayoutRule::FirstContainer:  // a container's files, by their own names
    case LayoutRule::ChunkedSaves:    // a save's name, the last part of its container's
        return !in_folder;
    case LayoutRule::ContainerFolders:  // container/file
    case LayoutRule::ChunkFolders:      // a folder per container
        return in_folder;
    case LayoutRule::SingleFile:  // a container's name, which may hold folders
    case LayoutRule::DigitStripped:
    case LayoutRule::Raw:
        return true;
    }
    return true;
}

PlaceSource saves_from_archive(const fs::path& archive, const std::optional<std::string>& game, StoredData stored) {
    ZipCheck check = check_zip(archive, {}, stored);
    if (!check.good())
        throw Error(ErrorKind::Archive, "the archive \"" + path_text(archive) + "\" is damaged: " +
                                            check.problems.front().what + "; nothing is placed from it");
    PlaceSource s;
    s.from_archive = true;
    s.path = archive;
    const std::string name = path_text(archive.filename());
    // An archive of export says whose saves it holds (its record): that,
    // not its name, which may have been changed, tells the game and user.
    if (std::optional<ArchiveRecord> record = read_archive_record(read_zip_directory(archive).comment)) {
        StoreGame g = store_game(record->package);
        if (record->raw)
            throw NotPlaceableArchive(
                "the archive \"" + path_text(archive) + "\" holds the store's containers as they are (export --raw), "
                "not " + g.display_name() + "'s saves as the game keeps them: place from an archive that export "
                "wrote without --raw, or from the store itself (--packages or --store); nothing was written");
        if (game && !g.named_by(*game))
            throw Error(ErrorKind::Archive, "the archive \"" + path_text(archive) + "\" holds saves of " +
                                                g.display_name() + " (its record says so), not of " + *game +
                                                "; nothing is placed from it");
        s.row = g.row;
        s.game = g.display_name();
        s.package = g.package;
        s.archive_title = g.archive_title();
        s.user = record->user.empty() ? std::string("archive") : record->user;
    } else {
        const CatalogueEntry* named = game_of_archive_name(name);
        if (game && named && !StoreGame{std::string(named->package), named}.named_by(*game))
            throw NotPlaceableArchive("the archive \"" + path_text(archive) + "\" holds saves of " +
                                      std::string(named->title) + " (its name says so), not of " + *game +
                                      ": give the archive of " + *game + "'s saves, or leave --game out to place " +
                                      std::string(named->title) + "'s; nothing was written");
        if (game) {
            StoreGame g = store_game(*game);
            if (!g.row) g.row = game_by_title(*game);
            if (!g.row)
                for (const CatalogueEntry& row : supported_xgp_apps)
                    if (StoreGame{std::string(row.package), &row}.named_by(*game)) g.row = &row;
            if (g.row) g.package = std::string(g.row->package);
            s.row = g.row;
            s.game = g.display_name();
            s.package = g.package;
            s.archive_title = g.archive_title();
        } else if (named) {
            s.row = named;
            s.game = std::string(named->title);
            s.package = std::string(named->package);
            s.archive_title = std::string(named->title);
        } else {
            // Another game's archive: its name starts with the package's name
            // before the first "_".
            s.archive_title = name.substr(0, name.find('_'));
            s.game = s.archive_title;
        }
        const std::string prefix = safe_name_part(formatted_game_name(s.archive_title)) + "_";
        std::optional<std::string> label = name.starts_with(prefix) ? archive_name_label(name.substr(prefix.size())) : std::nullopt;
        s.user = label.value_or("archive");
    }
    auto input = std::make_shared<FileZipInput>(archive);
    auto entries = std::make_shared<std::vector<ZipEntryInfo>>();
    for (const ZipEntryInfo& e : check.entries) {
        // Folders are made as the files in them need them.
        if (e.name.ends_with('/') && e.size == 0) continue;
        if (e.method != 0)
            throw Error(ErrorKind::Archive, "the archive \"" + path_text(archive) + "\" holds the compressed entry \"" +
                                                e.name + "\"; only archives that export or the extractor wrote are placed");
        s.items.push_back({e.name, e.size, e.crc});
        entries->push_back(e);
    }
    // Names the game's rule never gives: another game's saves, or the
    // containers of a raw export written before its record said so.
    for (const PlaceItem& item : s.items)
        if (!rule_can_name(s.row, item.name))
            throw NotPlaceableArchive(
                "the archive \"" + terminal_safe(path_text(archive)) + "\" holds \"" + terminal_safe(item.name) +
                "\", which is no name " + terminal_safe(s.game) + "'s saves have" +
                (item.name.find('/') != std::string::npos ? " (a store's containers, as export --raw writes them?)" : "") +
                ": give an archive of " + terminal_safe(s.game) + "'s saves" +
                (game ? ", or the game whose saves it holds with --game" : "") + "; nothing was written");
    s.open = [input, entries](std::size_t i) -> std::unique_ptr<EntrySource> {
        return std::make_unique<ArchiveSave>(*input, entries->at(i));
    };
    s.keep = input;
    return s;
}

}  // namespace sfe
