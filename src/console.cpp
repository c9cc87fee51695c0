#include "console.hpp"

#include "errors.hpp"
#include "platform/console_output.hpp"
#include "platform/interrupt.hpp"

#include "platform/text_encoding.hpp"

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
        if (platform::write_console_line(platform::StandardStream::output, line)) return;
        StreamConsole::print(line);
        if (checked_) check_output();
    }
    void report_error(std::string_view line) override {
        std::cout.flush();
        if (!platform::write_console_line(platform::StandardStream::error, line)) StreamConsole::report_error(line);
    }
    bool is_console() const override { return console_; }
    void draw(std::string_view text) override {
        if (!console_) return;
        if (!platform::write_console_text(platform::StandardStream::output, text)) std::cout << text << std::flush;
    }
    bool error_is_console() const override { return error_console_; }
    void draw_error(std::string_view text) override {
        if (!error_console_) return;
        if (!platform::write_console_text(platform::StandardStream::error, text)) std::cerr << text << std::flush;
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

    bool checked_;
    bool console_ = platform::is_console(platform::StandardStream::output);
    bool error_console_ = platform::is_console(platform::StandardStream::error);
};

}  // namespace

std::unique_ptr<Console> make_standard_console(bool checked_output) {
    return std::make_unique<StandardConsole>(checked_output);
}

}  // namespace sfe
