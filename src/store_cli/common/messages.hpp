// savefile-store's messages on standard error: each line starts with the
// program's name and says whether it is an error or a warning, so that a
// log of a scheduled task reads plainly. --quiet silences the warnings and
// notes, never the errors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sfe {

class Console;
struct RunFailure;

inline constexpr std::string_view message_prefix = "savefile-store: ";

// "Hades, user 26: why": a game or user that failed.
std::string failure_text(const RunFailure& failure);
// The --game and --user values that matched nothing in a run that read
// `source`, a warning each.
std::vector<std::string> unmatched_warnings(const std::vector<std::string>& games,
                                            const std::vector<std::string>& users, std::string_view source);

class Messages {
public:
    Messages(Console& console, bool quiet) : console_(console), quiet_(quiet) {}

    void error(std::string_view what);
    // An error and the lines that belong to it (the folders looked in, the
    // accounts found), each on a line of its own under it, indented. The
    // program's own layout is made of lines: no message holds a line break,
    // so that a console that shows control characters visibly shows none.
    void error(std::string_view what, const std::vector<std::string>& details);
    void warning(std::string_view what);
    // Information that needs no action ("unchanged since ..."); --quiet
    // silences it too.
    void note(std::string_view what);

    // A game or user that failed, as "Hades, user 26: why".
    void failure(const RunFailure& failure);
    // The --game and --user values that matched nothing in a run that read
    // `source`.
    void unmatched(const std::vector<std::string>& games, const std::vector<std::string>& users,
                   std::string_view source);

private:
    Console& console_;
    bool quiet_;
};

}  // namespace sfe
