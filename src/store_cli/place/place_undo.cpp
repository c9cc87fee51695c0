/*
 * Puts a folder back as it was before a placing, using the backup archive and the record stored in
 * it. After the checks the folder is locked and held open; replaced files are put back, added ones
 * removed, then leftover temporary files and the folders the placing made. A save is replaced or
 * removed only while its size and CRC-32 match what the placing wrote; otherwise it is left and
 * named. Results gather in one list, which feeds the messages, the status and the JSON document,
 * and the journal is told of the undo only when nothing was left.
 */
#include "store_cli/place/place_undo.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "platform/file.hpp"
#include "platform/file_ops.hpp"
#include "platform/held_folder.hpp"
#include "platform/interrupt.hpp"
#include "store_cli/common/archive_record.hpp"
#include "store_cli/common/exit_status.hpp"
#include "store_cli/common/messages.hpp"
#include "core/place/place_backup.hpp"
#include "core/place/place_files.hpp"
#include "core/place/place_journal.hpp"
#include "core/place/place_record.hpp"
#include "terminal_text.hpp"
#include "text.hpp"
#include "zip/crc32.hpp"
#include "zip/file_zip_input.hpp"
#include "zip/stored_entry.hpp"
#include "zip/zip_reader.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <ctime>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// What a file holds: its size and CRC-32, and how the system saw it.
struct Held {
    // Counted while reading, so that it belongs to the same bytes as the CRC beside it.
    std::uint64_t bytes = 0;
    std::uint32_t crc = 0;
    // Taken before the file is read. It is handed on to the later rename or removal, which must
    // act on this same file and not on one that took its name in the meantime.
    platform::EntryStatus status;
};

// The regular file `name` in the folder, or nothing when nothing is there.
// Raises when something else is there (a link, a folder) or it cannot be
// read.
std::optional<Held> held_by(const platform::HeldFolder& folder, const fs::path& name) {
    // The file is read in pieces of 64 KiB, so its size does not matter for memory. An empty file
    // gives size 0 and CRC 0, which is the CRC-32 of no bytes.
    Held h;
    h.status = folder.status(name);
    if (h.status.kind == platform::EntryKind::absent) return std::nullopt;
    if (h.status.kind != platform::EntryKind::regular)
        throw Error(ErrorKind::Io, std::string("it is no regular file now (") + platform::entry_kind_name(h.status.kind) + ")");
    InputFile in = folder.open_file(name);
    std::array<std::uint8_t, 65536> buf;
    for (;;) {
        const std::size_t k = in.read(buf.data(), buf.size());
        if (k == 0) break;
        h.crc = crc32_update(h.crc, buf.data(), k);
        h.bytes += k;
    }
    return h;
}

// The components of an entry name, as names in folders.
std::vector<fs::path> entry_parts(const std::string& entry) {
    // "a/b.sav" gives "a" and "b.sav", and "b.sav" gives itself alone. There is at least one part,
    // so folder_of can take the last as the file's name without a test.
    std::vector<fs::path> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = entry.find('/', start);
        parts.push_back(path_from_utf8(entry.substr(start, slash == std::string::npos ? std::string::npos : slash - start)));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// The folder that holds an entry's file: the root itself, or one opened
// below it.
struct EntryFolder {
    // Owns the last folder opened on the way; empty for a file that lies directly in the root.
    std::optional<platform::HeldFolder> below;
    // Borrowed, so the root has to outlive this struct.
    const platform::HeldFolder* root = nullptr;
    fs::path name;  // the file's name in it
    const platform::HeldFolder& folder() const { return below ? *below : *root; }
};

// Opens the folders from `root` to the entry's file one at a time, never
// through a link (which raises, naming it); nothing when a folder on the
// way is not there.
std::optional<EntryFolder> folder_of(const platform::HeldFolder& root, const std::string& entry) {
    const std::vector<fs::path> parts = entry_parts(entry);
    EntryFolder at;
    at.root = &root;
    at.name = parts.back();
    // Stops before the last part, which is the file. Each part is examined and then opened inside
    // the folder already held, so for "a/b/c.sav" it opens "a" in the root and then "b" in "a".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const platform::HeldFolder& here = at.folder();
        const platform::EntryStatus st = here.status(parts[i]);
        if (st.kind == platform::EntryKind::absent) return std::nullopt;
        if (st.kind != platform::EntryKind::folder)
            throw Error(ErrorKind::Io, "\"" + path_text(here.child_path(parts[i])) + "\" is no folder now (" +
                                           platform::entry_kind_name(st.kind) + ")");
        // Kept in a variable of its own first: from the second turn on, `here` refers to the very
        // folder in at.below that the next line replaces.
        platform::HeldFolder next = here.open_folder(parts[i]);
        at.below = std::move(next);
    }
    return at;
}

