#include "console.hpp"

#include "errors.hpp"
#include "interrupt.hpp"

#include <iostream>

#ifdef _WIN32
#include "text.hpp"

#include <windows.h>
#endif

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
    check_interrupt();
    if (!got) throw Error(ErrorKind::InputEnded, "standard input ended while waiting for Enter");
}

#ifdef _WIN32

namespace {

// Writes whole lines to a console window as UTF-16, or to a file or pipe as
// UTF-8 through the stream (whose text mode ends lines with CR LF).
class WindowsConsole : public StreamConsole {
public:
    WindowsConsole() : StreamConsole(std::cin, std::cout, std::cerr) {}

    void print(std::string_view line) override {
        if (!write_console(STD_OUTPUT_HANDLE, line)) StreamConsole::print(line);
    }
    void report_error(std::string_view line) override {
        std::cout.flush();
        if (!write_console(STD_ERROR_HANDLE, line)) StreamConsole::report_error(line);
    }

private:
    static bool write_console(DWORD which, std::string_view line) {
        HANDLE h = GetStdHandle(which);
        DWORD mode;
        if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
        std::wstring text = path_from_utf8(line).wstring() + L"\r\n";
        const wchar_t* p = text.data();
        DWORD left = DWORD(text.size());
        while (left > 0) {
            DWORD done = 0;
            if (!WriteConsoleW(h, p, left, &done, nullptr) || done == 0) return true;
            p += done;
            left -= done;
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<Console> make_standard_console() { return std::make_unique<WindowsConsole>(); }

#else

std::unique_ptr<Console> make_standard_console() {
    return std::make_unique<StreamConsole>(std::cin, std::cout, std::cerr);
}

#endif

}  // namespace sfe
