/*
 * Keeps the first stop request in one process-wide atomic and turns it into an exception, an exit
 * status or a text. request_stop() fills the slot; stop_requested() and check_interrupt() read it
 * without emptying it, so a check made during later work raises again until forget_stop_request()
 * clears it.
 */
#include "platform/interrupt.hpp"

#include <atomic>

namespace sfe {

namespace {
// 0: none; else the request's value + 1. Lock-free, so that a signal
// handler may set it.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

int stop_status(StopRequest request) {
    // The signal numbers of SIGHUP, SIGINT and SIGTERM, the same on every
    // POSIX system.
    switch (request) {
    case StopRequest::ctrl_c: return 128 + 2;
    case StopRequest::hang_up: return 128 + 1;
    case StopRequest::terminate: return 128 + 15;
    case StopRequest::ctrl_break: return 128 + 21;
    case StopRequest::window_closed: return 128 + 1;
    case StopRequest::log_off: return 128 + 15;
    case StopRequest::shut_down: return 128 + 15;
    }
    return 128 + 2;
}

const char* stop_description(StopRequest request) {
    switch (request) {
    case StopRequest::ctrl_c: return "interrupted by Ctrl+C";
    case StopRequest::terminate: return "stopped by SIGTERM";
    case StopRequest::hang_up: return "stopped by SIGHUP";
    case StopRequest::ctrl_break: return "interrupted by Ctrl+Break";
    case StopRequest::window_closed: return "stopped: the console window was closed";
    case StopRequest::log_off: return "stopped: the user is logging off";
    case StopRequest::shut_down: return "stopped: the system is shutting down";
    }
    return "interrupted";
}

void request_stop(StopRequest request) {
    int none = 0;
    // Stores only over 0, so the first request stays: hang_up (2) is kept as 3, and a ctrl_c after
    // it finds 3 and changes nothing. The + 1 tells ctrl_c, whose value is 0, from no request.
    requested.compare_exchange_strong(none, static_cast<int>(request) + 1);
}

std::optional<StopRequest> stop_requested() {
    // One load serves both the test and the cast, so both see the same value.
    const int r = requested.load();
    if (r == 0) return std::nullopt;
    return static_cast<StopRequest>(r - 1);
}

void check_interrupt() {
    if (std::optional<StopRequest> r = stop_requested()) throw Interrupted(*r);
}

void forget_stop_request() { requested = 0; }

}  // namespace sfe
