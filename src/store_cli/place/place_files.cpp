#include "store_cli/place/place_files.hpp"

#include "errors.hpp"
#include "platform/file.hpp"
#include "platform/file_kind.hpp"
#include "platform/file_ops.hpp"
#include "platform/text_encoding.hpp"
#include "store_cli/place/place_journal.hpp"
#include "text.hpp"
#include "zip/crc32.hpp"
#include "zip/stored_entry.hpp"
#include "zip/zip_reader.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// Temporary names beside a destination: NAME.placing, NAME.placing-2 ...
constexpr unsigned max_temporary_names = 1000;

// Copies the source into the file; between two blocks a stop request ends
// the copy where `interruptible`. The source must give the bytes it
// announced.
std::uint32_t copy_into(OutputFile& out, EntrySource& source, bool interruptible) {
    const std::uint64_t announced = source.size();
    std::array<std::uint8_t, 65536> buf;
    std::uint64_t total = 0;
    std::uint32_t crc = 0;
    for (;;) {
        if (interruptible) check_interrupt();
        const std::size_t got = source.read(buf.data(), buf.size());
        if (got == 0) break;
        out.write(buf.data(), got);
        crc = crc32_update(crc, buf.data(), got);
        total += got;
    }
    if (total != announced)
        throw Error(ErrorKind::Io, "a save changed while it was read (" + std::to_string(total) + " bytes, not " +
                                       std::to_string(announced) + ")");
    out.sync();
    out.close();
    return crc;
}

// Reads up to `n` bytes, fewer only at the end.
std::size_t read_full(EntrySource& source, std::uint8_t* buf, std::size_t n) {
    std::size_t have = 0;
    while (have < n) {
        const std::size_t k = source.read(buf + have, n - have);
        if (k == 0) break;
        have += k;
    }
    return have;
}
std::size_t read_full(InputFile& file, std::uint8_t* buf, std::size_t n) {
    std::size_t have = 0;
    while (have < n) {
        const std::size_t k = file.read(buf + have, n - have);
        if (k == 0) break;
        have += k;
    }
    return have;
}

// Writes the source under a new temporary name beside `destination` and
// yields that name; nothing is left when it fails.
fs::path write_beside(const fs::path& destination, EntrySource& source, bool interruptible,
                      std::uint32_t* crc = nullptr) {
    std::unique_ptr<OutputFile> out;
    for (unsigned n = 1; !out; ++n) {
        fs::path temp = destination;
        temp += path_from_utf8(n == 1 ? std::string(".placing") : ".placing-" + std::to_string(n));
        try {
            out = std::make_unique<OutputFile>(temp);
        } catch (const Error& e) {
            // A name taken (a run killed before it could clean up): the next.
            if (e.kind() != ErrorKind::Archive || n >= max_temporary_names) throw;
        }
    }
    const fs::path temp = out->path();
    try {
        const std::uint32_t written = copy_into(*out, source, interruptible);
        if (crc) *crc = written;
    } catch (...) {
        out.reset();  // closed before it is removed
        platform::remove_file(temp);
        throw;
    }
    return temp;
}

// The backup archive as the undo reads it: unlike the archive reader's own
// input it does not stop for a stop request, which is what may have started
// the undo, and the undo must finish.
class BackupInput : public ZipInput {
public:
    explicit BackupInput(const fs::path& path) : path_(path), file_(path) {}
    std::uint64_t size() const override { return file_.size(); }
    void read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override {
        std::size_t got = 0;
        while (got < n) {
            const std::size_t k = file_.read_at(offset + got, buf + got, n - got);
            if (k == 0) throw Error(ErrorKind::Io, "\"" + path_text(path_) + "\" became shorter while it was read");
            got += k;
        }
    }
    fs::path name() const override { return path_; }

private:
    fs::path path_;
    InputFile file_;
};

class Placer {
public:
    Placer(const PlacePlan& plan, const OpenSave& open, const PlaceFilesOptions& options)
        : plan_(plan), open_(open), options_(options) {}

    PlaceOutcome run() {
        remember_folder_times();
        try {
            for (std::size_t i = 0; i < plan_.files.size(); ++i) {
                const PlannedFile::Action a = plan_.files[i].action;
                if (a == PlannedFile::Action::add || a == PlannedFile::Action::replace) place(i);
            }
            // The new names on the disk too, not only the bytes.
            for (const fs::path& folder : touched_) platform::sync_folder(folder);
        } catch (const Interrupted& stop) {
            outcome_.stop = stop.request();
            outcome_.failure = stop.what();
        } catch (const std::exception& e) {
            outcome_.failure = e.what();
        }
        if (outcome_.failure) roll_back();
        return std::move(outcome_);
    }

private:
    struct Done {
        std::size_t index;
        bool replaced;
    };

