#ifndef _WIN32

#include "platform/interrupt.hpp"

#include <csignal>

#include <signal.h>

namespace sfe {

namespace {
void on_sigint(int) { request_interrupt(); }
}  // namespace

void install_interrupt_handler() {
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a read waiting at a prompt returns, so the run notices.
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
}

// The signal handler runs on the thread whose read it interrupts, before the
// read returns: nothing to wait for.
void settle_interrupt() {}

}  // namespace sfe

#endif
