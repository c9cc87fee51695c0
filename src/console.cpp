#include "console.hpp"

#include "errors.hpp"

#include <istream>
#include <ostream>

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
    std::string line;
    if (!std::getline(in_, line))
        throw Error(ErrorKind::InputEnded, "standard input ended while waiting for Enter");
}

}  // namespace sfe
