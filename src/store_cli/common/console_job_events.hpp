// The command line's side of a job's events: the lines savefile-store has
// always written. Warnings, notes and failures on standard error with the
// program's name (--quiet silences all but the failures), each file done
// and each result line on standard output, and the progress line on
// standard error where that is a console.
#pragma once

#include "console.hpp"
#include "core/job_events.hpp"
#include "store_cli/common/error_progress.hpp"
#include "store_cli/common/messages.hpp"
#include "errors.hpp"

namespace sfe {

class ConsoleJobEvents : public JobEvents {
public:
    ConsoleJobEvents(Console& console, bool quiet)
        : console_(console), messages_(console, quiet), progress_(console), line_(progress_.line()) {}

    void warning(std::string_view text) override { messages_.warning(text); }
    void note(std::string_view text) override { messages_.note(text); }
    void failure(std::string_view text) override { messages_.error(text); }
    void file_done(const std::filesystem::path& path) override { console_.print(display_path(path)); }
    void result_line(std::string_view line) override { console_.print(line); }
    ArchiveProgress* archive_progress() override { return line_; }

private:
    Console& console_;
    Messages messages_;
    ErrorProgress progress_;
    ArchiveProgress* line_;  // asked once: whether standard error is a console
};

}  // namespace sfe
