/*
 * Finds the data files in a user's save folder that an export leaves out, using one Scan object
 * per search. The index is turned into a map from folder name to container name and current list
 * numbers, and each container folder is then judged against that map. A folder hands over its
 * finds as one batch, which joins the result only if the folder could be examined to the end.
 * Clashing entry names are settled last, once the finds of all folders are known. Malformed input
 * is recorded and the scan goes on, but a failure to list the user folder or to read the index
 * reaches the caller.
 */
#include "store/leftovers.hpp"

#include "errors.hpp"
#include "platform/file.hpp"
#include "platform/file_kind.hpp"
#include "platform/folder_listing.hpp"
#include "binary/byte_reader.hpp"
#include "store/container_index.hpp"
#include "store/store_names.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace sfe {

namespace fs = std::filesystem;

std::uint64_t Leftovers::bytes() const {
    std::uint64_t total = 0;
    for (const Leftover& f : files) total += f.size;
    return total;
}

const char* leftover_kind_name(Leftover::Kind kind) {
    switch (kind) {
    case Leftover::Kind::OlderList: return "older_list";
    case Leftover::Kind::Unlisted: return "unlisted";
    case Leftover::Kind::LostContainer: return "lost_container";
    case Leftover::Kind::TwoFiles: return "two_files";
    }
    // With no default in the switch, a compiler can warn about a new kind that has no name here.
    // This line answers only for a value outside the enumerators.
    return "?";
}

namespace {

constexpr const char* index_name = "containers.index";

// A container folder as the index names it.
struct NamedFolder {
    std::string container;               // the first naming record's name
    // Holds no duplicates. Several records may name one folder with different numbers, and each of
    // those lists then counts as current. Empty only between the creation of the map entry and its
    // first number, which read_index relies on.
    std::vector<std::uint8_t> numbers;   // of its current file lists
};

// GUIDs order by their bytes, for sets and maps.
struct GuidLess {
    bool operator()(const Guid& a, const Guid& b) const { return a.bytes < b.bytes; }
};
using GuidSet = std::set<Guid, GuidLess>;

// One file list of a container folder that parsed.
struct FileList {
    std::uint8_t number = 0;
    // True when an index record of this folder selects the number; in a lost container no list is
    // current.
    bool current = false;
    std::vector<FileRecord> records;
};

// A found file before its name is final.
struct Found {
    Leftover leftover;
    std::string data_file;  // its name, 32 hexadecimal digits
};

// Good for one run: run() moves the collected results out of the members.
class Scan {
public:
    explicit Scan(const fs::path& user_folder)
        : user_folder_(user_folder), user_dir_(std::make_shared<const Folder>(user_folder, true)) {}

    Leftovers run() {
        read_index();
        std::vector<platform::FolderEntry> entries = sorted(platform::list_folder(user_folder_));
        for (const platform::FolderEntry& e : entries) {
            std::string name = path_text(e.path.filename());
            fs::path relative = e.path.filename();
            // Only a non-folder is passed over. A folder called containers.index falls through to
            // the last branch and is reported.
            if (name == index_name && !e.is_folder) continue;
            std::optional<Guid> guid = guid_of_name(name);
            // guid_of_name refuses lower-case digits, so the order of these tests leaves each name
            // one reason: a good name on a folder is scanned, a lower-case one is told as such,
            // and a good name that gets past both belongs to a non-folder.
            if (e.is_folder && guid) {
                scan_container_folder(name, *guid);
            } else if (is_guid_in_other_case(name)) {
                skip(relative, "named like a container folder but with lower-case hexadecimal digits, which this "
                               "store never writes: not one of its folders");
            } else if (guid) {
                skip(relative, "named like a container folder but not a folder");
            } else {
                skip(relative, e.is_folder ? "a folder that is not a container folder (not named by 32 upper-case "
                                             "hexadecimal digits)"
                                           : "a file beside the index: the store keeps none there");
            }
        }
        // Has to wait until every folder is scanned, since names can clash across folders, and has
        // to come before found_ is emptied and sorted: it needs each file's data_file, and the
        // sort below breaks ties by the final names.
        make_names_distinct();
        Leftovers out;
        for (Found& f : found_) out.files.push_back(std::move(f.leftover));
        std::sort(out.files.begin(), out.files.end(), [](const Leftover& a, const Leftover& b) {
            if (a.modified != b.modified) return a.modified > b.modified;
            return a.entry_name < b.entry_name;
        });
        std::sort(skipped_.begin(), skipped_.end(),
                  [](const SkippedFile& a, const SkippedFile& b) { return a.relative < b.relative; });
        std::sort(damaged_.begin(), damaged_.end(),
                  [](const DamagedList& a, const DamagedList& b) { return a.relative < b.relative; });
        out.skipped = std::move(skipped_);
        out.damaged = std::move(damaged_);
        out.index_fault = std::move(index_fault_);
        return out;
    }

private:
    static std::vector<platform::FolderEntry> sorted(std::vector<platform::FolderEntry> entries) {
        // The same order on every system, whatever order the folder lists.
        std::sort(entries.begin(), entries.end(),
                  [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return a.path < b.path; });
        return entries;
    }

