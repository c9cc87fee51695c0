#include "layouts/pieces_source.hpp"

#include "errors.hpp"

#include <algorithm>
#include <string>

namespace sfe {

PiecesSource::PiecesSource(const SavePieces& pieces) : pieces_(pieces), size_(pieces_size(pieces)) {}

void PiecesSource::changed_size(const std::string& how) const {
    const SavePiece& p = pieces_[index_];
    throw Error(ErrorKind::Io, "the save piece \"" + path_text(p.file.full_path()) +
                                   "\" changed size after it was listed: " + how);
}

void PiecesSource::open_piece() {
    const SavePiece& p = pieces_[index_];
    file_ = p.file.open();
    std::uint64_t now = file_->size();
    if (now != p.size)
        changed_size(std::to_string(p.size) + " bytes then, " + std::to_string(now) + " now");
    data_left_ = p.size;
    end_seen_ = false;
    filler_done_ = 0;
}

std::size_t PiecesSource::read_data(std::uint8_t* buf, std::size_t n) {
    // One byte more than the piece holds where there is room: a piece that
    // grew after it was opened shows there. The file's known size ends the
    // read without another call when it has not.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, data_left_ + 1));
    const std::size_t got = file_->read(buf, want);
    const SavePiece& p = pieces_[index_];
    if (got > data_left_)
        changed_size("it holds more than its " + std::to_string(p.size) + " bytes");
    if (got < want && got < data_left_)
        changed_size("it ended after " + std::to_string(p.size - data_left_ + got) + " of its " +
                     std::to_string(p.size) + " bytes");
    data_left_ -= got;
    end_seen_ = got < want;  // a short read at 0 bytes left: the end
    return got;
}

std::size_t PiecesSource::read(std::uint8_t* buf, std::size_t n) {
    std::size_t done = 0;
    while (done < n && index_ < pieces_.size()) {
        if (!file_) open_piece();
        if (!end_seen_) {
            done += read_data(buf + done, n - done);
            continue;
        }
        const std::span<const std::uint8_t> filler = pieces_[index_].filler;
        const std::size_t k = std::min(n - done, filler.size() - filler_done_);
        std::copy_n(filler.data() + filler_done_, k, buf + done);
        filler_done_ += k;
        done += k;
        if (filler_done_ == filler.size()) {
            file_.reset();
            ++index_;
        }
    }
    return done;
}

}  // namespace sfe
