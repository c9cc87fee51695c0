// One writer per output folder. `export` and `salvage` lock a file in
// --out from before they look at the folder until their last removal, so
// that two runs into one folder (an hourly task and a run by hand) never
// both decide what the folder holds: the one that comes second fails at
// once, or waits for the first with --wait-lock. The lock is the system's
// (platform/file_lock.hpp): it goes with the process, so a run that was
// killed leaves none behind.
//
// The lock file, ".savefile-store.lock", holds the holder's process id and
// the time its run started, one "key: value" a line, for the message of the
// run that finds it taken. It has no archive's name, so it is never counted
// as one, and it stays in the folder.
#pragma once

#include "platform/file_lock.hpp"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace sfe {

inline constexpr const char* output_lock_name = ".savefile-store.lock";

// Takes the lock of `folder` (which must be there), waiting up to `wait`
// (at most max_wait_lock) for another run to let it go, and checking for a
// stop request while it waits. `started` is this run's start, written into
// the lock file. Raises Error(Io) with the message for the person when
// another run still holds it, or when the lock file is refused (a link, a
// file of more than one name), and IoError when the lock file cannot be
// made or locked.
std::unique_ptr<platform::FileLock> lock_output_folder(const std::filesystem::path& folder,
                                                       std::chrono::milliseconds wait, const std::tm& started);

// The longest --wait-lock: a day. Longer is refused as a usage error rather
// than waited for; a run waiting on another that long is one that no
// schedule meant.
inline constexpr std::chrono::seconds max_wait_lock{24 * 3600};

// "30s", "5m", "1h" (or a plain number of seconds) as a duration, however
// long; nothing for anything else.
std::optional<std::chrono::seconds> parse_wait_duration(const std::string& text);

}  // namespace sfe
