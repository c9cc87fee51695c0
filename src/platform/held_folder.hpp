// A folder held open, and everything done to the names in it through that
// hold. A path is looked up by the system once, when the folder is opened;
// from then on a file or folder in it is created, examined, renamed or
// removed relative to the open folder, so that a folder on the way swapped
// for a link (or a junction) afterwards sends nothing elsewhere: the work
// stays in the folder that was opened. Nothing here follows a link in a
// name it is given: a link (on Windows any reparse point: a symbolic link, a
// junction) is reported as one, and refused where a file or a folder is
// needed.
//
// POSIX systems work through openat, fstatat, renameat and unlinkat on the
// folder's descriptor. Windows opens the folder's handle without sharing its
// deletion (so that it cannot be renamed or moved while held) and opens each
// name relative to that handle (NtCreateFile's root folder), as the *at
// calls do elsewhere; renames and removals go through the name's own handle.
#pragma once

#include "platform/file.hpp"
#include "platform/file_ops.hpp"
#include "errors.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace sfe::platform {

// The cause of a failed replace where another program holds the file open.
inline constexpr const char* file_in_use_text = "another program has it open";

// The failure of a replace of `target`: one sentence with the file and the
// cause (file_in_use_text, or the system's message).
Error replace_failure(const std::filesystem::path& target, const std::error_code& ec, bool in_use);


// What a name in a folder is, its links not followed.
enum class EntryKind {
    absent,
    regular,
    folder,
    link,   // a symbolic link; on Windows any reparse point (a junction too)
    other,  // a FIFO, a device, a socket
};

// "absent", "regular", "folder", "link", "other".
const char* entry_kind_name(EntryKind kind);

// Which file a name leads to: a device and an inode (POSIX), a volume's
// serial number and a file index (Windows). Two names of one file (hard
// links) have the same identity; a file written anew under the same name
// has another.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What the system tells about a name, links not followed. Only `kind` is
// meaningful when it is `absent`.
struct EntryStatus {
    EntryKind kind = EntryKind::absent;
    std::uint64_t size = 0;
    ModificationTime modified;
    std::uint64_t links = 0;  // how many names the file has (hard links)
    FileIdentity identity;
    // The permission bits on POSIX systems. On Windows, 0444 where the
    // read-only attribute is set and 0666 where it is not (as the C runtime
    // gives them).
    std::filesystem::perms permissions = std::filesystem::perms::unknown;

    // Nobody may write it: no write bit for its owner (POSIX), or the
    // read-only attribute (Windows).
    bool read_only() const;
    // The same file, unchanged since `earlier` was taken: the same kind,
    // identity, size and modification time. What a run checks before it
    // replaces or removes a file it has seen (or written) before.
    bool unchanged_since(const EntryStatus& earlier) const;
};

// What is at `path`, a link at its last component not followed (the
// components before it are). Absence is an answer; a failure to examine
// raises IoError. For the few places that ask about one path; a run that
// works in a folder asks the HeldFolder instead.
EntryStatus entry_status(const std::filesystem::path& path);

// An open folder. Names given to its functions are single components (a
// file's or folder's own name, never a path with separators, "." or "..");
// another name raises Error(Io). Every failure raises IoError naming the
// path (the folder's path joined with the name).
class HeldFolder {
public:
    // Opens the folder at `path`. A link (a reparse point) as its last
    // component is refused, as is anything but a folder; the components
    // before it may be links.
    explicit HeldFolder(const std::filesystem::path& path);
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // The path it was opened by (for messages: the folder may have been
    // moved since; the work below it never goes through this path).
    const std::filesystem::path& path() const { return path_; }
    // path() / name, for messages and reports.
    std::filesystem::path child_path(const std::filesystem::path& name) const;
    NativeFile handle() const { return handle_; }

    // The folder itself (its identity, to compare with another hold).
    EntryStatus status() const;
    // What `name` is in this folder, a link not followed.
    EntryStatus status(const std::filesystem::path& name) const;

    // The names in the folder (without "." and ".."), in the system's order.
    std::vector<std::filesystem::path> names() const;

    // The folder `name` in this one; a link or anything but a folder there
    // is refused (IoError), as is absence.
    HeldFolder open_folder(const std::filesystem::path& name) const;
    // Makes the folder `name`: true when it was made, false when something
    // is at that name already (nothing changes then).
    bool create_folder(const std::filesystem::path& name) const;

    // The regular file `name` for reading; a link there is refused.
    InputFile open_file(const std::filesystem::path& name) const;
    // A new file `name`, created exclusively: Error(Archive) "... exists
    // already" when anything is at that name (as OutputFile's own
    // constructor), IoError for any other failure.
    OutputFile create_file(const std::filesystem::path& name) const;

    // Renames `from` to `to` in this folder, replacing what is at `to` in
    // one step (a reader finds the old file or the new one, never neither).
    // A read-only file at `to` is replaced too: Windows refuses that by
    // itself, so its attribute is cleared first and set back when the
    // rename fails. A link at `from` is renamed as a link (never followed).
    // A failure raises IoError "cannot replace "TO": " and the cause; where
    // the cause is that another program holds the file (Windows: a sharing
    // violation, or access denied to a file that is not read-only), the
    // cause is file_in_use_text.
    void rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // Renames `from` to `to` unless something is at `to`: false then, and
    // nothing changes.
    bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) const;

    // Removes the file (or link) `name`: true when removed, false when
    // nothing was there. With `expected`, only while it is still that file:
    // another file there is left alone and raises Error(Io) naming it. A
    // folder is refused. A read-only file is removed too.
    bool remove_file(const std::filesystem::path& name,
                     const std::optional<FileIdentity>& expected = std::nullopt) const;
    // Removes the empty folder `name`: true when removed, false when nothing
    // was there; a folder that is not empty, or no folder, raises IoError.
    bool remove_folder(const std::filesystem::path& name) const;

    // Gives the file `name` these permission bits (POSIX). On Windows sets
    // the read-only attribute where `perms` has no write bit for the owner
    // and clears it otherwise; its other attributes stay. A link is refused.
    void set_permissions(const std::filesystem::path& name, std::filesystem::perms perms) const;
    // Sets the modification time of `name` (the access time stays). A link
    // is refused.
    void set_modification_time(const std::filesystem::path& name, const ModificationTime& time) const;

    // Brings the folder's entries (names created, renamed, removed in it) to
    // stable storage, where the system lets a program ask for that.
    void sync() const;
    // Brings everything written on the folder's file system (every file's
    // bytes, every name) to stable storage in one request, where the system
    // has one (Linux's syncfs): true then. False where it has none: each
    // file is then flushed on its own.
    bool sync_file_system() const;
    // Whether sync_file_system() has that one request here: the files
    // written can then be closed as soon as they are written, and flushed
    // all together later, however many there are.
    static bool syncs_file_system();

private:
    HeldFolder(std::filesystem::path path, NativeFile handle) : path_(std::move(path)), handle_(handle) {}
    void close() noexcept;
    // Raises Error(Io) unless `name` is a single plain component.
    void check_name(const std::filesystem::path& name) const;

    std::filesystem::path path_;
    NativeFile handle_ = closed_file;
};

}  // namespace sfe::platform
