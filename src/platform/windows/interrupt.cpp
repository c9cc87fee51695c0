#ifdef _WIN32

#include "platform/interrupt.hpp"

#include <windows.h>

namespace sfe {

namespace {

// Set by the console's handler, which Windows runs on a thread of its own.
HANDLE signalled = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    request_interrupt();
    if (signalled) SetEvent(signalled);
    // The main thread cleans up and ends the process, which ends this thread
    // too. Should it be stuck, let Windows end the process after a while.
    Sleep(10000);
    return FALSE;
}

}  // namespace

void install_interrupt_handler() {
    signalled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

// Ctrl+C ends the pending read of a line at once, while the handler's thread
// may not have run yet.
void settle_interrupt() {
    if (signalled && !interrupt_requested()) WaitForSingleObject(signalled, 250);
}

}  // namespace sfe

#endif
