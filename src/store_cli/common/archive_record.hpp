// What an archive that `export` writes says of itself, in its ZIP archive
// comment: whose saves it holds and when it was written. Scheduled backups
// take an archive as part of a game and user's history by this record, not
// by its name: a file that merely has an archive's name (written by hand,
// by another program, by an earlier version) carries none, and so is never
// compared with the store as "unchanged" and never removed by --keep.
//
// The form, plain text that any ZIP tool shows (`unzip -z`), one field a
// line, each line ending in "\n":
//
//   savefile-store archive 1
//   package: Acme.Widgets_8x7k2p0q
//   folder: 1A_2B
//   user: 26
//   written: 2024-03-05 14:07:09
//   layout: raw
//
// The first line names the form and its version; a reader takes only the
// version it knows. `package` is the package whose store the saves come
// from, `folder` the user's folder in that store, `user` the label of the
// archive's name (gamertag or numeric id), `written` the local time of the
// run that wrote it, as the name holds it; `layout: raw`, only in an archive
// of --raw, says that it holds the store's own containers (container/file)
// rather than the saves as the game's rule lays them out, so that they are
// never placed as saves. In a value, "%", CR and LF are
// written as %25, %0D and %0A. Lines of other keys are passed over, so that
// a later version of the same form may add some.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace sfe {

struct ArchiveRecord {
    std::string package;
    std::string folder;
    std::string user;
    std::string written;  // YYYY-MM-DD HH:MM:SS, local time
    bool raw = false;     // the store's containers as they are (export --raw)
    friend bool operator==(const ArchiveRecord&, const ArchiveRecord&) = default;
};

// The comment that holds the record.
std::string archive_record_comment(const ArchiveRecord& record);

// The record a comment holds; nothing when it holds none of this version,
// or one with a field missing, repeated or malformed.
std::optional<ArchiveRecord> read_archive_record(std::string_view comment);

// A value as a line of a record holds it: "%", CR and LF written as %25, %0D
// and %0A, so that no value can end its line or start another. The records
// of placings and the journal of the placings write their values so too.
std::string record_escaped(std::string_view value);
// The value again; nothing when a "%" starts no escape of those three.
std::optional<std::string> record_unescaped(std::string_view value);

// YYYY-MM-DD HH:MM:SS with digits where they belong: a time as records hold it.
bool is_record_time(std::string_view text);

// The time of a run, as a record holds it.
std::string record_time(const std::tm& local);

}  // namespace sfe
