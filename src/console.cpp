#include "console.hpp"

#include "errors.hpp"
#include "platform/console_output.hpp"
#include "platform/interrupt.hpp"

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
    StandardConsole() : StreamConsole(std::cin, std::cout, std::cerr) {}

    void print(std::string_view line) override {
        if (!platform::write_console_line(platform::StandardStream::output, line)) StreamConsole::print(line);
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

private:
    bool console_ = platform::is_console(platform::StandardStream::output);
};

}  // namespace

std::unique_ptr<Console> make_standard_console() { return std::make_unique<StandardConsole>(); }

}  // namespace sfe
