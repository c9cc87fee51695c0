#include "core/place/place_files.hpp"

#include "errors.hpp"
#include "platform/file.hpp"
#include "platform/file_kind.hpp"
#include "platform/file_ops.hpp"
#include "platform/held_folder.hpp"
#include "platform/text_encoding.hpp"
#include "core/place/place_journal.hpp"
#include "text.hpp"
#include "zip/crc32.hpp"
#include "zip/stored_entry.hpp"
#include "zip/zip_reader.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <span>
#include <set>
#include <thread>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// Temporary names beside a destination: NAME.placing, NAME.placing-2 ...
constexpr unsigned max_temporary_names = 1000;

// The bytes read or written at a time: few calls into the system for a
// large save (each costs more than copying 64 KiB), one allocation a run.
constexpr std::size_t placing_block = std::size_t(1) << 20;
// A large save's bytes go to the disk in steps of this as they are written,
// in the background, so that the flush after them finds most of the work
// done instead of starting it.
constexpr std::uint64_t placing_writeback_step = std::uint64_t(8) << 20;

// Copies the source into the file through `buf`, and yields the CRC-32 of
// the bytes unless `crc_wanted` is false (a source that checks its own
// bytes: 0 then); between two blocks a stop request ends the copy where
// `interruptible`. The source must give the bytes it announced. With
// `flush`, the file is flushed to the disk and closed; without, the caller
// does both.
std::uint32_t copy_into(OutputFile& out, EntrySource& source, std::span<std::uint8_t> buf, bool interruptible,
                        bool flush = true, bool crc_wanted = true) {
    const std::uint64_t announced = source.size();
    std::uint64_t total = 0;
    std::uint32_t crc = 0;
    for (;;) {
        if (interruptible) check_interrupt();
        const std::size_t got = source.read(buf.data(), buf.size());
        if (got == 0) break;
        out.write(buf.data(), got);
        if (crc_wanted) crc = crc32_update(crc, buf.data(), got);
        const std::uint64_t step = placing_writeback_step;
        if ((total + got) / step != total / step) out.start_writeback(total / step * step, (total + got) / step * step);
        total += got;
    }
    if (total != announced)
        throw Error(ErrorKind::Io, "a save changed while it was read (" + std::to_string(total) + " bytes, not " +
                                       std::to_string(announced) + ")");
    if (flush) {
        out.sync();
        out.close();
    }
    return crc;
}

// Reads up to `n` bytes from a save or a file, fewer only at the end.
template <typename Source>
std::size_t read_full(Source& source, std::uint8_t* buf, std::size_t n) {
    std::size_t have = 0;
    while (have < n) {
        const std::size_t k = source.read(buf + have, n - have);
        if (k == 0) break;
        have += k;
    }
    return have;
}

// The folder that holds a planned file: the destination folder itself, or
// one below it opened one folder at a time from the held one, never through
// a link.
struct PlacingFolder {
    std::optional<platform::HeldFolder> below;
    const platform::HeldFolder* root = nullptr;
    fs::path name;  // the file's name in it
    const platform::HeldFolder& folder() const { return below ? *below : *root; }
};

// Opens the folders on the way to the entry's file. A folder that is not
// there is made when `made` is given (its entry name added to it), else
// nothing is returned; a link or anything but a folder on the way raises,
// naming it.
std::optional<PlacingFolder> open_placing_folder(const platform::HeldFolder& root, const std::string& entry,
                                                 std::vector<std::string>* made) {
    PlacingFolder at;
    at.root = &root;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = entry.find('/', start);
        const fs::path part =
            path_from_utf8(entry.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) {
            at.name = part;
            return at;
        }
        const platform::HeldFolder& here = at.folder();
        platform::EntryStatus st = here.status(part);
        if (st.kind == platform::EntryKind::absent) {
            if (!made) return std::nullopt;
            if (here.create_folder(part)) made->push_back(entry.substr(0, slash));
            st = here.status(part);
        }
        if (st.kind != platform::EntryKind::folder)
            throw Error(ErrorKind::Io, "\"" + path_text(here.child_path(part)) + "\" is no folder now (" +
                                           platform::entry_kind_name(st.kind) + "); nothing is written through it");
        platform::HeldFolder next = here.open_folder(part);
        at.below = std::move(next);
        start = slash + 1;
    }
}

