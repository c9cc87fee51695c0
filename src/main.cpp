/*
 * Hands the whole run to run_program, whose result becomes the exit code.
 */
#include "run.hpp"

#ifdef _WIN32
int wmain() { return sfe::run_program(); }
#else
int main() { return sfe::run_program(); }
#endif
