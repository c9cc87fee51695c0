#include "progress_line.hpp"

#include "terminal_text.hpp"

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

}  // namespace

ProgressLine::ProgressLine(std::function<void(std::string_view)> draw, Clock clock, Width width)
    : draw_(std::move(draw)), clock_(std::move(clock)), width_(std::move(width)) {}

std::string ProgressLine::text(std::uint64_t done, std::uint64_t total, std::string_view entry, std::size_t width) {
    const unsigned percent = total == 0 ? 100 : static_cast<unsigned>(std::min<std::uint64_t>(done, total) * 100 / total);
    std::string line = "  Writing " + amount(done) + " of " + amount(total) + " (" + std::to_string(percent) + " %)";
    // A name from the store may hold anything: shown on a console, it is
    // made harmless first, and measured as shown.
    const std::string shown = terminal_safe(entry);
    if (!shown.empty() && display_width(line) + 5 < width) {
        line += ": ";
        const std::size_t room = width - display_width(line);
        if (display_width(shown) <= room) line += shown;
        else line += std::string(first_columns(shown, room - 3)) + "...";
    }
    if (display_width(line) > width) line = std::string(first_columns(line, width));
    return line;
}

std::size_t ProgressLine::room() const {
    const std::size_t columns = width_();
    return columns > 1 ? columns - 1 : 1;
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
    const std::size_t room = this->room();
    std::string line = text(done, total_, entry, room);
    const std::size_t length = display_width(line);
    // Blanks over what is left of a longer line before, never past the
    // window's edge: a window made narrower has cut or wrapped that line
    // already.
    const std::size_t cover = std::min(shown_, room);
    if (length < cover) line += std::string(cover - length, ' ');
    // Built by appending: GCC 12 warns (-Wrestrict, wrongly) where a string
    // literal is put before a std::string with operator+.
    std::string drawn = "\r";
    drawn += line;
    draw_(drawn);
    shown_ = std::max(length, cover);
    drawn_ = now;
}

void ProgressLine::finish() {
    if (active_ && shown_ > 0) {
        const std::size_t cover = std::min(shown_, room());
        // "\r", blanks over the line, "\r".
        std::string blank(cover + 2, ' ');
        blank.front() = '\r';
        blank.back() = '\r';
        draw_(blank);
    }
    shown_ = 0;
    active_ = false;
}

}  // namespace sfe