fs::path plain_path(const fs::path& p) { return plain_absolute(p); }

struct UndoneFile {
    fs::path path;
    std::string entry;
    std::string result;  // put_back, removed, as_it_was, left
    // Also set for a file that was put back but had hard links; undo() then shows it as a warning
    // and not as a failure.
    std::string reason;  // for `left`: why, and where its copy is
};

// One run of the undo. It keeps references to the request, the console and the machine, so it must
// not outlive them.
class Undo {
public:
    // The request has to name an archive in `undo`, as it is dereferenced here.
    Undo(const PlaceRequest& request, Console& console, const PlaceMachine& machine)
        : request_(request), console_(console), messages_(console, request.common.quiet), machine_(machine),
          archive_(plain_path(*request.undo)) {}

    // Gives a status whether undo() returns or raises, and with --json one document in either
    // case. After a failure or a stop, the document lists the files dealt with up to then.
    int run() {
        int status = status_failed;
        try {
            status = undo();
        } catch (const Interrupted& stop) {
            // A stop is caught apart from the other failures because it brings its own exit
            // status.
            fail(stop.what());
            stop_handled();
            status = stop.status();
        } catch (const std::exception& e) {
            fail(e.what());
            status = status_failed;
        }
        if (request_.common.json) {
            nlohmann::ordered_json files = nlohmann::ordered_json::array();
            for (const UndoneFile& f : files_)
                files.push_back({{"path", path_text(f.path)}, {"entry", f.entry}, {"result", f.result},
                                 {"reason", f.reason.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(f.reason)}});
            nlohmann::ordered_json doc = {
                {"undo", true},
                {"status", status},
                {"archive", path_text(archive_)},
                {"game", record_ ? nlohmann::ordered_json(record_->game) : nlohmann::ordered_json(nullptr)},
                {"user", record_ ? nlohmann::ordered_json(record_->user) : nlohmann::ordered_json(nullptr)},
                {"folder", record_ ? nlohmann::ordered_json(path_text(record_->folder)) : nlohmann::ordered_json(nullptr)},
                {"files", files},
                {"error", error_ ? nlohmann::ordered_json(*error_) : nlohmann::ordered_json(nullptr)}};
            try {
                // Bytes that are not valid UTF-8 are replaced in the text; the library's default
                // would raise, and the whole document would be lost. A failure to print leaves the
                // status alone, since that tells what became of the files.
                console_.print(doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
            } catch (const std::exception&) {
            }
        }
        return status;
    }

private:
    // Reports the failure and keeps its text for the JSON document, but does not end the run: the
    // caller still has to return a status. A second call replaces the text of the first.
    void fail(const std::string& why) {
        messages_.error(terminal_safe(why));
        error_ = why;
    }
    // Silent with --json, so that the progress lines do not mix with the document.
    void print(const std::string& line) {
        if (request_.common.json) return;
        try {
            console_.print(line);
        } catch (const std::exception&) {
            // The folder is what it is whatever the output does.
        }
    }

    // Every early return lies before the first change to the folder, which is why its message can
    // say that nothing was changed. From then on, trouble with one file is noted in files_ and the
    // work goes on; a stop request ends it part way. Run again after a stop, it finds the files
    // already dealt with and counts them as as_it_was.
    int undo() {
        ZipDirectory directory;
        std::string record_text;
        {
            FileZipInput in(archive_);
            directory = read_zip_directory(in);
            record_text = place_record_text(in, directory);
        }
        std::optional<PlaceRecord> record = read_place_record(record_text);
        if (!record) {
            fail("\"" + path_text(archive_) +
                 "\" holds no record of a placing: it is no backup archive that place --undo can use (one written by an "
                 "earlier version is put back by hand, as the README says); nothing was changed");
            return status_failed;
        }
        record_ = record;
        const fs::path folder = record->folder;
        PlaceJournal journal(machine_.placings, folder);
        // The right folder is made sure of in one of two ways: --into has to name the folder in
        // the record, or else the journal has to know the archive. --into confirms the folder and
        // cannot choose another, and with it the journal is not asked.
        if (request_.into) {
            if (plain_path(*request_.into) != folder) {
                fail("the archive belongs to a placing into \"" + path_text(folder) + "\", not \"" +
                     path_text(*request_.into) + "\"; nothing was changed");
                return status_failed;
            }
        } else if (!journal.knows(archive_)) {
            fail("this computer has no placing of \"" + path_text(archive_) + "\" into \"" + path_text(folder) +
                 "\" in its journal (the archive was moved, or the placing was on another computer): if that is the "
                 "folder to put back, name it with --into; nothing was changed");
            return usage_error_status;
        }
        if (machine_.steam_running()) {
            fail("Steam is running: it can upload or replace the files being put back. Quit Steam completely, then run "
                 "this again; nothing was changed");
            return status_failed;
        }
        std::time_t now = std::time(nullptr);
        std::tm local{};
#ifdef _WIN32
        // The two systems take these arguments in opposite order. Both fill the caller's own
        // struct, where plain localtime would use a shared one.
        localtime_s(&local, &now);
#else
        localtime_r(&now, &local);
#endif
        journal.lock(request_.wait_lock, local);
        // Held open from here on: nothing below is looked up by its path
        // again, so a folder swapped for a link sends nothing elsewhere.
        std::optional<platform::HeldFolder> opened;
        // The optional lets the folder be opened inside the try and still live to the end of the
        // function, as `root` refers to it.
        try {
            opened.emplace(folder);
        } catch (const Error& e) {
            fail("\"" + path_text(folder) + "\" cannot be opened as a folder (" + e.what() + "); nothing was changed");
            return status_failed;
        }
        const platform::HeldFolder& root = *opened;
        print(terminal_safe(record->game) + ", user " + terminal_safe(record->user) + ": putting back " +
              terminal_safe(path_text(folder)) + " as it was before the placing of " +
              terminal_safe(record->written));

        // A second opening of the archive, used with the directory read from the first. put_back
        // checks the bytes it reads against the record, so an archive that changed in between does
        // not end up in the folder.
        FileZipInput in(archive_);
        // Files go before folders, because a folder the placing made can be removed only once the
        // added and temporary files in it are gone.
        for (const PlaceRecord::Replaced& f : record->replaced) put_back(in, directory, root, f);
        for (const PlaceRecord::Added& f : record->added) remove_added(root, f);
        // A temporary file holds the new save, so the size to compare with is placed_bytes, not
        // the size of the file that was replaced.
        for (const PlaceRecord::Replaced& f : record->replaced) remove_temporary(root, f.entry, f.placed_bytes);
        for (const PlaceRecord::Added& f : record->added) remove_temporary(root, f.entry, f.bytes);
        // Walked backwards, so that with "a" recorded before "a/b", "a/b" goes first and "a" is
        // empty when its turn comes.
        for (auto m = record->made.rbegin(); m != record->made.rend(); ++m) {
            // A folder the placing made goes when it is empty; one that
            // holds anything (or is no folder now) stays.
            try {
                if (std::optional<EntryFolder> at = folder_of(root, *m)) {
                    if (at->folder().status(at->name).kind == platform::EntryKind::folder)
                        at->folder().remove_folder(at->name);
                }
            } catch (const std::exception&) {
            }
        }
        bool all = true;
        std::size_t unlinked = 0;
        for (const UndoneFile& f : files_) {
            if (f.result == "left") {
                all = false;
                messages_.error("  " + terminal_safe(path_text(f.path)) + ": " + terminal_safe(f.reason));
            } else {
                print("  " + std::string(f.result == "put_back" ? "put back " : f.result == "removed" ? "removed  " : "as it was ") +
                      terminal_safe(path_text(f.path)));
                // Among the files not left, only one that lost its hard links carries a reason, so
                // this test is enough to count them.
                if (!f.reason.empty()) {
                    ++unlinked;
                    messages_.warning(terminal_safe(path_text(f.path)) + ": " + f.reason);
                }
            }
        }
        // Returns before the folder times are put back and before the journal hears of an undo,
        // since the folder is not yet as it was.
        if (!all) {
            fail(terminal_safe(record->game) + ": these files were left as they are (see above); the others are as they "
                 "were before the placing");
            return status_not_put_back;
        }
        // Must come after all the renames and removals, each of which gives the folder it happens
        // in a new time.
        put_back_folder_times(root, *record);
        journal.undone(archive_);
        if (unlinked > 0)
            print("the folder holds what it held before the placing, but " +
                  std::string(unlinked == 1 ? "one file that had other names (hard links) no longer shares them"
                                            : std::to_string(unlinked) +
                                                  " files that had other names (hard links) no longer share them") +
                  " (see above)");
        else
            print("the folder is as it was before the placing");
        return status_done;
    }

    // Every name is back: the folders the placing changed names in get
    // their times back too, children before their parents (a time set in a
    // folder changes nothing of its parent's). Only folders, reached from
    // the held one through no link; a time the system refuses is no fault
    // of the files, so it is passed over.
    void put_back_folder_times(const platform::HeldFolder& root, const PlaceRecord& record) {
        for (auto t = record.touched.rbegin(); t != record.touched.rend(); ++t) {
            // The try is inside the loop, so one folder that fails does not keep the others from
            // getting their times.
            try {
                // An empty entry stands for the root itself. It needs a case of its own because
                // folder_of finds the folder that holds an entry, and the root is held by none
                // here.
                if (t->entry.empty()) {
                    platform::set_modification_time(root.path(), t->time);
                    continue;
                }
                std::optional<EntryFolder> at = folder_of(root, t->entry);
                if (!at || at->folder().status(at->name).kind != platform::EntryKind::folder) continue;
                platform::set_modification_time(at->folder().child_path(at->name), t->time);
            } catch (const std::exception&) {
            }
        }
    }

    // A single file noted here is enough for undo() to end with status_not_put_back.
    void left(const fs::path& path, const std::string& entry, const std::string& why) {
        files_.push_back({path, entry, "left", why});
    }

    void put_back(ZipInput& in, const ZipDirectory& directory, const platform::HeldFolder& root,
                  const PlaceRecord::Replaced& f) {
        // What is there now is compared with what was there before and with what the placing
        // wrote. Equal to the first, nothing is done; equal to the second, the copy is put back;
        // anything else is left. With 100 bytes before and 120 placed, a file that now has 130 is
        // left, and the reason tells where its copy is.
        const fs::path path = record_entry_path(root.path(), f.entry);
        const std::string copy = "its copy is the entry \"" + f.entry + "\" of \"" + path_text(archive_) + "\"";
        try {
            // A stop request is taken here, before anything of this file is touched, so it does
            // not leave a save half written.
            check_interrupt();
            // The loop runs to the end, so of several entries with this name the last one counts.
            const ZipEntryInfo* entry = nullptr;
            for (const ZipEntryInfo& e : directory.entries)
                if (e.name == f.entry) entry = &e;
            // Compares only what the archive's directory says, before anything is read. The reason
            // leaves out `copy`, since this entry is not the file the record means.
            if (!entry || entry->size != f.bytes || entry->crc != f.crc) {
                left(path, f.entry, "the archive's copy is not the one its record names; left as it is");
                return;
            }
            std::optional<EntryFolder> at = folder_of(root, f.entry);
            if (!at) {
                left(path, f.entry, "its folder is not there (removed since the placing); " + copy);
                return;
            }
            const platform::HeldFolder& dir = at->folder();
            std::optional<Held> now = held_by(dir, at->name);
            // Tested before the comparison with what was placed. It covers a file put back by an
            // earlier run, and one for which the placing wrote the very bytes that were there.
            if (now && now->bytes == f.bytes && now->crc == f.crc) {
                files_.push_back({path, f.entry, "as_it_was", {}});
                return;
            }
            // Unlike an added file, a replaced one that is gone is not back to its old state, so
            // it counts as left.
            if (!now) {
                left(path, f.entry, "it is not there (removed since the placing); " + copy);
                return;
            }
            if (now->bytes != f.placed_bytes || now->crc != f.placed_crc) {
                left(path, f.entry, "it changed since the placing (the game or Steam wrote it?); left as it is; " + copy);
                return;
            }
            StoredEntrySource source(in, *entry);
            // Written beside the save, so that the rename stays in one folder and the save is
            // never seen half written. A regular file already under this name is removed first.
            fs::path temp = at->name;
            temp += ".undo";
            if (dir.status(temp).kind == platform::EntryKind::regular) dir.remove_file(temp);
            {
                OutputFile out = dir.create_file(temp);
                try {
                    std::array<std::uint8_t, 65536> buf;
                    std::uint32_t crc = 0;
                    std::uint64_t total = 0;
                    for (;;) {
                        const std::size_t k = source.read(buf.data(), buf.size());
                        if (k == 0) break;
                        out.write(buf.data(), k);
                        crc = crc32_update(crc, buf.data(), k);
                        total += k;
                    }
                    // Checks the bytes actually read, not what the directory claims, and does so
                    // before the rename: on a mismatch the temporary file goes and the save stays
                    // untouched.
                    if (total != f.bytes || crc != f.crc)
                        throw Error(ErrorKind::Archive, "the archive's copy does not read back as its record says");
                    // The bytes have to be on the disk before the rename. Otherwise a power cut
                    // could leave the save's name on a file whose content never got there.
                    out.sync();
                    out.close();
                } catch (...) {
                    // Closed before it is removed, because Windows does not normally delete a file
                    // that is open. A failure of the close is swallowed so that the removal still
                    // happens and the first error is the one passed on.
                    try {
                        out.close();
                    } catch (...) {
                    }
                    dir.remove_file(temp);
                    throw;
                }
            }
            // Still the very file the placing wrote, at the last moment.
            if (!rename_over_unchanged(dir, temp, at->name, now->status, static_cast<fs::perms>(f.mode & 07777),
                                       f.time)) {
                left(path, f.entry, "it changed while it was put back; left as it is; " + copy);
                return;
            }
            // The rename is a change to the folder, not to the file, so the folder needs a sync of
            // its own to keep it through a power cut.
            dir.sync();
            // A file that had other names (hard links) gets its bytes
            // back under this name only: the placing gave this name a new
            // file, and the other names keep the old one.
            files_.push_back({path, f.entry, "put_back",
                              f.links > 1 ? "its bytes are back, but it had " + std::to_string(f.links) +
                                                " names (hard links) and the others no longer share it: each is a "
                                                "file of its own now"
                                          : std::string()});
        } catch (const Interrupted&) {
            // Passed on, so that the handler below does not take a stop for trouble with this one
            // file and the loops in undo() end.
            throw;
        } catch (const std::exception& e) {
            left(path, f.entry, std::string("cannot be put back (") + e.what() + "); " + copy);
        }
    }

    // NAME.placing, NAME.placing-2 ...: the temporary names a placing writes
    // a save under before it renames it. One that a killed placing left
    // holds the save or its start (no more bytes than the save): it goes.
    // Anything else of such a name is named and left.
    void remove_temporary(const platform::HeldFolder& root, const std::string& entry, std::uint64_t save_bytes) {
        try {
            std::optional<EntryFolder> at = folder_of(root, entry);
            // No folder means no temporary file in it, so there is nothing to report.
            if (!at) return;
            const platform::HeldFolder& dir = at->folder();
            // Names are tried in order up to the first that is absent: with .placing and
            // .placing-2 there but no .placing-3, the search ends at the third. The limit keeps
            // the loop finite.
            for (unsigned n = 1; n <= 1000; ++n) {
                fs::path temp = at->name;
                temp += path_from_utf8(n == 1 ? std::string(".placing") : ".placing-" + std::to_string(n));
                const platform::EntryStatus st = dir.status(temp);
                if (st.kind == platform::EntryKind::absent) break;
                // Only the size is compared, since a copy that was cut short could not match the
                // CRC of the whole save. For a save of 500 bytes, a leftover of 200 or 500 goes
                // and one of 501 stays.
                if (st.kind == platform::EntryKind::regular && st.size <= save_bytes) {
                    dir.remove_file(temp, st.identity);
                    files_.push_back({dir.child_path(temp), entry, "removed", {}});
                } else {
                    left(dir.child_path(temp), entry,
                         "a file of the name a placing writes under, which is not the save's; left as it is");
                }
            }
        } catch (const std::exception& e) {
            // Counts as left, so a folder that could not be searched keeps the undo from being
            // reported as complete.
            left(record_entry_path(root.path(), entry), entry,
                 std::string("its folder cannot be looked at (") + e.what() + ")");
        }
    }

    void remove_added(const platform::HeldFolder& root, const PlaceRecord::Added& f) {
        // Here a missing file or folder is the state before the placing, so it counts as
        // as_it_was, where put_back would count it as left.
        const fs::path path = record_entry_path(root.path(), f.entry);
        try {
            check_interrupt();
            std::optional<EntryFolder> at = folder_of(root, f.entry);
            if (!at) {
                files_.push_back({path, f.entry, "as_it_was", {}});
                return;
            }
            const platform::HeldFolder& dir = at->folder();
            std::optional<Held> now = held_by(dir, at->name);
            if (!now) {
                files_.push_back({path, f.entry, "as_it_was", {}});
                return;
            }
            // A changed file is kept because the archive holds copies of replaced files, not of
            // added ones: once removed, it could not be brought back.
            if (now->bytes != f.bytes || now->crc != f.crc) {
                left(path, f.entry, "added by the placing, and it changed since (the game or Steam wrote it?); left as it is");
                return;
            }
            // Only while it is still the file just read.
            dir.remove_file(at->name, now->status.identity);
            files_.push_back({path, f.entry, "removed", {}});
        } catch (const Interrupted&) {
            throw;
        } catch (const std::exception& e) {
            // Other failures stay with this file, and the loop in undo() goes on to the next.
            left(path, f.entry, std::string("added by the placing, and it cannot be removed (") + e.what() + ")");
        }
    }

    const PlaceRequest& request_;
    Console& console_;
    Messages messages_;
    const PlaceMachine& machine_;
    // Brought into the same form as the --into folder, and used for opening the archive, asking
    // the journal and naming the archive in messages.
    fs::path archive_;
    // Empty until the archive's record has been read; the JSON document then has null for the
    // game, the user and the folder.
    std::optional<PlaceRecord> record_;
    // In the order of the work. A save can appear more than once, as its temporary files get lines
    // of their own under the same entry.
    std::vector<UndoneFile> files_;
    // The last failure reported, or nothing, which the JSON document shows as null.
    std::optional<std::string> error_;
};

}  // namespace

// The object lives only for this one expression, so the references it keeps stay valid throughout.
int undo_placing(const PlaceRequest& request, Console& console, const PlaceMachine& machine) {
    return Undo(request, console, machine).run();
}

}  // namespace sfe
