/*
 * Parses key-values text into a tree of VdfNode by recursive descent and looks entries up in it.
 * read_vdf_file bounds the size and hands the text to parse_vdf, which runs a VdfParser over it.
 * There read_block pulls tokens from next, calling itself for each nested block. All of them share
 * one position and one line counter that only move forward, and any fault leaves through fail as
 * an exception, so no partial tree is returned.
 */
#include "steam/vdf.hpp"

#include "errors.hpp"
#include "platform/file.hpp"

#include <memory>

namespace sfe::steam {

namespace {

// Folds only A to Z, whatever the locale: "Path" matches "path", while bytes outside ASCII must be
// identical.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A control character other than white space: never in a bare word, and a
// NUL nowhere (Valve's reader would stop there; a binary file has them).
bool is_control(char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass as below 0x20
    // without this cast.
    unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x20 || u == 0x7F) && !is_space(c);
}

// Keeps a view of the text and a reference to the path, so both must outlive the parser. One
// parser serves one parse, as the position is never set back.
class VdfParser {
public:
    VdfParser(std::string_view text, const std::filesystem::path& source) : text_(text), source_(source) {
        // A byte-order mark some editors put first.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    VdfNode parse() {
        VdfNode root;
        root.block = true;
        // Depth 0 marks the root, which ends with the text and not with a brace; its opening line
        // of 0 is therefore never reported.
        read_block(root, 0, 0);
        return root;
    }

private:
    enum class Token { end, open, close, word };

    [[noreturn]] void fail(std::size_t line, const std::string& what) const {
        throw Error(ErrorKind::Format,
                    "\"" + path_text(source_) + "\" line " + std::to_string(line) + ": " + what);
    }

    // Skips white space and comments; the next character, or nothing at the end.
    bool skip_space() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (is_space(c)) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                // Stops at the newline without taking it, so that the outer loop counts the line.
                while (pos_ < text_.size() && text_[pos_] != '\n') {
                    if (text_[pos_] == '\0') fail(line_, "a NUL byte in a comment");
                    ++pos_;
                }
            } else {
                return true;
            }
        }
        return false;
    }

    // The next token; a word's text goes into `word`.
    Token next(std::string& word) {
        if (!skip_space()) return Token::end;
        char c = text_[pos_];
        if (c == '{') {
            ++pos_;
            return Token::open;
        }
        if (c == '}') {
            ++pos_;
            return Token::close;
        }
        // read_block has moved the previous word out of this string, which leaves its content
        // unspecified until it is cleared.
        word.clear();
        if (c == '"') {
            read_quoted(word);
            return Token::word;
        }
        // Only a bracket that starts a token is refused; inside a bare word, as in a[1], it is an
        // ordinary character.
        if (c == '[') fail(line_, "a condition in brackets, which this reader does not take");
        // The first character is already known to be no space, quote or brace, so the loop takes
        // at least one character or fails, and a bare word is never empty. Two slashes inside a
        // word do not start a comment: a//b is one word.
        while (pos_ < text_.size()) {
            c = text_[pos_];
            if (is_space(c) || c == '"' || c == '{' || c == '}') break;
            if (is_control(c)) fail(line_, "a control character outside quotes");
            word += c;
            ++pos_;
        }
        return Token::word;
    }

    void read_quoted(std::string& word) {
        // An unclosed quote runs to the end of the text, so the error names the line where it
        // opened, not the last one.
        std::size_t start_line = line_;
        ++pos_;  // the opening quote
        while (true) {
            if (pos_ >= text_.size()) fail(start_line, "a quoted text that is never closed");
            char c = text_[pos_++];
            if (c == '"') return;
            if (c == '\0') fail(line_, "a NUL byte in a quoted text");
            if (c == '\n') ++line_;
            if (c != '\\') {
                word += c;
                continue;
            }
            if (pos_ >= text_.size()) fail(start_line, "a quoted text that is never closed");
            char e = text_[pos_++];
            // "C:\\Games" gives C:\Games, while a single backslash there fails at \G.
            switch (e) {
            case '"': word += '"'; break;
            case '\\': word += '\\'; break;
            case 'n': word += '\n'; break;
            case 't': word += '\t'; break;
            default: fail(line_, "an unknown escape sequence in a quoted text");
            }
        }
    }

    // Reads entries into `block` up to its closing brace (or, at depth 0,
    // the end of the text). `opened` is the line of the opening brace.
    void read_block(VdfNode& block, std::size_t depth, std::size_t opened) {
        std::string word;
        while (true) {
            Token t = next(word);
            if (t == Token::end) {
                if (depth > 0) fail(opened, "a block that is never closed");
                return;
            }
            if (t == Token::close) {
                if (depth == 0) fail(line_, "a closing brace without its opening one");
                return;
            }
            if (t == Token::open) fail(line_, "a block where a key was expected");
            // Taken before the value is looked for, as skipping to the next token can move the
            // line counter on.
            std::size_t key_line = line_;
            VdfNode entry;
            entry.key = std::move(word);
            t = next(word);
            if (t == Token::end || t == Token::close) fail(key_line, "a key without a value");
            if (t == Token::open) {
                // Tested before the recursion, which bounds the call stack: with the limit at 32,
                // the 32nd nested block is read and the 33rd fails.
                if (depth + 1 > vdf_max_depth)
                    fail(line_, "blocks nested deeper than " + std::to_string(vdf_max_depth));
                entry.block = true;
                // The brace has just been taken, so the counter still stands at its line.
                read_block(entry, depth + 1, line_);
            } else {
                entry.text = std::move(word);
            }
            // A repeated key is kept as a further entry; the lookups settle on the first match.
            block.entries.push_back(std::move(entry));
        }
    }

    std::string_view text_;
    const std::filesystem::path& source_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
};

}  // namespace

