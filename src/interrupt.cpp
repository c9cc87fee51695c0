#include "interrupt.hpp"

#include "errors.hpp"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace sfe {

namespace {

std::atomic<bool> requested{false};

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    requested = true;
    // The main thread cleans up and ends the process, which ends this thread
    // too. Should it be stuck, let Windows end the process after a while.
    Sleep(10000);
    return FALSE;
}
#else
void on_sigint(int) { requested = true; }
#endif

}  // namespace

void install_interrupt_handler() {
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a read waiting at a prompt returns, so the run notices.
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
#endif
}

bool interrupt_requested() { return requested; }

void check_interrupt() {
    if (requested) throw Error(ErrorKind::Interrupted, "interrupted by Ctrl+C");
}

}  // namespace sfe
