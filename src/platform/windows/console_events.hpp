// The console's control events as stop requests. Windows runs the handler
// on a thread of its own; after the console window is closed, the user logs
// off or the system shuts down, it ends the process as soon as the handler
// returns (or about 5 s later), so the handler waits there until the main
// thread has removed its unfinished archive. Apart from interrupt.cpp so that
// tests can raise the events in-process.
#pragma once

#ifdef _WIN32

#include "platform/interrupt.hpp"

#include <optional>

namespace sfe::platform {

// The stop request an event is, or nothing for an event that is not one.
std::optional<StopRequest> stop_request_of(unsigned long event);

// Whether Windows ends the process once the handler of this request
// returns, whatever the handler says.
bool ends_process_on_return(StopRequest request);

// The handler's work: records the request and waits up to `wait_ms` for
// stop_handled(). Returns whether the main thread was done in time; false,
// doing nothing, for an event that is no stop request.
bool handle_stop_event(unsigned long event, unsigned long wait_ms);

// For tests: no request recorded, none handled.
void forget_stop_events();

}  // namespace sfe::platform

#endif