    void skip(fs::path relative, std::string reason) { skipped_.push_back({std::move(relative), std::move(reason)}); }

    // Why a name that should be a regular file is not one, asked again of
    // the system (links followed).
    static std::string not_regular_reason(const fs::path& path) {
        switch (platform::file_kind(path)) {
        case platform::FileKind::absent: return "a link to nothing, or removed while the store was read";
        case platform::FileKind::folder: return "a folder (or a link to one), not a regular file";
        case platform::FileKind::other: return "not a regular file (a pipe, a device or a socket)";
        // The caller could not take the path as a regular file a moment ago, yet it is one now, so
        // it changed in between.
        case platform::FileKind::regular: break;
        }
        return "changed while the store was read";
    }

    // The folders that the index names. A missing or malformed index names
    // none, or those of the records before the fault; a failure to open or
    // read it raises.
    void read_index() {
        std::unique_ptr<InputFile> file = InputFile::open_regular(FileBelow{user_dir_, index_name});
        // No file means missing or not regular, which file_kind tells apart for the message. The
        // scan goes on with named_ empty, so every container folder then counts as lost.
        if (!file) {
            fs::path path = user_folder_ / index_name;
            index_fault_ = platform::file_kind(path) == platform::FileKind::absent
                               ? "\"" + path_text(path) + "\" is missing"
                               : "\"" + path_text(path) + "\" is not a regular file";
            return;
        }
        ByteReader in(std::move(file));
        try {
            IndexHeader header = parse_index_header(in);
            // Each record enters named_ as soon as it is parsed, so a fault in record 5 leaves
            // records 0 to 4 in use.
            for (std::int32_t i = 0; i < header.container_count; ++i) {
                IndexRecord r = parse_index_record(in, i);
                NamedFolder& folder = named_[guid_name(r.guid)];
                // No numbers yet means that the entry was just created, so the first record's name
                // stays. This must come before the number is added. Example: records "Slot 1" with
                // number 3 and "Slot 2" with number 4 for one folder give the container "Slot 1"
                // and the numbers 3 and 4.
                if (folder.numbers.empty()) folder.container = std::move(r.name);
                if (std::find(folder.numbers.begin(), folder.numbers.end(), r.number) == folder.numbers.end())
                    folder.numbers.push_back(r.number);
            }
        } catch (const Error& e) {
            // Only a malformed index is tolerated. After a read failure, containers that the index
            // does name could pass for lost ones, so that error goes on to the caller.
            if (e.kind() != ErrorKind::Format) throw;
            index_fault_ = e.what();
        }
    }

    // Reads one file list; a damaged or unreadable one is told and gives
    // nothing.
    std::optional<FileList> read_file_list(const std::string& folder, const std::string& name, std::uint8_t number,
                                           bool current) {
        fs::path relative = fs::path(folder) / name;
        try {
            std::unique_ptr<InputFile> file = InputFile::open_regular(FileBelow{user_dir_, folder + "/" + name});
            if (!file) {
                skip(relative, "a file list's name, but " + not_regular_reason(user_folder_ / relative));
                return std::nullopt;
            }
            ByteReader in(std::move(file));
            FileList list{number, current, parse_file_list(in)};
            return list;
        } catch (const Error& e) {
            // A Format error means that the content was read but does not parse; other kinds are
            // told as skipped. Neither is thrown on, so one bad list does not cost the folder its
            // other finds.
            if (e.kind() == ErrorKind::Format) damaged_.push_back({relative, e.what()});
            else skip(relative, e.what());
            return std::nullopt;
        }
    }

    void scan_container_folder(const std::string& folder, const Guid& folder_guid) {
        // A folder that cannot be listed or examined is told as a whole;
        // what it gave before the failure is dropped with it.
        std::size_t skipped_before = skipped_.size(), damaged_before = damaged_.size();
        try {
            for (Found& f : scan_container_entries(folder, folder_guid)) found_.push_back(std::move(f));
        } catch (const Error& e) {
            // Both vectors only grow while a folder is scanned, so cutting them to their earlier
            // sizes removes just this folder's entries. found_ needs no such step, because the
            // batch is complete before its first element is moved there.
            skipped_.resize(skipped_before);
            damaged_.resize(damaged_before);
            skip(fs::path(folder), e.what());
        }
    }