// The pointer leads into `entries`, so it is valid only while this node lives and its entries are
// not changed.
const VdfNode* VdfNode::find(std::string_view wanted) const {
    for (const VdfNode& entry : entries)
        if (same_key(entry.key, wanted)) return &entry;
    return nullptr;
}

// Unlike find, passes over blocks: if a block "path" comes before a text "path", find returns the
// block and this returns the text. The view borrows the entry's string.
std::optional<std::string_view> VdfNode::text_of(std::string_view wanted) const {
    for (const VdfNode& entry : entries)
        if (!entry.block && same_key(entry.key, wanted)) return std::string_view(entry.text);
    return std::nullopt;
}

VdfNode parse_vdf(std::string_view text, const std::filesystem::path& source) {
    return VdfParser(text, source).parse();
}

std::optional<VdfNode> read_vdf_file(const std::filesystem::path& path) {
    std::unique_ptr<InputFile> file = InputFile::open_regular(path);
    if (!file) return std::nullopt;
    // Refuses an oversized file before any of it is read.
    if (file->size() > vdf_max_file_size)
        throw Error(ErrorKind::Format, "\"" + path_text(path) + "\": larger than " +
                                           std::to_string(vdf_max_file_size / 1024) +
                                           " KiB, more than Steam writes in such a file");
    // Read in pieces up to one byte past the limit: the file may have grown
    // since it was opened.
    std::string text;
    char piece[16384];
    while (std::size_t n = file->read(piece, sizeof piece)) {
        text.append(piece, n);
        // A text of exactly the limit passes. In full pieces, 128 times 16384 bytes make the
        // 2097152 allowed, and one more byte raises the error, so the text never exceeds the limit
        // by more than a piece.
        if (text.size() > vdf_max_file_size)
            throw Error(ErrorKind::Format, "\"" + path_text(path) + "\": grew past " +
                                               std::to_string(vdf_max_file_size / 1024) + " KiB while read");
    }
    return parse_vdf(text, path);
}

}  // namespace sfe::steam
