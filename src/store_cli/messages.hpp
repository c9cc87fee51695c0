// savefile-store's messages on standard error: each line starts with the
// program's name and says whether it is an error or a warning, so that a
// log of a scheduled task reads plainly. --quiet silences the warnings and
// notes, never the errors.
#pragma once

#include <string>
#include <string_view>

namespace sfe {

class Console;

inline constexpr std::string_view message_prefix = "savefile-store: ";

class Messages {
public:
    Messages(Console& console, bool quiet) : console_(console), quiet_(quiet) {}

    void error(std::string_view what);
    void warning(std::string_view what);
    // Information that needs no action ("unchanged since ..."); --quiet
    // silences it too.
    void note(std::string_view what);

private:
    Console& console_;
    bool quiet_;
};

}  // namespace sfe
