// One line under the listing that tells how far an archive has got, for a
// user watching a console window while gigabytes are written: nothing for
// the first second, then the bytes written of the total, the percentage and
// the entry being written, redrawn in place at most four times a second, and
// erased before the archive is announced, so that the window then shows the
// dialogue alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sfe {

// Told how far the writing of an archive has got.
class ArchiveProgress {
public:
    virtual ~ArchiveProgress() = default;
    // Before the first entry: the bytes of all the entries' data.
    virtual void start(std::uint64_t total) = 0;
    // The bytes of data written so far, and the entry being written.
    virtual void update(std::uint64_t done, std::string_view entry) = 0;
    // The archive is closed, or failed: nothing of the line may stay.
    virtual void finish() = 0;
};

class ProgressLine : public ArchiveProgress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The console's width in columns, asked again at every redraw, so that
    // a window made narrower or wider gets a line that fits it.
    using Width = std::function<std::size_t()>;
    // `draw` puts text on the console with no line end; a carriage return
    // goes back to the start of the line.
    explicit ProgressLine(std::function<void(std::string_view)> draw, Clock clock = std::chrono::steady_clock::now,
                          Width width = [] { return std::size_t(80); });

    void start(std::uint64_t total) override;
    void update(std::uint64_t done, std::string_view entry) override;
    void finish() override;

    // "  Writing 1.2 GB of 3.4 GB (35 %): Saves/Autosave.sfs", at most
    // `width` columns: the entry's name is shown made safe for a terminal
    // and cut to fit, a wide character counting as two columns.
    static std::string text(std::uint64_t done, std::uint64_t total, std::string_view entry, std::size_t width = 79);

private:
    // The columns a line may take: one less than the console's, since a
    // character in the last column makes some consoles wrap.
    std::size_t room() const;

    std::function<void(std::string_view)> draw_;
    Clock clock_;
    Width width_;
    std::chrono::steady_clock::time_point started_, drawn_;
    std::uint64_t total_ = 0;
    std::size_t shown_ = 0;  // columns on the line now
    bool active_ = false;
};

}  // namespace sfe
