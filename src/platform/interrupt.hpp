// Every request to stop the run ends it at once, the way Ctrl+C does: the
// handler only records which request came, and the work notices it between
// two blocks of a copy or at a prompt, raises Interrupted, and the unwinding
// removes the temporary folder and the unfinished archive. The requests are
// Ctrl+C everywhere; SIGTERM (a service manager, `timeout`, `kill`) and
// SIGHUP (the terminal closed) on POSIX systems; Ctrl+Break and the console
// window closed, log-off and shut-down on Windows.
#pragma once

#include <optional>

namespace sfe {

enum class StopRequest {
    ctrl_c,         // SIGINT; the console's Ctrl+C on Windows
    terminate,      // SIGTERM
    hang_up,        // SIGHUP
    ctrl_break,     // Windows
    window_closed,  // Windows: the console window was closed
    log_off,        // Windows
    shut_down,      // Windows
};

// The exit status of a run that the request ended. Where a signal asked,
// 128 + its number, as a shell reports it: 130 for Ctrl+C, 143 for SIGTERM,
// 129 for SIGHUP. On Windows the nearest of those: 130 for Ctrl+C, 129 for
// the console window closed (a terminal that went away), 143 for log-off and
// shut-down (the system asks every program to end), and 149 for Ctrl+Break
// (128 + 21, the number of SIGBREAK in Windows' C library).
int stop_status(StopRequest request);

// "interrupted by Ctrl+C", "stopped by SIGTERM", "stopped: the console
// window was closed".
const char* stop_description(StopRequest request);

// A stop request. No failure of the program: it is no std::exception, so
// that no per-game scope catches it on the way; the run catches it once at
// the top.
class Interrupted {
public:
    explicit Interrupted(StopRequest request) : request_(request) {}
    StopRequest request() const { return request_; }
    const char* what() const noexcept { return stop_description(request_); }
    // The exit status the run ends with.
    int status() const { return stop_status(request_); }

private:
    StopRequest request_;
};

void install_interrupt_handler();

// Called when a read from standard input failed: where the system tells of
// Ctrl+C on another thread (Windows), waits briefly for it, so that the
// failure is put down to the right cause.
void settle_interrupt();

// Records the request; the system's handler calls it. The first request is
// the one the run ends with. Safe in a signal handler.
void request_stop(StopRequest request);

// Raises Interrupted once a stop was requested.
void check_interrupt();

// The request received, if any.
std::optional<StopRequest> stop_requested();

// The run calls it in its top-level catch, once what the stop interrupted is
// cleaned up (the unfinished archive and the temporary folder removed).
// Where the system ends the process as soon as its handler returns (the
// console window closed, log-off, shut-down on Windows), the handler waits
// for this, for a bounded time.
void stop_handled() noexcept;

// For tests that raise a stop in-process: as if none had come.
void forget_stop_request();

}  // namespace sfe
