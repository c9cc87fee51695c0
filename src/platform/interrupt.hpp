// Ctrl+C (SIGINT; the console's Ctrl+C and Ctrl+Break events on Windows) ends
// the run at once: the handler only records it, and the work notices it
// between two blocks of a copy or at a prompt, raises Interrupted, and the
// unwinding removes the temporary folder and the unfinished archive.
#pragma once

namespace sfe {

// Ctrl+C. No failure of the program: it is no std::exception, so that no
// per-game scope catches it on the way; the run catches it once at the top.
class Interrupted {
public:
    const char* what() const noexcept { return "interrupted by Ctrl+C"; }
};

void install_interrupt_handler();

// Called when a read from standard input failed: where the system tells of
// Ctrl+C on another thread (Windows), waits briefly for it, so that the
// failure is put down to the right cause.
void settle_interrupt();

// Records Ctrl+C; the system's handler calls it.
void request_interrupt();

// Forgets a request: for tests that make one in-process.
void clear_interrupt();

// Raises Interrupted once Ctrl+C was pressed.
void check_interrupt();

bool interrupt_requested();

// The exit status of an interrupted run.
inline constexpr int interrupted_status = 130;

}  // namespace sfe