    // Works in three passes: sort the entries into file lists and data files, collect what the
    // current lists name and what an export takes, then classify and name each remaining data
    // file. Data files wait for the last pass because their kind and name depend on all the lists
    // of the folder.
    std::vector<Found> scan_container_entries(const std::string& folder, const Guid& folder_guid) {
        auto named = named_.find(folder);
        // Null marks a lost container. The pointer stays valid because named_ does not change
        // after read_index.
        const NamedFolder* index_entry = named == named_.end() ? nullptr : &named->second;

        std::vector<FileList> lists;
        std::vector<std::pair<std::string, Guid>> data_files;
        for (const platform::FolderEntry& e : sorted(platform::list_folder(user_folder_ / folder))) {
            std::string name = path_text(e.path.filename());
            fs::path relative = fs::path(folder) / e.path.filename();
            // Asked before any name test, so a folder called container.3 is told as a folder and
            // never opened as a list.
            if (e.is_folder) {
                skip(relative, "a folder inside a container folder: the store keeps none there");
            } else if (std::optional<std::uint8_t> number = file_list_number(name)) {
                bool current = index_entry && std::find(index_entry->numbers.begin(), index_entry->numbers.end(),
                                                        *number) != index_entry->numbers.end();
                if (auto list = read_file_list(folder, name, *number, current)) lists.push_back(std::move(*list));
            } else if (std::optional<Guid> guid = guid_of_name(name)) {
                data_files.emplace_back(name, *guid);
            } else if (is_guid_in_other_case(name)) {
                skip(relative, "named like a data file but with lower-case hexadecimal digits, which this store "
                               "never writes: not one of its data files");
            } else if (name.starts_with("container.")) {
                skip(relative, "named like a file list, but no index record's number (0 to 255, as the store "
                               "writes it) selects it");
            } else {
                skip(relative, "neither a file list (container.N) nor a data file (32 upper-case hexadecimal "
                               "digits)");
            }
        }

        // What the current lists name, and which data files an export takes
        // from them: decided by the export's own resolution.
        GuidSet named_now, exported, two_files;
        // For a lost container the three sets stay empty. A current list that did not parse is
        // absent from lists, so data files that only it names come out as Unlisted, or as
        // OlderList if another list names them.
        if (index_entry) {
            for (const FileList& list : lists) {
                if (!list.current) continue;
                for (const FileRecord& r : list.records) {
                    // Both GUIDs count as named before it is known which of them has a file or is
                    // taken.
                    named_now.insert(r.first);
                    named_now.insert(r.second);
                    auto taken = resolve_data_file(r, user_dir_, folder_guid, index_entry->container,
                                                   [&](const StoreProblem& p) {
                                                       // Problems of other kinds add nothing to the sets.
                                                       if (p.kind != StoreProblem::Kind::TwoFiles) return;
                                                       two_files.insert(r.first);
                                                       two_files.insert(r.second);
                                                   });
                    // The result is used through its path, so the file name tells which GUID was
                    // taken: if it is not the first one's name, it is the second's.
                    if (taken) exported.insert(path_text(taken->path.full_path().filename()) == guid_name(r.first)
                                                   ? r.first
                                                   : r.second);
                }
            }
        }

        std::vector<Found> found;
        for (const auto& [name, guid] : data_files) {
            Leftover::Kind kind;
            // Example: a current record names A and B and both files exist, so both are in
            // two_files. If another current record takes A, A is also in exported and only B is
            // reported, as TwoFiles.
            if (!index_entry) kind = Leftover::Kind::LostContainer;
            else if (!named_now.count(guid)) kind = Leftover::Kind::Unlisted;
            else if (two_files.count(guid) && !exported.count(guid)) kind = Leftover::Kind::TwoFiles;
            else continue;  // an export takes it

            // The newest list that names it gives its name.
            const FileList* best_list = nullptr;
            const FileRecord* best_record = nullptr;
            for (const FileList& list : lists) {
                // Compares numbers because the listing is in path order, where container.10 comes
                // before container.2. The highest number wins, whatever the order.
                if (best_list && list.number <= best_list->number) continue;
                for (const FileRecord& r : list.records) {
                    if (r.first == guid || r.second == guid) {
                        best_list = &list;
                        best_record = &r;
                        // Leaves only the inner loop: the first matching record of a list gives
                        // the name, and lists with higher numbers are still tried.
                        break;
                    }
                }
            }
            // An Unlisted file is in no current list, so a list that names it must be another one.
            // The other two kinds stay as they are, though they take their entry name from a list
            // in the same way.
            if (kind == Leftover::Kind::Unlisted && best_list) kind = Leftover::Kind::OlderList;

            fs::path relative = fs::path(folder) / name;
            Leftover f;
            try {
                fs::path path = user_folder_ / relative;
                if (platform::file_kind(path) != platform::FileKind::regular) {
                    skip(relative, not_regular_reason(path));
                    continue;
                }
                // Opened for its size and time only: not a byte is read.
                std::unique_ptr<InputFile> file = InputFile::open_regular(FileBelow{user_dir_, folder + "/" + name});
                // The file can change after file_kind has looked at it, so a refusal here is
                // handled as well.
                if (!file) {
                    skip(relative, not_regular_reason(path));
                    continue;
                }
                f.size = file->size();
                f.modified = file->modified();
            } catch (const Error& e) {
                // Caught here so that one file's failure skips that file alone; further out,
                // scan_container_folder would drop the whole folder's finds.
                skip(relative, e.what());
                continue;
            }
            std::string container = index_entry ? index_entry->container : "lost-" + folder;
            // best_record is set whenever best_list is. The data file's own name stands in when no
            // list that parsed names it.
            f.entry_name = best_list ? container + "/v" + std::to_string(best_list->number) + "/" + best_record->name
                                     : container + "/unnamed/" + name;
            f.source = FileRef(user_dir_, folder_guid, guid);
            f.kind = kind;
            f.container_folder = folder;
            found.push_back({std::move(f), name});
        }
        return found;
    }

