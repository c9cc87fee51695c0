#include "progress_line.hpp"

#include "text.hpp"

#include <cstdio>

namespace sfe {

namespace {

constexpr auto quiet_start = std::chrono::seconds(1);
constexpr auto redraw_every = std::chrono::milliseconds(250);

// Bytes in decimal units, as file managers show them: "512 B", "1.2 MB".
std::string amount(std::uint64_t bytes) {
    const char* units[] = {"B", "kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    char buf[32];
    if (unit == 0) std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    else std::snprintf(buf, sizeof buf, "%.1f %s", value, units[unit]);
    return buf;
}

// The number of characters (code points) of UTF-8 text.
std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n) next_code_point(s, pos);
    return n;
}

// The first `n` characters of UTF-8 text.
std::string_view first_characters(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n && pos < s.size(); ++i) next_code_point(s, pos);
    return s.substr(0, pos);
}

}  // namespace

ProgressLine::ProgressLine(std::function<void(std::string_view)> draw, Clock clock)
    : draw_(std::move(draw)), clock_(std::move(clock)) {}

std::string ProgressLine::text(std::uint64_t done, std::uint64_t total, std::string_view entry, std::size_t width) {
    const unsigned percent = total == 0 ? 100 : static_cast<unsigned>(std::min<std::uint64_t>(done, total) * 100 / total);
    std::string line = "  Writing " + amount(done) + " of " + amount(total) + " (" + std::to_string(percent) + " %)";
    if (!entry.empty() && characters(line) + 2 < width) {
        line += ": ";
        const std::size_t room = width - characters(line);
        if (characters(entry) <= room) line += entry;
        else line += std::string(first_characters(entry, room - 3)) + "...";
    }
    return line;
}

void ProgressLine::start(std::uint64_t total) {
    total_ = total;
    started_ = clock_();
    shown_ = 0;
    active_ = true;
}

void ProgressLine::update(std::uint64_t done, std::string_view entry) {
    if (!active_) return;
    const auto now = clock_();
    if (now - started_ < quiet_start) return;
    if (shown_ > 0 && now - drawn_ < redraw_every) return;
    std::string line = text(done, total_, entry);
    const std::size_t length = characters(line);
    // Blanks over what is left of a longer line before.
    if (length < shown_) line += std::string(shown_ - length, ' ');
    draw_("\r" + line);
    shown_ = std::max(shown_, length);
    drawn_ = now;
}

void ProgressLine::finish() {
    if (active_ && shown_ > 0) draw_("\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
    active_ = false;
}

}  // namespace sfe
