/*
 * Finds a process by name on POSIX systems by walking the numbered folders of /proc and comparing
 * the text of their comm file with the name, up to the first match.
 */
#ifndef _WIN32

#include "platform/processes.hpp"

#include <dirent.h>

#include <cstdio>
#include <string>

namespace sfe::platform {

bool process_running(std::string_view name) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(proc);
        if (!entry) break;
        std::string_view pid = entry->d_name;
        // Process folders are named by their number, so "4711" is looked at and "self" or
        // "meminfo" is passed over.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
        // A process that ends meanwhile takes its folder with it: nothing to read.
        std::string path = "/proc/" + std::string(pid) + "/comm";
        std::FILE* comm = std::fopen(path.c_str(), "re");
        if (!comm) continue;
        char buf[64];
        std::size_t n = std::fread(buf, 1, sizeof buf, comm);
        std::fclose(comm);
        std::string_view text(buf, n);
        // The kernel ends comm with a newline, which would spoil the exact comparison.
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        found = text == name;
    }
    ::closedir(proc);
    return found;
}

}  // namespace sfe::platform

#endif
