// A save's pieces as the source of one archive entry: each piece read from
// its file in turn and followed by its filler, the files opened one at a
// time as the copy reaches them.
#pragma once

#include "platform/file.hpp"
#include "layouts/save_pieces.hpp"
#include "zip/entry_source.hpp"

#include <memory>

namespace sfe {

class PiecesSource : public EntrySource {
public:
    // The pieces must outlive the source.
    explicit PiecesSource(const SavePieces& pieces);
    std::uint64_t size() override { return size_; }
    // Raises IoError when a piece cannot be opened or read, or when its size
    // is no longer the one it had when it was checked.
    std::size_t read(std::uint8_t* buf, std::size_t n) override;

private:
    void open_piece();
    // Reads the current piece's data into buf; returns how many bytes.
    std::size_t read_data(std::uint8_t* buf, std::size_t n);
    [[noreturn]] void changed_size(const std::string& how) const;

    const SavePieces& pieces_;
    std::uint64_t size_;
    std::size_t index_ = 0;              // the current piece
    std::unique_ptr<InputFile> file_;    // its file, once opened
    std::uint64_t data_left_ = 0;        // its bytes still to read
    bool end_seen_ = false;              // its file read to the end
    std::size_t filler_done_ = 0;        // its filler bytes given
};

}  // namespace sfe
