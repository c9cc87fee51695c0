#include "save_archive.hpp"

#include "errors.hpp"
#include "layouts/pieces_source.hpp"
#include "platform/file.hpp"
#include "platform/file_kind.hpp"
#include "platform/file_ops.hpp"
#include "platform/interrupt.hpp"
#include "platform/local_time.hpp"
#include "platform/system.hpp"
#include "zip/file_sink.hpp"
#include "zip/entry_name.hpp"
#include "zip/file_source.hpp"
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
    platform::remove_file(file.path());
}

// Tells the progress display how far the entries' data has got, if there is
// one, and erases it whatever happens.
class ShownProgress {
public:
    ShownProgress(ArchiveProgress* progress, const std::vector<SaveEntry>& entries) : progress_(progress) {
        if (!progress_) return;
        std::uint64_t total = 0;
        for (const SaveEntry& e : entries) total += data_size(e);
        progress_->start(total);
    }
    ~ShownProgress() {
        if (progress_) progress_->finish();
    }
    ShownProgress(const ShownProgress&) = delete;
    ShownProgress& operator=(const ShownProgress&) = delete;

    void add(ZipWriter& zip, const std::string& name, EntrySource& source, DosDateTime time) {
        if (!progress_) return zip.add(name, source, time);
        Counted counted(source, *this, name);
        zip.add(name, counted, time);
    }

private:
    // What the listing knows of an entry's size before it is opened.
    static std::uint64_t data_size(const SaveEntry& e) {
        if (const auto* pieces = std::get_if<SavePieces>(&e.source)) return pieces_size(*pieces);
        return platform::regular_file_size(std::get<FileRef>(e.source).full_path()).value_or(0);
    }

    class Counted : public EntrySource {
    public:
        Counted(EntrySource& inner, ShownProgress& shown, const std::string& name)
            : inner_(inner), shown_(shown), name_(name) {}
        std::uint64_t size() override { return inner_.size(); }
        std::size_t read(std::uint8_t* buf, std::size_t n) override {
            std::size_t got = inner_.read(buf, n);
            shown_.done_ += got;
            shown_.progress_->update(shown_.done_, name_);
            return got;
        }

    private:
        EntrySource& inner_;
        ShownProgress& shown_;
        const std::string& name_;
    };

    ArchiveProgress* progress_;
    std::uint64_t done_ = 0;
};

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

namespace {

// The file of an entry opened and examined for its copy; raises what makes
// it unfit.
struct OpenedFile {
    std::unique_ptr<InputFile> file;
    std::optional<FileSource> source;

    explicit OpenedFile(const FileRef& ref) : file(ref.open()) { source.emplace(*file); }
};

}  // namespace

std::uint64_t check_entry_source(const SaveEntry& e) {
    if (const auto* pieces = std::get_if<SavePieces>(&e.source)) return pieces_size(*pieces);
    return OpenedFile(std::get<FileRef>(e.source)).source->size();
}

namespace {

// Counts the bytes an entry's source gives (what the archive holds of it),
// and holds a save file to the size it had when it was opened: one that
// turns out shorter or longer was written to meanwhile, and what was read is
// no save as it ever was.
class CountedSource : public EntrySource {
public:
    CountedSource(EntrySource& inner, const std::filesystem::path* steady_file = nullptr)
        : inner_(inner), steady_file_(steady_file), announced_(inner.size()) {}
    std::uint64_t size() override { return announced_; }
    std::size_t read(std::uint8_t* buf, std::size_t n) override {
        std::size_t got = inner_.read(buf, n);
        count += got;
        if (steady_file_ && (count > announced_ || (got < n && count < announced_))) {
            // Built by appending: GCC 12 warns (-Wrestrict, wrongly) where a
            // string literal is put before a std::string with operator+.
            std::string message = "\"";
            message += path_text(*steady_file_);
            message += "\" changed size while it was read (from ";
            message += std::to_string(announced_);
            message += " bytes)";
            throw Error(ErrorKind::Io, message);
        }
        return got;
    }
    std::uint64_t count = 0;

private:
    EntrySource& inner_;
    const std::filesystem::path* steady_file_;
    std::uint64_t announced_;
};

}  // namespace

std::vector<WrittenEntry> add_entries(ZipWriter& zip, const std::vector<SaveEntry>& entries,
                                      const ArchiveOptions& options) {
    ShownProgress shown(options.progress, entries);
    std::vector<WrittenEntry> written;
    written.reserve(entries.size());
    for (const SaveEntry& e : entries) {
        const std::string entry_name = e.joined_name();
        if (const FileRef* file = std::get_if<FileRef>(&e.source)) {
            std::optional<OpenedFile> opened;
            try {
                opened.emplace(*file);
            } catch (const Error& failure) {
                if (!options.on_unreadable) throw;
                options.on_unreadable(e, failure);
                continue;
            }
            const std::filesystem::path path = opened->file->path();
            CountedSource counted(*opened->source, &path);
            shown.add(zip, entry_name, counted, opened->source->time());
            written.push_back({normalise_entry_name(entry_name), counted.count});
            continue;
        }
        // A save put together from its pieces as it is written: it carries
        // the time of that.
        PiecesSource source(std::get<SavePieces>(e.source));
        CountedSource counted(source);
        const std::tm now = options.clock();
        shown.add(zip, entry_name, counted,
                  dos_date_time(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec));
        written.push_back({normalise_entry_name(entry_name), counted.count});
    }
    return written;
}

std::string write_save_archive(std::string_view title, std::string_view label,
                               const std::vector<SaveEntry>& entries,
                               const ArchiveOptions& options) {
    std::string name = zip_name(title, label, timestamp(options.clock()));
    FileSink file(options.folder / path_from_utf8(name));
    std::unique_ptr<ZipSink> wrapped = options.wrap_sink ? options.wrap_sink(file) : nullptr;
    ZipSink& sink = wrapped ? *wrapped : file;
    ZipWriter zip(sink, options.limits);
    try {
        add_entries(zip, entries, options);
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
