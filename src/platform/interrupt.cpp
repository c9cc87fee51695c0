#include "platform/interrupt.hpp"

#include <atomic>

namespace sfe {

namespace {
std::atomic<bool> requested{false};
}  // namespace

void request_interrupt() { requested = true; }

void clear_interrupt() { requested = false; }

bool interrupt_requested() { return requested; }

void check_interrupt() {
    if (requested) throw Interrupted();
}

}  // namespace sfe
