// The exit statuses of savefile-store's commands, one set for all of them,
// so that a script or a scheduled task can tell whether everything, part or
// nothing was done.
#pragma once

namespace sfe {

inline constexpr int status_done = 0;     // all that was asked for was done
inline constexpr int status_nothing = 1;  // nothing to do: no store, no saves, no match
inline constexpr int usage_error_status = 2;  // a command line not understood; nothing read or written
inline constexpr int status_failed = 3;   // a game or user failed: its archive was not written
inline constexpr int status_partial = 4;  // done, but saves were left out or a filter matched nothing
// A placing, or its undo, could not put every file back as it was: the
// files are named, with where their copies are. Never "as it was", unlike 3
// and the stop statuses.
inline constexpr int status_not_put_back = 5;
// A stop request ends the run with 128 + the signal's number: 130 for
// Ctrl+C, 143 for SIGTERM, 129 for SIGHUP.

}  // namespace sfe
