#include "save_archive.hpp"

#include "errors.hpp"
#include "file_io.hpp"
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
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

std::string zip_name(std::string_view title, std::string_view label, std::string_view time) {
    std::string safe_label;
    for (char c : label) {
        bool replace = c == '/' || c == '\\';
#ifdef _WIN32
        // Characters that Windows forbids in a file name are replaced too: kept,
        // they could name an alternate data stream, a device or another folder.
        unsigned char u = static_cast<unsigned char>(c);
        replace = replace || u < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
#endif
        safe_label += replace ? '_' : c;
    }
    return formatted_game_name(title) + "_" + safe_label + "_" + std::string(time) + ".zip";
}

namespace {

// Closes the archive with the entries finished before a failure.
void close_after_failure(ZipWriter& zip, OutputFile& file) {
    try {
        zip.finish();
        file.sync();
        file.close();
    } catch (...) {
    }
}

}  // namespace

std::string write_save_archive(std::string_view title, std::string_view label,
                               const std::vector<SaveEntry>& entries,
                               const ArchiveOptions& options) {
    std::string name = zip_name(title, label, timestamp(options.clock()));
    OutputFile file(path_from_utf8(name));
    ZipWriter zip(file, options.limits);
    try {
        for (const SaveEntry& e : entries) {
            std::unique_ptr<InputFile> source = e.source.open();
            zip.add_file(e.joined_name(), *source);
        }
        // Entries gathered in memory reach the file here: this can fail too.
        zip.finish();
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::Interrupted) {
            // An archive without its central directory is corrupt; under a
            // name that looks complete it would mislead. Delete it.
            try {
                file.close();
            } catch (...) {
            }
            std::error_code ignored;
            std::filesystem::remove(file.path(), ignored);
            throw;
        }
        close_after_failure(zip, file);
        throw;
    } catch (...) {
        close_after_failure(zip, file);
        throw;
    }
    // The user may delete the game right after we say the archive is written.
    file.sync();
    file.close();
    return name;
}

}  // namespace sfe
