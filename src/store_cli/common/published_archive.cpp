/*
 * Turns a list of save entries into one finished zip in the output folder, or says which name such
 * a zip would get. Temporary and final names are numbered by separate counts from 1 to max_number,
 * so a zip written under the second temporary name can still end up with the first final name.
 * Both are claimed by the act itself, an exclusive creation and a rename that refuses to replace,
 * and not by an earlier look at the folder. The dry-run lookup only looks, so its answer holds
 * just as long as the folder stays unchanged.
 */
#include "store_cli/common/published_archive.hpp"

#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "platform/file_ops.hpp"
#include "platform/interrupt.hpp"
#include "store_cli/common/archive_names.hpp"
#include "text.hpp"
#include "zip/file_sink.hpp"

#include <optional>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// More archives of one game and user in one second than anyone makes.
constexpr unsigned max_number = 10000;

std::string name_error(const std::string& base) {
    return "the archive name \"" + base + ".zip\" would not be a plain file name in the output folder";
}

// The temporary file, created exclusively under the first free name.
std::unique_ptr<FileSink> create_partial(const fs::path& folder, const std::string& base) {
    for (unsigned n = 1; n <= max_number; ++n) {
        fs::path path = folder / path_from_utf8(numbered_archive_name(base, n) + partial_suffix);
        try {
            return std::make_unique<FileSink>(path);
        } catch (const Error& e) {
            // Another export of the same name is under way, or a run was
            // killed before it could clean up: leave that file alone.
            if (e.kind() != ErrorKind::Archive) throw;
        }
    }
    throw Error(ErrorKind::Archive, "no free temporary name for \"" + base + ".zip\" in \"" + display_path(folder) + "\"");
}

}  // namespace

fs::path next_free_archive_path(const fs::path& folder, const std::string& base, const std::set<fs::path>& taken) {
    if (!is_plain_file_name(path_from_utf8(base + ".zip"))) throw Error(ErrorKind::Archive, name_error(base));
    for (unsigned n = 1; n <= max_number; ++n) {
        fs::path path = folder / path_from_utf8(numbered_archive_name(base, n));
        // Whole paths are compared, so `taken` must hold paths joined with the same folder, as
        // this function returns them. With base.zip in `taken` and base-2.zip on the disk, the
        // answer is base-3.zip.
        if (taken.count(path)) continue;
        std::error_code ec;
        // A name that cannot be examined counts as held, and the search goes on.
        if (platform::file_kind(path, ec) == platform::FileKind::absent && !ec) return path;
    }
    throw Error(ErrorKind::Archive, "no free name for \"" + base + ".zip\" in \"" + display_path(folder) + "\"");
}

PublishedArchive publish_archive(const std::string& base, const std::vector<SaveEntry>& entries,
                                 const ArchiveOptions& options) {
    if (!is_plain_file_name(path_from_utf8(base + ".zip"))) throw Error(ErrorKind::Archive, name_error(base));
    const fs::path& folder = options.folder;
    std::unique_ptr<FileSink> file = create_partial(folder, base);
    const fs::path partial = file->path();
    // Whatever happens before the rename, the temporary file goes.
    auto discard = [&]() noexcept {
        // Closed first, since Windows may refuse to remove a file that is still open. A failing
        // close must neither stop the removal nor leave this noexcept lambda.
        try {
            file->close();
        } catch (...) {
        }
        platform::remove_file(partial);
    };
    PublishedArchive result;
    try {
        std::unique_ptr<ZipSink> wrapped = options.wrap_sink ? options.wrap_sink(*file) : nullptr;
        ZipSink& sink = wrapped ? *wrapped : *file;
        ZipWriter zip(sink, options.limits);
        if (!options.comment.empty()) zip.set_comment(options.comment);
        result.entries = add_entries(zip, entries, options);
        // Only a list that had entries and lost them all gives no archive; a list that was empty
        // from the start goes on and is published as an empty zip.
        if (result.entries.empty() && !entries.empty()) {
            discard();
            return result;
        }
        // The order matters: finish writes the zip's closing records, the flush goes through the
        // outermost sink so that a wrapper is included, and the close comes before the rename.
        zip.finish();
        sink.flush();
        result.bytes = zip.size();
        file->close();
        check_interrupt();
        for (unsigned n = 1; n <= max_number; ++n) {
            fs::path path = folder / path_from_utf8(numbered_archive_name(base, n));
            // A refused rename means that the name is held, so the next number is tried. When no
            // number is left, the throw below lands in the catch, which removes the temporary
            // file.
            if (platform::rename_no_replace(partial, path)) {
                result.path = path;
                break;
            }
        }
        if (result.path.empty())
            throw Error(ErrorKind::Archive, "no free name for \"" + base + ".zip\" in \"" + display_path(folder) + "\"");
    } catch (...) {
        discard();
        throw;
    }
    // The new name on the disk too, not only the bytes.
    platform::sync_folder(folder.empty() ? fs::path(".") : folder);
    return result;
}

}  // namespace sfe
