/*
 * Turns one user's store into a plan of archive entries, and gathers in the same plan what is left
 * out along the way. Store problems, saves the layout cannot read, entries without a usable name
 * and files that fail to open all become LeftOut records, which are worded in one place. Planning
 * comes first; the check that opens each entry's source works on the finished plan and shrinks it.
 */
#include "store_cli/common/user_plan.hpp"

#include "errors.hpp"
#include "games/catalogue.hpp"
#include "layouts/save_paths.hpp"
#include "platform/file.hpp"
#include "platform/file_kind.hpp"
#include "platform/interrupt.hpp"
#include "save_archive.hpp"
#include "store_cli/common/entry_names.hpp"
#include "text.hpp"
#include "zip/entry_name.hpp"

namespace sfe {

const char* left_out_kind_name(LeftOut::Kind kind) {
    switch (kind) {
    case LeftOut::Kind::MissingContainer: return "missing_container";
    case LeftOut::Kind::MissingFile: return "missing_file";
    case LeftOut::Kind::TwoFiles: return "two_files";
    case LeftOut::Kind::UnreadableFile: return "unreadable_file";
    case LeftOut::Kind::NoName: return "no_name";
    }
    return "unknown";
}

std::string left_out_text(const LeftOut& l) {
    switch (l.kind) {
    case LeftOut::Kind::MissingContainer:
        return "missing container \"" + l.container + "\" (its file list is not there)";
    case LeftOut::Kind::MissingFile:
        // This kind has two origins. A store problem gives the container and file names; an entry
        // whose file turned out to be absent leaves both empty and has only its entry name and
        // reason.
        if (!l.container.empty() || !l.file.empty())
            return "missing file \"" + l.file + "\" in container \"" + l.container + "\"";
        return "missing file for \"" + l.entry + "\": " + l.reason;
    case LeftOut::Kind::TwoFiles:
        // Needs two data files in the record, which left_out_of supplies for this kind; at()
        // throws if they are not there.
        return "two data files for file \"" + l.file + "\" in container \"" + l.container + "\": " +
               l.data_files.at(0) + " and " + l.data_files.at(1) + ", neither can be chosen";
    case LeftOut::Kind::UnreadableFile: return "cannot read \"" + l.entry + "\": " + l.reason;
    case LeftOut::Kind::NoName: return "\"" + l.entry + "\" is no name an archive entry can have";
    }
    return "unknown";
}

LeftOut left_out_of(const StoreProblem& p) {
    switch (p.kind) {
    case StoreProblem::Kind::MissingContainer:
        return {LeftOut::Kind::MissingContainer, p.container, {}, {}, {}, "its file list is not there"};
    case StoreProblem::Kind::MissingFile:
        return {LeftOut::Kind::MissingFile, p.container, p.file, {}, {}, "neither of its data files is there"};
    case StoreProblem::Kind::TwoFiles:
        return {LeftOut::Kind::TwoFiles, p.container, p.file, {}, {p.first_data_file, p.second_data_file},
                "both of its data files are there"};
    }
    return {LeftOut::Kind::MissingFile, p.container, p.file, {}, {}, {}};
}

LeftOut unreadable_entry(const SaveEntry& entry, const std::exception& failure) {
    LeftOut l{LeftOut::Kind::UnreadableFile, {}, {}, normalise_entry_name(entry.joined_name()), {}, failure.what()};
    // Only an entry backed by a file has a path to look at. Entries from another source stay
    // UnreadableFile and list no data file.
    if (const FileRef* file = std::get_if<FileRef>(&entry.source)) {
        std::filesystem::path path = file->full_path();
        l.data_files.push_back(path_text(path));
        // Nothing there at all: a sync that has not brought it yet.
        std::error_code ec;
        if (platform::file_kind(path, ec) == platform::FileKind::absent && !ec) l.kind = LeftOut::Kind::MissingFile;
    }
    return l;
}

namespace {

// A container counts even if none of its files can be opened, while a file adds to the count, the
// bytes and the newest time only once it is open.
StoreCounts count_store(const std::vector<Container>& containers) {
    StoreCounts counts;
    for (const Container& c : containers) {
        ++counts.containers;
        for (const ContainerFile& f : c.files) {
            check_interrupt();
            std::unique_ptr<InputFile> data;
            try {
                data = f.path.open_if_regular();
            } catch (const Error&) {
                // Not counted; the layout's check tells why, where the
                // file is used.
            }
            if (!data) continue;
            ++counts.files;
            counts.bytes += data->size();
            if (!counts.newest || data->modified() > *counts.newest) counts.newest = data->modified();
        }
    }
    return counts;
}

}  // namespace

void plan_user(const std::filesystem::path& user_folder, bool raw, const std::filesystem::path& temp_dir,
               UserPlan& plan, StoreCounts* counts) {
    // Problems go straight into the caller's plan as they are reported, so they survive if this
    // call or a later step throws.
    UserContainers store =
        read_user_containers(user_folder, [&](const StoreProblem& p) { plan.left_out.push_back(left_out_of(p)); });
    plan.store_package = std::move(store.store_pkg_name);
    // Must come before the layout, which takes the containers by move.
    if (counts) *counts = count_store(store.containers);
    // The package named in the user's index picks the rule, not the folder the store lies in. No
    // row, through `raw` or an unknown package, means the Raw rule with an empty suffix.
    const CatalogueEntry* row = raw ? nullptr : game_by_package(plan.store_package);
    auto unreadable_save = [&](const std::string& save, const std::exception& failure) {
        // The save's name fills both the container and the entry field, as left_out_text words
        // this kind by its entry.
        LeftOut l{LeftOut::Kind::UnreadableFile, save, {}, save, {}, failure.what()};
        plan.left_out.push_back(std::move(l));
    };
    std::vector<SaveEntry> entries =
        row ? get_save_paths(row->rule, row->suffix, std::move(store.containers), temp_dir, unreadable_save)
            : get_save_paths(LayoutRule::Raw, "", std::move(store.containers), temp_dir, unreadable_save);
    // Each name made safe component by component and distinct from the
    // others; one made only of separators names nothing a reader could
    // extract.
    plan.renamed = give_entry_names(entries, [&](const SaveEntry& e) {
        plan.left_out.push_back({LeftOut::Kind::NoName, {}, {}, e.joined_name(), {}, "its name is empty once made safe"});
    });
    // Set last, so a layout that throws leaves the plan's entries as they were.
    plan.entries = std::move(entries);
}

// Keeps sizes and entries in step: sizes[i] belongs to plan.entries[i] on return. If the second of
// three entries fails, two sizes come back, and the plan holds the first and third entries in
// their old order.
std::vector<std::uint64_t> check_entries(UserPlan& plan) {
    std::vector<std::uint64_t> sizes;
    std::vector<SaveEntry> kept;
    kept.reserve(plan.entries.size());
    for (SaveEntry& e : plan.entries) {
        check_interrupt();
        try {
            sizes.push_back(check_entry_source(e));
        } catch (const Error& failure) {
            // The record is built from the entry while it is still whole; it is moved only when
            // its check succeeds.
            plan.left_out.push_back(unreadable_entry(e, failure));
            continue;
        }
        kept.push_back(std::move(e));
    }
    plan.entries = std::move(kept);
    return sizes;
}

}  // namespace sfe
