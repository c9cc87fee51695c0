// Ctrl+C (SIGINT; the console's Ctrl+C and Ctrl+Break events on Windows) ends
// the run at once: the handler only records it, and the work notices it
// between two blocks of a copy or at a prompt, raises Error(Interrupted), and
// the unwinding removes the temporary folder and the unfinished archive.
#pragma once

namespace sfe {

void install_interrupt_handler();

// Raises Error(Interrupted) once Ctrl+C was pressed.
void check_interrupt();

bool interrupt_requested();

// The exit status of an interrupted run.
inline constexpr int interrupted_status = 130;

}  // namespace sfe
