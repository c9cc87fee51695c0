// A console with given input whose output is captured.
#pragma once

#include "console.hpp"

#include <sstream>
#include <string>

namespace sfe::test {

// Forwards every line to a StreamConsole over string streams, so the captured text is just what
// that class writes.
class TestConsole : public Console {
public:
    explicit TestConsole(std::string input = "") : in_(std::move(input)), console_(in_, out_, err_) {}

    void print(std::string_view line) override { console_.print(line); }
    void report_error(std::string_view line) override { console_.report_error(line); }
    void wait_for_line() override {
        ++waits_;
        console_.wait_for_line();
    }

    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }
    int waits() const { return waits_; }

private:
    std::istringstream in_;
    std::ostringstream out_, err_;
    // Must stay below the three streams: members are initialised in declaration order, and this
    // one is constructed from them.
    StreamConsole console_;
    int waits_ = 0;
};

}  // namespace sfe::test
