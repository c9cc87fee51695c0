#include "console.hpp"

#include "errors.hpp"
#include "platform/console_output.hpp"
#include "platform/interrupt.hpp"
#include "terminal_text.hpp"

#include "platform/text_encoding.hpp"

#include <algorithm>
#include <cerrno>
#include <iostream>

namespace sfe {

void Console::prompt(std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) print(line);
    wait_for_line();
}

void StreamConsole::print(std::string_view line) {
    out_ << line << '\n';
}

void StreamConsole::report_error(std::string_view line) {
    out_.flush();
    err_ << line << '\n';
    err_.flush();
}

void StreamConsole::wait_for_line() {
    out_.flush();
    check_interrupt();
    std::string line;
    bool got = static_cast<bool>(std::getline(in_, line));
    // Ctrl+C during the wait makes the read fail; that is no end of input.
    // Where the system tells of Ctrl+C on another thread, the read may fail
    // before it does: give it a moment.
    if (!got) settle_interrupt();
    check_interrupt();
    if (!got) throw Error(ErrorKind::InputEnded, "standard input ended while waiting for Enter");
}

namespace {

// Whole lines go to a console window through the system (as UTF-16 on
// Windows), and to a file or a pipe as UTF-8 through the stream.
class StandardConsole : public StreamConsole {
public:
    explicit StandardConsole(bool checked_output)
        : StreamConsole(std::cin, std::cout, std::cerr), checked_(checked_output) {}

    void print(std::string_view line) override {
        if (!output_console_) {
            StreamConsole::print(line);
            if (checked_) check_output();
            return;
        }
        const std::string shown = terminal_safe(line);
        if (!platform::write_console_line(platform::StandardStream::output, shown)) StreamConsole::print(shown);
    }
    void report_error(std::string_view line) override {
        std::cout.flush();
        if (!error_console_) return StreamConsole::report_error(line);
        const std::string shown = terminal_safe(line);
        try {
            if (platform::write_console_line(platform::StandardStream::error, shown)) return;
        } catch (const Error&) {
            // Refused by the console window: as bytes below.
        }
        StreamConsole::report_error(shown);
    }
    bool is_console() const override { return output_console_; }
    void draw(std::string_view text) override {
        if (!drawing_) return;
        const std::string shown = safe_drawing(text);
        try {
            if (!platform::write_console_text(platform::StandardStream::output, shown)) std::cout << shown << std::flush;
        } catch (const Error&) {
            // No reason to fail an archive's writing: the line is given up.
            drawing_ = false;
        }
    }
    std::size_t width() const override {
        return platform::console_width(platform::StandardStream::output).value_or(80);
    }
    bool error_is_console() const override { return error_console_; }
    void draw_error(std::string_view text) override {
        if (!drawing_error_) return;
        const std::string shown = safe_drawing(text);
        try {
            if (!platform::write_console_text(platform::StandardStream::error, shown)) std::cerr << shown << std::flush;
        } catch (const Error&) {
            drawing_error_ = false;
        }
    }
    std::size_t error_width() const override {
        return platform::console_width(platform::StandardStream::error).value_or(80);
    }

private:
    void check_output() {
        errno = 0;
        std::cout.flush();
        if (!std::cout) {
            std::error_code ec(errno, std::generic_category());
            std::cout.clear();
            throw Error(ErrorKind::Io, "cannot write to standard output" +
                                           (ec.value() ? ": " + platform::system_message(ec) : std::string()));
        }
    }

    // The line's own carriage returns stay; everything between them is made
    // safe.
    static std::string safe_drawing(std::string_view text) {
        std::string shown;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('\r', start), text.size());
            shown += terminal_safe(text.substr(start, end - start));
            if (end < text.size()) shown += '\r';
            start = end + 1;
        }
        return shown;
    }

    bool checked_;
    bool output_console_ = platform::is_console(platform::StandardStream::output);
    bool error_console_ = platform::is_console(platform::StandardStream::error);
    bool drawing_ = output_console_;
    bool drawing_error_ = error_console_;
};

}  // namespace

std::unique_ptr<Console> make_standard_console(bool checked_output) {
    return std::make_unique<StandardConsole>(checked_output);
}

}  // namespace sfe
