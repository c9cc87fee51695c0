// The console dialogue: lines to standard output, error reports to standard
// error, and prompts that wait for one line of standard input. The run and
// the readers talk to the user only through this interface, so that tests can
// feed the input and capture the output.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace sfe {

class Console {
public:
    virtual ~Console() = default;

    // Prints one line (a line end is added).
    virtual void print(std::string_view line) = 0;
    // Writes one error report line to standard error.
    virtual void report_error(std::string_view line) = 0;
    // Waits for one line of input; its content is ignored. Everything printed
    // before is on the console first. Raises InputEnded at the end of input.
    virtual void wait_for_line() = 0;

    // Prints the lines given, then waits for one line.
    void prompt(std::initializer_list<std::string_view> lines);

    // Whether standard output is a console window or a terminal that a user
    // watches, where a progress line may be drawn; never for a file or pipe.
    virtual bool is_console() const { return false; }
    // Text with no line end on that console; a carriage return goes back to
    // the start of the line.
    virtual void draw(std::string_view text) { (void)text; }
    // The console's width in columns, asked anew each time: the window may
    // have been resized.
    virtual std::size_t width() const { return 80; }
    // The same for standard error, where a command whose standard output is
    // data shows its progress.
    virtual bool error_is_console() const { return false; }
    virtual void draw_error(std::string_view text) { (void)text; }
    virtual std::size_t error_width() const { return 80; }
};

// The console over C++ streams: std::cout, std::cerr and std::cin for the
// program, string streams in tests.
class StreamConsole : public Console {
public:
    StreamConsole(std::istream& in, std::ostream& out, std::ostream& err)
        : in_(in), out_(out), err_(err) {}

    void print(std::string_view line) override;
    void report_error(std::string_view line) override;
    void wait_for_line() override;

private:
    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
};

// The program's console: standard input, output and error. Text is UTF-8;
// on Windows a console window gets it as wide characters, so that any name
// shows correctly whatever the console's code page, and a file or pipe gets
// UTF-8 bytes. A stream that is a terminal or a console window gets every
// line made safe for it (terminal_safe: a name from a store cannot act on
// it); a file or a pipe gets the exact text. A console window that refuses
// a line raises Error(Io) from print(); report_error() then writes the line
// as bytes, the one way left to say it, and a progress line that cannot be
// drawn is given up.
//
// With `checked_output`, every line reaches standard output as it is printed
// (a script reading a pipe sees each as it comes), and a line that cannot be
// written (a full disk, a closed pipe) raises Error(Io) rather than going
// missing unnoticed.
std::unique_ptr<Console> make_standard_console(bool checked_output = false);

}  // namespace sfe
