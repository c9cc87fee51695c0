// One user's saves as one ZIP archive (in the working directory unless told
// otherwise), named after the game, the user and the moment of writing.
#pragma once

#include "layouts/save_entry.hpp"
#include "progress_line.hpp"
#include "zip/sink.hpp"
#include "zip/zip_writer.hpp"

#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sfe {

// The title made fit for a file name: spaces and ":" become "_", "'" is
// removed, and the whole is lower case.
std::string formatted_game_name(std::string_view title);

// Local date and time as 2024-03-05_14_07_09.
std::string timestamp(const std::tm& local);

// The local date and time now; tests put a fixed moment in its place.
using LocalClock = std::function<std::tm()>;
std::tm local_now();

struct ArchiveOptions {
    ZipLimits limits;
    LocalClock clock = local_now;
    // Puts a sink between the writer and the archive file: tests fail a
    // chosen write with it.
    std::function<std::unique_ptr<ZipSink>(ZipSink& file)> wrap_sink;
    // Where the archive goes; empty: the working directory.
    std::filesystem::path folder;
    // Told how far the writing has got, for a console that shows it.
    ArchiveProgress* progress = nullptr;
    // Told of an entry whose file is not there, cannot be opened, or has a
    // time that the archive cannot hold: the entry is then left out and the
    // others written. Unset, such a file fails the archive.
    std::function<void(const SaveEntry&, const std::exception&)> on_unreadable;
    // The archive comment; none when empty.
    std::string comment;
};

// game_user_time.zip; every backslash and "/" in the label becomes "_", so
// that the archive is always created in the folder meant for it, and so does
// every control character (and on Windows every character that a file name
// cannot hold).
std::string zip_name(std::string_view title, std::string_view label, std::string_view time);

// The entry's file opened for its copy into an archive, as the writer opens
// it: raises IoError when it is not there or cannot be opened,
// Error(Archive) when its modification time cannot be stored in the
// archive. A save of pieces is checked as its pieces were laid out: nothing
// to open here. Yields the bytes of data the entry will hold.
std::uint64_t check_entry_source(const SaveEntry& entry);

struct WrittenEntry {
    std::string name;         // as stored in the archive
    std::uint64_t bytes = 0;  // of data
};

// Adds the entries to the archive, in order, telling options.progress how
// far it got; an entry whose file cannot be opened is left out and told to
// options.on_unreadable where that is set. Yields the entries written.
std::vector<WrittenEntry> add_entries(ZipWriter& zip, const std::vector<SaveEntry>& entries,
                                      const ArchiveOptions& options);

// Writes the entries into a new archive in options.folder (created
// exclusively: an existing file of that name is a failure and stays
// untouched), flushes it to stable storage and yields its name. When
// anything fails, the archive is closed with the entries finished before
// the failure, as many of them as the disk has room for, and the failure is
// raised; when not even an archive without entries can be closed, the file
// is removed. Ctrl+C removes it too.
std::string write_save_archive(std::string_view title, std::string_view label,
                               const std::vector<SaveEntry>& entries,
                               const ArchiveOptions& options = {});

}  // namespace sfe