    // The times of the folders that placing changes (a name created,
    // renamed or removed in them), to put back after a roll back.
    void remember_folder_times() {
        std::set<fs::path> seen;
        for (const PlannedFile& f : plan_.files) {
            if (f.action != PlannedFile::Action::add && f.action != PlannedFile::Action::replace) continue;
            fs::path folder = plan_.folder;
            auto remember = [&](const fs::path& p) {
                if (!seen.insert(p).second) return;
                if (std::optional<platform::ModificationTime> t = platform::modification_time(p))
                    times_.emplace_back(p, *t);
            };
            remember(folder);
            for (const fs::path& part : f.destination.parent_path().lexically_relative(plan_.folder)) {
                if (part == ".") continue;
                folder /= part;
                remember(folder);
            }
        }
    }

    // Makes the folders between the destination folder and `folder` that
    // are not there.
    void make_folders(const fs::path& folder) {
        fs::path p = plan_.folder;
        for (const fs::path& part : folder.lexically_relative(plan_.folder)) {
            if (part == ".") continue;
            p /= part;
            if (platform::create_folder(p)) created_.push_back(p);
        }
    }

    void place(std::size_t i) {
        check_interrupt();
        const PlannedFile& f = plan_.files[i];
        const fs::path folder = f.destination.parent_path();
        make_folders(folder);
        touched_.insert(folder);
        std::unique_ptr<EntrySource> source = open_(i);
        std::uint32_t crc = 0;
        const fs::path temp = write_beside(f.destination, *source, true, &crc);
        try {
            if (i < options_.measures.size() && crc != options_.measures[i].crc)
                throw Error(ErrorKind::Io, "the save \"" + f.entry + "\" changed while it was placed");
            // A stop that came while the file was flushed is obeyed before
            // the rename, not after it.
            check_interrupt();
            if (f.action == PlannedFile::Action::replace) {
                // The placed file keeps the permissions of the one it
                // replaces (0600, read-only ...).
                std::error_code perm_ec;
                if (f.replaced_permissions != fs::perms::unknown)
                    fs::permissions(temp, f.replaced_permissions, perm_ec);
                // The file must still be the one in the backup archive: a
                // game or Steam that wrote it since would lose that write.
                std::error_code size_ec;
                const std::uint64_t now = fs::file_size(f.destination, size_ec);
                if (size_ec || now != f.replaced_bytes || platform::modification_time(f.destination) != f.replaced_time)
                    throw Error(ErrorKind::Io, "\"" + path_text(f.destination) +
                                                   "\" changed since its backup was taken; it is left as it is");
                platform::replace_file(temp, f.destination);
            } else if (!platform::rename_no_replace(temp, f.destination)) {
                throw Error(ErrorKind::Io, "\"" + path_text(f.destination) +
                                               "\" appeared while the saves were placed; it is left as it is");
            }
        } catch (...) {
            platform::remove_file(temp);
            throw;
        }
        done_.push_back({i, f.action == PlannedFile::Action::replace});
        outcome_.placed.push_back(f.destination);
        if (options_.stop_after && outcome_.placed.size() == *options_.stop_after)
            request_stop(StopRequest::terminate);
        if (options_.pause_after && outcome_.placed.size() == *options_.pause_after)
            for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    std::string copy_is(const PlannedFile& f) const {
        return "its copy is the entry \"" + f.entry + "\" of the backup archive \"" +
               (options_.backup ? path_text(options_.backup->path) : std::string("(none)")) + "\"";
    }

    // The replaced file as it was, from the backup archive: beside it and
    // renamed over it where there is room for both, else in its place once
    // the new file is gone. Its permissions and time as they were.
    void restore(const PlannedFile& f) {
        if (!options_.backup) throw Error(ErrorKind::Archive, "there is no backup archive");
        BackupInput in(options_.backup->path);
        ZipDirectory directory = read_zip_directory(in);
        const ZipEntryInfo* entry = nullptr;
        for (const ZipEntryInfo& e : directory.entries)
            if (e.name == f.entry) entry = &e;
        if (!entry) throw Error(ErrorKind::Archive, "the backup archive has no entry \"" + f.entry + "\"");
        // Written beside the placed file and renamed over it: the placed
        // file goes only once its replacement is whole on the disk. Where
        // that cannot be (a full disk), the placed file stays, and is named.
        StoredEntrySource source(in, *entry);
        const fs::path temp = write_beside(f.destination, source, false);
        std::error_code perm_ec;
        if (f.replaced_permissions != fs::perms::unknown) fs::permissions(temp, f.replaced_permissions, perm_ec);
        if (f.replaced_time) platform::set_modification_time(temp, *f.replaced_time);
        try {
            platform::replace_file(temp, f.destination);
        } catch (...) {
            platform::remove_file(temp);
            throw;
        }
        std::error_code ec;
        if (f.replaced_permissions != fs::perms::unknown) fs::permissions(f.destination, f.replaced_permissions, ec);
        if (f.replaced_time) platform::set_modification_time(f.destination, *f.replaced_time);
    }

    void roll_back() {
        for (auto d = done_.rbegin(); d != done_.rend(); ++d) {
            const PlannedFile& f = plan_.files[d->index];
            if (!d->replaced) {
                std::error_code ec;
                if (!platform::remove_file(f.destination, ec))
                    outcome_.not_restored.push_back(
                        {f.destination, "added by this run, and it cannot be removed: " + platform::system_message(ec)});
                continue;
            }
            try {
                restore(f);
            } catch (const std::exception& e) {
                outcome_.not_restored.push_back({f.destination, std::string("cannot be put back (") + e.what() +
                                                                    "); " + copy_is(f)});
            }
        }
        for (auto c = created_.rbegin(); c != created_.rend(); ++c)
            if (!platform::remove_empty_folder(*c))
                outcome_.not_restored.push_back({*c, "a folder this run made, and it cannot be removed"});
        for (const auto& [folder, time] : times_) platform::set_modification_time(folder, time);
    }

    const PlacePlan& plan_;
    const OpenSave& open_;
    const PlaceFilesOptions& options_;
    std::vector<Done> done_;
    std::vector<fs::path> created_;
    std::set<fs::path> touched_;
    std::vector<std::pair<fs::path, platform::ModificationTime>> times_;
    PlaceOutcome outcome_;
};

}  // namespace