    // Entry names that two found files share get their data file's name,
    // then their folder's, then a number.
    void make_names_distinct() {
        // Counts afresh at each call, so each step below sees the names that the step before left.
        // Gives positions in found_, one for every file that shares its name: three files of one
        // name give three.
        auto shared_names = [&] {
            std::map<std::string, int> uses;
            for (const Found& f : found_) ++uses[f.leftover.entry_name];
            std::vector<std::size_t> sharing;
            for (std::size_t i = 0; i < found_.size(); ++i)
                if (uses[found_[i].leftover.entry_name] > 1) sharing.push_back(i);
            return sharing;
        };
        // The positions are collected once, before any name changes, so every file of a group gets
        // the suffix, the last one too.
        for (std::size_t i : shared_names()) found_[i].leftover.entry_name += "~" + found_[i].data_file;
        for (std::size_t i : shared_names()) found_[i].leftover.entry_name += "~" + found_[i].leftover.container_folder;
        std::vector<std::size_t> left = shared_names();
        if (left.empty()) return;
        // Folder and data file together identify a found file, so the numbers do not depend on the
        // order of found_.
        std::sort(left.begin(), left.end(), [&](std::size_t a, std::size_t b) {
            const Found &x = found_[a], &y = found_[b];
            return std::tie(x.leftover.container_folder, x.data_file) < std::tie(y.leftover.container_folder, y.data_file);
        });
        // Starts with all names, also those that nobody shares, so that a numbered name cannot
        // land on one already in use.
        std::set<std::string> used;
        for (const Found& f : found_) used.insert(f.leftover.entry_name);
        std::set<std::string> kept;  // the first of each name keeps it
        for (std::size_t i : left) {
            std::string& name = found_[i].leftover.entry_name;
            if (kept.insert(name).second) continue;
            std::string base = name;
            // Example: three files are left with the name N. The first keeps it, the second
            // becomes N~2, and the third finds that taken and becomes N~3. The loop ends because
            // used is finite.
            for (int n = 2;; ++n) {
                std::string candidate = base + "~" + std::to_string(n);
                if (used.insert(candidate).second) {
                    name = std::move(candidate);
                    break;
                }
            }
        }
    }

    fs::path user_folder_;
    // Handed to the FileRef of each find, and the finds outlive this object.
    std::shared_ptr<const Folder> user_dir_;
    // The key is spelt by guid_name, in the one form that guid_of_name accepts, so a folder's own
    // name finds its entry directly.
    std::map<std::string, NamedFolder> named_;  // by folder name
    std::optional<std::string> index_fault_;
    std::vector<Found> found_;
    std::vector<SkippedFile> skipped_;
    std::vector<DamagedList> damaged_;
};

}  // namespace

Leftovers find_leftovers(const fs::path& user_folder) { return Scan(user_folder).run(); }

}  // namespace sfe