// A free temporary name beside `name` in the folder.
fs::path temporary_name(const platform::HeldFolder& dir, const fs::path& name) {
    fs::path temp;
    for (unsigned n = 1;; ++n) {
        temp = name;
        temp += path_from_utf8(n == 1 ? std::string(".placing") : ".placing-" + std::to_string(n));
        // A name taken (a run killed before it could clean up): the next.
        if (dir.status(temp).kind == platform::EntryKind::absent) break;
        if (n >= max_temporary_names)
            throw Error(ErrorKind::Io, "no free temporary name beside \"" + path_text(dir.child_path(name)) + "\"");
    }
    return temp;
}

// Writes the source under a new temporary name beside `name` in the folder,
// flushed to the disk, and yields that name; nothing is left when it fails.
fs::path write_beside(const platform::HeldFolder& dir, const fs::path& name, EntrySource& source, bool interruptible) {
    const fs::path temp = temporary_name(dir, name);
    OutputFile out = dir.create_file(temp);
    try {
        std::vector<std::uint8_t> buf(placing_block);
        copy_into(out, source, buf, interruptible);
    } catch (...) {
        try {
            out.close();  // closed before it is removed
        } catch (...) {
        }
        try {
            dir.remove_file(temp);
        } catch (...) {
        }
        throw;
    }
    return temp;
}

}  // namespace

bool rename_over_unchanged(const platform::HeldFolder& dir, const fs::path& temp, const fs::path& name,
                           const platform::EntryStatus& expected, fs::perms permissions,
                           const std::optional<platform::ModificationTime>& time) {
    try {
        if (permissions != fs::perms::unknown) dir.set_permissions(temp, permissions);
        if (time) dir.set_modification_time(temp, *time);
        // Checked at the last moment: a game or Steam may have written it.
        if (!dir.status(name).unchanged_since(expected)) {
            dir.remove_file(temp);
            return false;
        }
        dir.rename_replacing(temp, name);
        return true;
    } catch (...) {
        try {
            dir.remove_file(temp);
        } catch (...) {
        }
        throw;
    }
}

namespace {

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
            // Held open from here on: every name below is created, renamed
            // or removed relative to it, so a folder swapped for a link
            // meanwhile sends nothing elsewhere.
            root_.emplace(plan_.folder);
            // Every save written first under its temporary name, and
            // flushed to the disk: all of them by one request after the last
            // where the system has one (Linux's syncfs), else a batch at a
            // time, each file of the batch after all of them are written.
            // Flushing each file before the next is written costs a journal
            // commit for each, which makes a placing of many small saves
            // slow. Only then the
            // renames, each checked just before it, so that every file is
            // on the disk before its name says it is placed.
            for (std::size_t i = 0; i < plan_.files.size(); ++i) {
                const PlannedFile::Action a = plan_.files[i].action;
                if (a == PlannedFile::Action::add || a == PlannedFile::Action::replace) write(i);
            }
            flush_written();
            for (std::size_t k = 0; k < written_.size(); ++k) rename(k);
            // The new names on the disk too, not only the bytes: each
            // folder once, after all the files.
            for (const auto& [folder, entry] : touched_)
                if (std::optional<PlacingFolder> at = open_placing_folder(*root_, entry, nullptr)) at->folder().sync();
        } catch (const Interrupted& stop) {
            outcome_.stop = stop.request();
            outcome_.failure = stop.what();
        } catch (const std::exception& e) {
            outcome_.failure = e.what();
        }
        if (outcome_.failure && root_) {
            remove_temporaries();
            roll_back();
        }
        return std::move(outcome_);
    }

