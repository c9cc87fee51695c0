#ifndef _WIN32

#include "platform/interrupt.hpp"

#include <csignal>

#include <signal.h>

namespace sfe {

namespace {

void on_signal(int signal) {
    switch (signal) {
    case SIGTERM: request_stop(StopRequest::terminate); break;
    case SIGHUP: request_stop(StopRequest::hang_up); break;
    default: request_stop(StopRequest::ctrl_c); break;
    }
}

}  // namespace

void install_interrupt_handler() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a read waiting at a prompt returns, so the run notices.
    sa.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &sa, nullptr);
}

// The signal handler runs on the thread whose read it interrupts, before the
// read returns: nothing to wait for.
void settle_interrupt() {}

// The process ends when the run returns: no handler waits.
void stop_handled() noexcept {}

}  // namespace sfe

#endif
