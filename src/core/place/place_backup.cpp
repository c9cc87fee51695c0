#include "core/place/place_backup.hpp"

#include "errors.hpp"
#include "platform/file.hpp"
#include "platform/file_ops.hpp"
#include "platform/temp_dir.hpp"
#include "store_cli/common/archive_names.hpp"
#include "store_cli/common/published_archive.hpp"
#include "zip/file_zip_input.hpp"
#include "zip/stored_entry.hpp"
#include "zip/zip_check.hpp"
#include "zip/zip_reader.hpp"
#include "zip/zip_records.hpp"

#include <algorithm>
#include <vector>
#include <optional>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// The entry's bytes and the file's, compared block by block.
void compare_with_file(ZipInput& in, const ZipEntryInfo& entry, const fs::path& file, const fs::path& archive) {
    auto differs = [&](const std::string& how) {
        return Error(ErrorKind::Archive, "the backup archive \"" + path_text(archive) + "\" read back does not hold \"" +
                                             path_text(file) + "\" as it is: " + how);
    };
    StoredEntrySource stored(in, entry);
    InputFile original(file);
    if (original.size() != stored.size())
        throw differs(std::to_string(stored.size()) + " bytes against " + std::to_string(original.size()));
    // Large blocks: a large file is read in few calls.
    const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(stored.size() + 1, 1 << 20));
    std::vector<std::uint8_t> a(block), b(block);
    for (;;) {
        // The entry's last read checks its CRC-32 (the archive's check
        // left that to this reading).
        const std::size_t got = stored.read(a.data(), a.size());
        std::size_t have = 0;
        while (have < got) {
            const std::size_t k = original.read(b.data() + have, got - have);
            if (k == 0) break;
            have += k;
        }
        if (have != got || !std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(got), b.begin()))
            throw differs("the bytes differ");
        if (got == 0) break;
    }
    std::uint8_t extra;
    if (original.read(&extra, 1) != 0) throw differs("the file is longer");
}

void check_backup(const PlaceBackup& backup, const std::vector<const PlannedFile*>& replaced,
                  const std::string& record, bool record_entry) {
    // Each entry's bytes are read once, below, compared with the file's and
    // their CRC-32 checked as they are read.
    ZipCheck check = check_zip(backup.path, {}, StoredData::left_to_reader);
    if (!check.good())
        throw Error(ErrorKind::Archive, "the backup archive \"" + path_text(backup.path) +
                                            "\" does not read back whole: " + check.problems.front().what);
    const std::size_t expected = replaced.size() + (record_entry ? 1 : 0);
    if (check.entries.size() != expected)
        throw Error(ErrorKind::Archive, "the backup archive \"" + path_text(backup.path) + "\" holds " +
                                            std::to_string(check.entries.size()) + " entries, not " +
                                            std::to_string(expected));
    FileZipInput in(backup.path);
    if (place_record_text(in, read_zip_directory(in)) != record)
        throw Error(ErrorKind::Archive, "the backup archive \"" + path_text(backup.path) +
                                            "\" read back does not hold the record of the placing");
    for (std::size_t i = 0; i < replaced.size(); ++i) {
        if (check.entries[i].name != replaced[i]->entry)
            throw Error(ErrorKind::Archive, "the backup archive \"" + path_text(backup.path) + "\" names its entry " +
                                                std::to_string(i + 1) + " otherwise than the file it holds");
        compare_with_file(in, check.entries[i], replaced[i]->destination, backup.path);
    }
}

}  // namespace

std::string place_record_text(ZipInput& in, const ZipDirectory& directory) {
    if (directory.comment != place_record_in_entry_comment) return directory.comment;
    // A record of a placing of a million files is some tens of MiB.
    constexpr std::uint64_t largest_record = std::uint64_t(256) << 20;
    if (directory.entries.empty() || directory.entries.back().name != place_record_entry ||
        directory.entries.back().size > largest_record)
        throw Error(ErrorKind::Archive, "the archive's record of the placing is damaged: its entry \"" +
                                            std::string(place_record_entry) + "\" is missing or too large");
    StoredEntrySource source(in, directory.entries.back());
    std::string text(static_cast<std::size_t>(source.size()), '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const std::size_t k = source.read(reinterpret_cast<std::uint8_t*>(text.data()) + have, text.size() - have);
        if (k == 0) break;
        have += k;
    }
    std::uint8_t extra;
    if (have != text.size() || source.read(&extra, 1) != 0)
        throw Error(ErrorKind::Archive, "the archive's record of the placing does not read back whole");
    return text;
}

std::string place_backup_base(std::string_view title, std::string_view label, std::string_view time) {
    return store_archive_base(title, label, "before-place_" + std::string(time));
}

PlaceBackup write_place_backup(const PlacePlan& plan, const std::string& base, const ArchiveOptions& options,
                               const std::string& record) {
    std::vector<const PlannedFile*> replaced;
    std::vector<SaveEntry> entries;
    for (const PlannedFile& f : plan.files) {
        if (f.action != PlannedFile::Action::replace) continue;
        replaced.push_back(&f);
        entries.push_back(SaveEntry{{f.entry}, FileRef(f.destination)});
    }
    // An archive of no entries is one that some readers refuse to open
    // (libarchive, and unzip with a warning): a placing that only adds files
    // has one entry, the record as text, so that every reader opens it.
    // The record goes into the comment where it fits, else into an entry
    // of its own after the files.
    const bool long_record = record.size() > zip_records::max_comment_size;
    const bool record_entry = replaced.empty() || long_record;
    if (record_entry)
        for (const PlannedFile* f : replaced)
            if (f->entry == place_record_entry)
                throw Error(ErrorKind::Archive, "a save has the name \"" + f->entry +
                                                    "\" that the backup archive keeps for its record");
    std::optional<TempDir> note_folder;
    if (record_entry) {
        note_folder.emplace();
        const fs::path note = note_folder->path() / "record.txt";
        OutputFile out(note);
        out.write(record.data(), record.size());
        out.close();
        entries.push_back(SaveEntry{{place_record_entry}, FileRef(note)});
    }
    ArchiveOptions strict = options;
    strict.on_unreadable = nullptr;  // a file that cannot be copied is no backup
    strict.comment = long_record ? std::string(place_record_in_entry_comment) : record;
    PublishedArchive published = publish_archive(base, entries, strict);
    PlaceBackup backup{published.path, {}, published.bytes};
    for (const PlannedFile* f : replaced) backup.entries.push_back(f->entry);
    try {
        check_backup(backup, replaced, record, record_entry);
    } catch (...) {
        platform::remove_file(backup.path);
        throw;
    }
    return backup;
}

}  // namespace sfe