private:
    struct Done {
        std::size_t index;
        bool replaced;
        platform::EntryStatus placed;  // the file this run put there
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

    // A save written under its temporary name, whose flush is still to
    // come (`file` open) or done, and not renamed yet (`renamed` false).
    struct Written {
        std::size_t index;
        fs::path temp;
        platform::FileIdentity identity;  // of the temporary file
        std::unique_ptr<OutputFile> file;
        bool renamed = false;
    };
    // How many files are open at once, waiting for their flush: few enough
    // for any system's limit of open files.
    static constexpr std::size_t flush_batch = 64;

    void write(std::size_t i) {
        check_interrupt();
        const PlannedFile& f = plan_.files[i];
        std::optional<PlacingFolder> at = open_placing_folder(*root_, f.entry, &made_);
        const platform::HeldFolder& dir = at->folder();
        const std::size_t slash = f.entry.rfind('/');
        touched_.emplace(slash == std::string::npos ? std::string() : f.entry.substr(0, slash), f.entry);
        std::unique_ptr<EntrySource> source = open_(i);
        const fs::path temp = temporary_name(dir, at->name);
        std::unique_ptr<OutputFile> file(new OutputFile(dir.create_file(temp)));
        Written& w = written_.emplace_back(Written{i, temp, dir.status(temp).identity, std::move(file), false});
        // A save whose CRC-32 its source knows is checked against it by
        // the source as it is read: once is enough.
        const bool checked_by_source = f.crc.has_value();
        const std::uint32_t crc = copy_into(*w.file, *source, buffer_, true, false, !checked_by_source);
        if (!checked_by_source && i < options_.measures.size() && crc != options_.measures[i].crc)
            throw Error(ErrorKind::Io, "the save \"" + f.entry + "\" changed while it was placed");
        ++unflushed_;
        if (platform::HeldFolder::syncs_file_system()) {
            // Flushed with every other one by the one request after the
            // last: closed now, so that any number of them can wait for it.
            w.file->close();
            w.file.reset();
        } else if (unflushed_ == flush_batch) {
            flush_written();
        }
    }

    // The files written since the last flush, to the disk: one request for
    // the file system where there is one, else each file after all of them
    // are written (the device then takes them together).
    void flush_written() {
        if (unflushed_ == 0) return;
        const bool all = root_->sync_file_system();
        for (Written& w : written_) {
            if (!w.file) continue;
            if (!all) w.file->sync();
            w.file->close();
            w.file.reset();
        }
        unflushed_ = 0;
    }

    void rename(std::size_t k) {
        // A stop request that came while the files were flushed, or between
        // two renames, is obeyed before the next rename, the last one too.
        check_interrupt();
        Written& w = written_[k];
        const PlannedFile& f = plan_.files[w.index];
        std::optional<PlacingFolder> at = open_placing_folder(*root_, f.entry, nullptr);
        if (!at) throw Error(ErrorKind::Io, "the folder of \"" + path_text(f.destination) + "\" is not there any more");
        const platform::HeldFolder& dir = at->folder();
        if (f.action == PlannedFile::Action::replace) {
            // The placed file keeps the permissions of the one it
            // replaces (0600, read-only ...).
            if (f.replaced_permissions != fs::perms::unknown) dir.set_permissions(w.temp, f.replaced_permissions);
            // The file must still be the one in the backup archive: a
            // game or Steam that wrote it since would lose that write.
            // Its size and time are not enough: a save written anew
            // (under another name, then renamed over it) may have both,
            // and only its identity tells.
            if (!dir.status(at->name).unchanged_since(f.replaced_status))
                throw Error(ErrorKind::Io, "\"" + path_text(f.destination) +
                                               "\" changed since its backup was taken; it is left as it is");
            dir.rename_replacing(w.temp, at->name);
        } else if (!dir.rename_no_replace(w.temp, at->name)) {
            throw Error(ErrorKind::Io, "\"" + path_text(f.destination) +
                                           "\" appeared while the saves were placed; it is left as it is");
        }
        w.renamed = true;
        done_.push_back({w.index, f.action == PlannedFile::Action::replace, dir.status(at->name)});
        outcome_.placed.push_back(f.destination);
        if (options_.on_placed) options_.on_placed(f.destination);
        if (options_.stop_after && outcome_.placed.size() == *options_.stop_after)
            request_stop(StopRequest::terminate);
        if (options_.pause_after && outcome_.placed.size() == *options_.pause_after)
            for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // After a failure: the temporary files not renamed go, first of all.
    void remove_temporaries() {
        for (Written& w : written_) {
            if (w.renamed) continue;
            const PlannedFile& f = plan_.files[w.index];
            try {
                if (w.file) w.file->close();  // closed before it is removed
            } catch (...) {
            }
            w.file.reset();
            try {
                if (std::optional<PlacingFolder> at = open_placing_folder(*root_, f.entry, nullptr))
                    at->folder().remove_file(w.temp, w.identity);
            } catch (const std::exception& e) {
                outcome_.not_restored.push_back({record_entry_path(plan_.folder, f.entry).parent_path() / w.temp,
                                                 std::string("a temporary file of this run, and it cannot be removed: ") +
                                                     e.what()});
            }
        }
    }

    std::string copy_is(const PlannedFile& f) const {
        return "its copy is the entry \"" + f.entry + "\" of the backup archive \"" +
               (options_.backup ? path_text(options_.backup->path) : std::string("(none)")) + "\"";
    }

    // The replaced file as it was, from the backup archive, with its
    // permissions and time: written beside the placed file and renamed over
    // it, so that the placed file goes only once its replacement is whole
    // on the disk. Where that cannot be (a full disk), the placed file
    // stays, and is named.
    void restore(const PlannedFile& f, const platform::EntryStatus& placed) {
        if (!options_.backup) throw Error(ErrorKind::Archive, "there is no backup archive");
        std::optional<PlacingFolder> at = open_placing_folder(*root_, f.entry, nullptr);
        if (!at) throw Error(ErrorKind::Io, "its folder is not there any more");
        const platform::HeldFolder& dir = at->folder();
        BackupInput in(options_.backup->path);
        ZipDirectory directory = read_zip_directory(in);
        const ZipEntryInfo* entry = nullptr;
        for (const ZipEntryInfo& e : directory.entries)
            if (e.name == f.entry) entry = &e;
        if (!entry) throw Error(ErrorKind::Archive, "the backup archive has no entry \"" + f.entry + "\"");
        StoredEntrySource source(in, *entry);
        const fs::path temp = write_beside(dir, at->name, source, false);
        // Only over the file this run placed, as it placed it.
        if (!rename_over_unchanged(dir, temp, at->name, placed, f.replaced_permissions, f.replaced_time))
            throw Error(ErrorKind::Io, "it is not the file this run placed any more; left as it is");
    }

    void roll_back() {
        for (auto d = done_.rbegin(); d != done_.rend(); ++d) {
            const PlannedFile& f = plan_.files[d->index];
            try {
                if (d->replaced) {
                    restore(f, d->placed);
                    if (f.replaced_status.links > 1) outcome_.unlinked.push_back(f.destination);
                } else if (std::optional<PlacingFolder> at = open_placing_folder(*root_, f.entry, nullptr)) {
                    // Only while it is still the file this run placed.
                    const platform::EntryStatus now = at->folder().status(at->name);
                    if (now.kind == platform::EntryKind::absent) continue;
                    if (!now.unchanged_since(d->placed))
                        throw Error(ErrorKind::Io, "it is not the file this run placed any more; left as it is");
                    at->folder().remove_file(at->name, d->placed.identity);
                }
            } catch (const std::exception& e) {
                if (d->replaced)
                    outcome_.not_restored.push_back(
                        {f.destination, std::string("cannot be put back (") + e.what() + "); " + copy_is(f)});
                else
                    outcome_.not_restored.push_back(
                        {f.destination, std::string("added by this run, and it cannot be removed: ") + e.what()});
            }
        }
        for (auto m = made_.rbegin(); m != made_.rend(); ++m) {
            const fs::path path = record_entry_path(plan_.folder, *m);
            try {
                std::optional<PlacingFolder> at = open_placing_folder(*root_, *m, nullptr);
                if (at) at->folder().remove_folder(at->name);
            } catch (const std::exception&) {
                outcome_.not_restored.push_back({path, "a folder this run made, and it cannot be removed"});
            }
        }
        for (const auto& [folder, time] : times_) platform::set_modification_time(folder, time);
    }

    const PlacePlan& plan_;
    const OpenSave& open_;
    const PlaceFilesOptions& options_;
    std::optional<platform::HeldFolder> root_;
    std::vector<Done> done_;
    std::vector<Written> written_;
    std::size_t unflushed_ = 0;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(placing_block);
    std::vector<std::string> made_;    // the folders this run made, as entry names, parents first
    // The folders that had names created, each with one entry in it (a
    // folder is flushed once, however many files went into it).
    std::map<std::string, std::string> touched_;
    std::vector<std::pair<fs::path, platform::ModificationTime>> times_;
    PlaceOutcome outcome_;
};

}  // namespace