std::vector<SaveMeasure> measure_saves(const PlacePlan& plan, const OpenSave& open) {
    std::vector<SaveMeasure> out(plan.files.size());
    std::array<std::uint8_t, 65536> a, b;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        const PlannedFile& f = plan.files[i];
        if (f.action != PlannedFile::Action::add && f.action != PlannedFile::Action::replace) continue;
        check_interrupt();
        std::unique_ptr<EntrySource> source = open(i);
        std::unique_ptr<InputFile> there;
        if (f.action == PlannedFile::Action::replace) there = std::make_unique<InputFile>(f.destination);
        SaveMeasure& m = out[i];
        m.same = there && there->size() == source->size();
        for (;;) {
            const std::size_t got = read_full(*source, a.data(), a.size());
            m.crc = crc32_update(m.crc, a.data(), got);
            m.bytes += got;
            if (there) {
                const std::size_t have = read_full(*there, b.data(), b.size());
                m.replaced_crc = crc32_update(m.replaced_crc, b.data(), have);
                if (have != got || !std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(got), b.begin()))
                    m.same = false;
                if (got == 0 && have != 0) {
                    // The file is longer than the save: the rest for its CRC.
                    for (std::size_t k = have; k != 0;) {
                        k = read_full(*there, b.data(), b.size());
                        m.replaced_crc = crc32_update(m.replaced_crc, b.data(), k);
                    }
                }
            }
            if (got == 0) break;
        }
        if (m.bytes != source->size())
            throw Error(ErrorKind::Io, "the save \"" + f.entry + "\" changed while it was read");
    }
    return out;
}

PlaceRecord place_record_of(const PlacePlan& plan, const std::vector<SaveMeasure>& measures) {
    PlaceRecord r;
    r.folder = plain_absolute(plan.folder);
    std::set<std::string> made;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        const PlannedFile& f = plan.files[i];
        if (f.action == PlannedFile::Action::replace) {
            PlaceRecord::Replaced x;
            x.entry = f.entry;
            x.mode = f.replaced_permissions == fs::perms::unknown
                         ? 0644u
                         : static_cast<std::uint32_t>(f.replaced_permissions & fs::perms::mask);
            if (f.replaced_time) x.time = *f.replaced_time;
            x.bytes = f.replaced_bytes;
            x.crc = measures.at(i).replaced_crc;
            x.placed_bytes = measures[i].bytes;
            x.placed_crc = measures[i].crc;
            r.replaced.push_back(std::move(x));
        } else if (f.action == PlannedFile::Action::add) {
            r.added.push_back({f.entry, measures.at(i).bytes, measures[i].crc});
            // The folders on its way that are not there yet.
            for (std::size_t slash = f.entry.find('/'); slash != std::string::npos; slash = f.entry.find('/', slash + 1)) {
                const std::string prefix = f.entry.substr(0, slash);
                std::error_code ec;
                if (!fs::exists(fs::symlink_status(record_entry_path(plan.folder, prefix), ec)) &&
                    made.insert(prefix).second)
                    r.made.push_back(prefix);
            }
        }
    }
    return r;
}

PlaceOutcome place_files(const PlacePlan& plan, const OpenSave& open, const PlaceFilesOptions& options) {
    return Placer(plan, open, options).run();
}

}  // namespace sfe
