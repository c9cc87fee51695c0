// An exclusive lock that this process holds on a file, kept by the system
// for as long as the file stays open: it goes away with the process however
// that ends (killed, crashed, the machine switched off), so no lock is ever
// left behind that nobody holds. flock() on POSIX systems, LockFileEx() on
// Windows. The lock is advisory: it keeps out only the programs that ask
// for it, which is what two runs of one program need.
//
// The file itself is never removed: another process may have opened it
// already and be waiting for the lock, and would then hold a lock on a file
// that no longer has the name the next one opens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace sfe::platform {

class FileLock {
public:
    // Opens `path` (creating it when missing) and takes the lock without
    // waiting. Nothing when another process holds it; `holder` is then what
    // that process wrote into the file (empty when it wrote nothing yet).
    // Raises IoError when the file cannot be created, opened or locked for
    // any other reason. A lock file that is a link of any kind (a symbolic
    // link, a junction or other reparse point) or that has more than one
    // name (a hard link), or that is no regular file, is refused with
    // Error(Io) before anything is written into it: writing the holder's
    // text would overwrite the file it stands for.
    // A file that cannot be opened for writing (another user's, in a folder
    // this one may not write in) is opened and locked for reading.
    static std::unique_ptr<FileLock> try_lock(const std::filesystem::path& path, std::string& holder);

    ~FileLock();  // releases the lock and closes the file
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Replaces what the file holds with `text`: who holds the lock, for the
    // message of a process that finds it taken. Raises IoError.
    void write_holder(std::string_view text);

private:
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;  // the file descriptor, or the Windows HANDLE
};

// The message for a lock file refused as above: which, what it is, and
// what to do.
std::string refused_lock_file_message(const std::filesystem::path& path, const std::string& what);

// This process's id.
std::uint64_t process_id();

}  // namespace sfe::platform
