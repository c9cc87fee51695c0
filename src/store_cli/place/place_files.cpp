#include "store_cli/place/place_files.hpp"

#include "errors.hpp"
#include "platform/file.hpp"
#include "platform/file_kind.hpp"
#include "platform/file_ops.hpp"
#include "platform/text_encoding.hpp"
#include "text.hpp"
#include "zip/stored_entry.hpp"
#include "zip/zip_reader.hpp"

#include <array>
#include <map>
#include <set>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// Temporary names beside a destination: NAME.placing, NAME.placing-2 ...
constexpr unsigned max_temporary_names = 1000;

// Copies the source into the file; between two blocks a stop request ends
// the copy where `interruptible`. The source must give the bytes it
// announced.
void copy_into(OutputFile& out, EntrySource& source, bool interruptible) {
    const std::uint64_t announced = source.size();
    std::array<std::uint8_t, 65536> buf;
    std::uint64_t total = 0;
    for (;;) {
        if (interruptible) check_interrupt();
        const std::size_t got = source.read(buf.data(), buf.size());
        if (got == 0) break;
        out.write(buf.data(), got);
        total += got;
    }
    if (total != announced)
        throw Error(ErrorKind::Io, "a save changed while it was read (" + std::to_string(total) + " bytes, not " +
                                       std::to_string(announced) + ")");
    out.sync();
    out.close();
}

// Writes the source under a new temporary name beside `destination` and
// yields that name; nothing is left when it fails.
fs::path write_beside(const fs::path& destination, EntrySource& source, bool interruptible) {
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
        copy_into(*out, source, interruptible);
    } catch (...) {
        out.reset();  // closed before it is removed
        platform::remove_file(temp);
        throw;
    }
    return temp;
}

// Writes the source into a new file at `destination` itself.
void write_in_place(const fs::path& destination, EntrySource& source) {
    OutputFile out(destination);
    try {
        copy_into(out, source, false);
    } catch (...) {
        // What reached the file is no copy of anything: it goes.
        try {
            out.close();
        } catch (...) {
        }
        platform::remove_file(destination);
        throw;
    }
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
        const fs::path temp = write_beside(f.destination, *source, true);
        try {
            if (f.action == PlannedFile::Action::replace) {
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
        try {
            StoredEntrySource source(in, *entry);
            const fs::path temp = write_beside(f.destination, source, false);
            try {
                platform::replace_file(temp, f.destination);
            } catch (...) {
                platform::remove_file(temp);
                throw;
            }
        } catch (const Error&) {
            // No room for the copy beside the new file (a full disk): the
            // new file goes first.
            std::error_code ec;
            if (!platform::remove_file(f.destination, ec)) throw io_error("remove", f.destination, ec);
            StoredEntrySource source(in, *entry);
            write_in_place(f.destination, source);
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

PlaceOutcome place_files(const PlacePlan& plan, const OpenSave& open, const PlaceFilesOptions& options) {
    return Placer(plan, open, options).run();
}

}  // namespace sfe
