#ifdef _WIN32

#include "platform/interrupt.hpp"

#include "platform/windows/console_events.hpp"

#include <windows.h>

namespace sfe {

namespace {

// Manual-reset events, made before any handler can run: set when a stop
// request was recorded, and when the main thread has cleaned up after it.
struct StopEvents {
    HANDLE requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE handled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

StopEvents& events() {
    static StopEvents e;
    return e;
}

// Windows gives a handler about 5 s after the window is closed, at log-off
// and at shut-down: the cleanup must be done well within that.
constexpr DWORD closing_wait_ms = 3000;
// After Ctrl+C or Ctrl+Break the process goes on as long as the handler
// waits: the main thread ends it much sooner; a run stuck elsewhere is ended
// by the default handler once this one gives up.
constexpr DWORD interrupt_wait_ms = 10000;
// Once the cleanup is done, the main thread ends the process with the
// request's status within moments: the handler does not return first, as
// Windows would end the process with a status of its own.
constexpr DWORD exit_grace_ms = 1000;

BOOL WINAPI on_console_event(DWORD event) {
    std::optional<StopRequest> request = platform::stop_request_of(event);
    if (!request) return FALSE;
    const DWORD wait = platform::ends_process_on_return(*request) ? closing_wait_ms : interrupt_wait_ms;
    if (platform::handle_stop_event(event, wait)) Sleep(exit_grace_ms);
    // FALSE: the next handler, Windows' own, ends the process.
    return FALSE;
}

}  // namespace

namespace platform {

std::optional<StopRequest> stop_request_of(unsigned long event) {
    switch (event) {
    case CTRL_C_EVENT: return StopRequest::ctrl_c;
    case CTRL_BREAK_EVENT: return StopRequest::ctrl_break;
    case CTRL_CLOSE_EVENT: return StopRequest::window_closed;
    case CTRL_LOGOFF_EVENT: return StopRequest::log_off;
    case CTRL_SHUTDOWN_EVENT: return StopRequest::shut_down;
    }
    return std::nullopt;
}

bool ends_process_on_return(StopRequest request) {
    return request == StopRequest::window_closed || request == StopRequest::log_off ||
           request == StopRequest::shut_down;
}

bool handle_stop_event(unsigned long event, unsigned long wait_ms) {
    std::optional<StopRequest> request = stop_request_of(event);
    if (!request) return false;
    request_stop(*request);
    SetEvent(events().requested);
    return WaitForSingleObject(events().handled, wait_ms) == WAIT_OBJECT_0;
}

void forget_stop_events() {
    ResetEvent(events().requested);
    ResetEvent(events().handled);
    forget_stop_request();
}

}  // namespace platform

void install_interrupt_handler() {
    events();
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Ctrl+C ends the pending read of a line at once, while the handler's thread
// may not have run yet.
void settle_interrupt() {
    if (!stop_requested()) WaitForSingleObject(events().requested, 250);
}

void stop_handled() noexcept { SetEvent(events().handled); }

}  // namespace sfe

#endif