std::vector<SaveMeasure> measure_saves(const PlacePlan& plan, const OpenSave& open) {
    std::vector<SaveMeasure> out(plan.files.size());
    std::vector<std::uint8_t> a, b;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        const PlannedFile& f = plan.files[i];
        if (f.action != PlannedFile::Action::add && f.action != PlannedFile::Action::replace) continue;
        check_interrupt();
        SaveMeasure& m = out[i];
        // A save whose CRC-32 its source knows is read only to tell whether
        // the file in place holds it; its bytes are checked against that
        // CRC-32 as they are placed.
        if (f.crc) {
            m.bytes = f.bytes;
            m.crc = *f.crc;
            if (f.action == PlannedFile::Action::add) continue;
        }
        if (a.empty()) {
            a.resize(placing_block);
            b.resize(placing_block);
        }
        std::unique_ptr<EntrySource> source = open(i);
        std::unique_ptr<InputFile> there;
        if (f.action == PlannedFile::Action::replace) there = std::make_unique<InputFile>(f.destination);
        m.same = there && there->size() == source->size();
        // The file in place is read whole (its CRC-32 goes into the record
        // of the placing); the save only as far as it is needed: whole when
        // its CRC-32 is to be found, else up to its first difference from
        // that file.
        bool reading_save = true, reading_there = there != nullptr;
        std::uint64_t save_bytes = 0;
        std::uint32_t save_crc = 0;
        for (;;) {
            if (f.crc && !m.same) reading_save = false;
            if (!reading_save && !reading_there) break;
            std::size_t got = 0, have = 0;
            if (reading_save) {
                got = read_full(*source, a.data(), a.size());
                if (!f.crc) save_crc = crc32_update(save_crc, a.data(), got);
                save_bytes += got;
                reading_save = got != 0;
            }
            if (reading_there) {
                have = read_full(*there, b.data(), b.size());
                m.replaced_crc = crc32_update(m.replaced_crc, b.data(), have);
                reading_there = have != 0;
            }
            // While the two are the same so far, both are read in step.
            if (m.same && (have != got || !std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(got), b.begin())))
                m.same = false;
        }
        if (!f.crc) {
            if (save_bytes != source->size())
                throw Error(ErrorKind::Io, "the save \"" + f.entry + "\" changed while it was read");
            m.bytes = save_bytes;
            m.crc = save_crc;
        }
    }
    return out;
}

PlaceRecord place_record_of(const PlacePlan& plan, const std::vector<SaveMeasure>& measures) {
    PlaceRecord r;
    r.folder = plain_absolute(plan.folder);
    std::set<std::string> made, touched;
    // The times of the folders whose names the placing changes (those there
    // now), for an undo to put back.
    auto touch = [&](const std::string& entry) {
        if (!touched.insert(entry).second) return;
        if (std::optional<platform::ModificationTime> t =
                platform::modification_time(entry.empty() ? plan.folder : record_entry_path(plan.folder, entry)))
            r.touched.push_back({entry, *t});
    };
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        const PlannedFile& f = plan.files[i];
        if (f.action == PlannedFile::Action::replace || f.action == PlannedFile::Action::add) {
            touch("");
            for (std::size_t slash = f.entry.find('/'); slash != std::string::npos; slash = f.entry.find('/', slash + 1))
                touch(f.entry.substr(0, slash));
        }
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
            x.links = std::max<std::uint64_t>(f.replaced_status.links, 1);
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
