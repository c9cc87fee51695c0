// savefile-store's progress line. Its standard output is data (archive
// paths, JSON), so how far a long archive has got is drawn on standard
// error, where a user watches it, and only when that is a console: never
// into a file or a pipe.
#pragma once

#include "console.hpp"
#include "progress_line.hpp"
#include "save_archive.hpp"

namespace sfe {

class ErrorProgress {
public:
    explicit ErrorProgress(Console& console)
        : line_([&console](std::string_view text) { console.draw_error(text); }, std::chrono::steady_clock::now,
                [&console] { return console.error_width(); }),
          console_(console) {}
    ErrorProgress(const ErrorProgress&) = delete;
    ErrorProgress& operator=(const ErrorProgress&) = delete;

    // Has the archives written with `options` report to the line, unless
    // something else already watches them.
    void watch(ArchiveOptions& options) {
        if (console_.error_is_console() && !options.progress) options.progress = &line_;
    }

    // The line, where standard error is a console; nothing elsewhere.
    ArchiveProgress* line() { return console_.error_is_console() ? &line_ : nullptr; }

private:
    ProgressLine line_;
    Console& console_;
};

}  // namespace sfe
