#include "save_archive.hpp"

#include "errors.hpp"
#include "layouts/pieces_source.hpp"
#include "platform/file.hpp"
#include "platform/interrupt.hpp"
#include "platform/local_time.hpp"
#include "platform/system.hpp"
#include "zip/file_sink.hpp"
#include "text.hpp"

#include <cctype>
#include <cstdio>

namespace sfe {

std::string formatted_game_name(std::string_view title) {
    std::string out;
    for (char c : title) {
        if (c == ' ' || c == ':') out += '_';
        else if (c != '\'') out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string timestamp(const std::tm& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d_%02d_%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::tm local_now() {
    std::optional<std::tm> local = platform::local_time(std::time(nullptr));
    return local ? *local : std::tm{};
}

std::string zip_name(std::string_view title, std::string_view label, std::string_view time) {
    std::string safe_label;
    for (char c : label) {
        // A control character would cut the name short (a NUL) or show
        // badly wherever the name is shown.
        bool replace = c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
        // Characters that Windows forbids in a file name are replaced too: kept,
        // they could name an alternate data stream, a device or another folder.
        if (platform::windows) replace = replace || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
        safe_label += replace ? '_' : c;
    }
    return formatted_game_name(title) + "_" + safe_label + "_" + std::string(time) + ".zip";
}

namespace {

// Removes an archive that cannot be closed: without its central directory no
// reader opens it, and under a name that looks complete it would mislead.
void remove_archive(FileSink& file) noexcept {
    try {
        file.close();
    } catch (...) {
    }
    std::error_code ignored;
    std::filesystem::remove(file.path(), ignored);
}

// Closes the archive with the entries finished before a failure, or removes
// it when not even that can be done.
void close_after_failure(ZipWriter& zip, ZipSink& sink, FileSink& file) noexcept {
    if (!zip.finish_after_failure()) {
        remove_archive(file);
        return;
    }
    try {
        sink.flush();
        file.close();
    } catch (...) {
    }
}

}  // namespace

std::string write_save_archive(std::string_view title, std::string_view label,
                               const std::vector<SaveEntry>& entries,
                               const ArchiveOptions& options) {
    std::string name = zip_name(title, label, timestamp(options.clock()));
    FileSink file(options.folder / path_from_utf8(name));
    std::unique_ptr<ZipSink> wrapped = options.wrap_sink ? options.wrap_sink(file) : nullptr;
    ZipSink& sink = wrapped ? *wrapped : file;
    ZipWriter zip(sink, options.limits);
    try {
        for (const SaveEntry& e : entries) {
            if (const FileRef* file = std::get_if<FileRef>(&e.source)) {
                std::unique_ptr<InputFile> source = file->open();
                zip.add_file(e.joined_name(), *source);
                continue;
            }
            // A save put together from its pieces as it is written: it
            // carries the time of that.
            PiecesSource source(std::get<SavePieces>(e.source));
            const std::tm now = options.clock();
            zip.add(e.joined_name(), source,
                    dos_date_time(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min,
                                  now.tm_sec));
        }
        // Entries gathered in memory reach the file here: this can fail too.
        zip.finish();
        // The user may delete the game right after we say the archive is
        // written.
        sink.flush();
    } catch (const Interrupted&) {
        remove_archive(file);
        throw;
    } catch (...) {
        close_after_failure(zip, sink, file);
        throw;
    }
    file.close();
    return name;
}

}  // namespace sfe
