// Which system the program runs on, for the few choices outside this folder
// that depend on it. Everything that calls the system lives in this folder:
// an interface here, its implementations in posix/ and windows/.
#pragma once

namespace sfe::platform {

#ifdef _WIN32
inline constexpr bool windows = true;
// How a path of several components is shown to the user.
inline constexpr char path_separator = '\\';
#else
inline constexpr bool windows = false;
inline constexpr char path_separator = '/';
#endif

}  // namespace sfe::platform
