// What the file classes do the same way on every system.
#include "platform/file.hpp"

#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "platform/file_ops.hpp"

namespace sfe {

std::filesystem::path FileBelow::full_path() const {
    using std::filesystem::path;
    path::string_type text = folder->path().native();
    // The separator is added only where the folder lacks one: "/" with "a/b" gives "/a/b", not
    // "//a/b".
    if (!text.empty() && text.back() != path::preferred_separator) text += path::preferred_separator;
    // Converting one char at a time is right only because the relative name is ASCII.
    for (char c : relative) text += c == '/' ? path::preferred_separator : static_cast<path::value_type>(c);
    return path(std::move(text));
}

bool regular_file_at(const std::filesystem::path& path) {
    return platform::file_kind(path) == platform::FileKind::regular;
}

// Stores the name and opens nothing, so each caller can choose whether absence is an error.
InputFile::InputFile(std::filesystem::path path, FileBelow below)
    : path_(std::move(path)), below_(std::move(below)) {}

namespace {

Error not_regular(const std::filesystem::path& path) {
    return Error(ErrorKind::Io, "cannot read \"" + path_text(path) +
                                    "\": not a regular file (a folder, a pipe or a device)");
}

}  // namespace

InputFile::InputFile(const std::filesystem::path& path) : InputFile(path, FileBelow{}) { open_or_raise(); }

InputFile::InputFile(FileBelow below) : InputFile({}, std::move(below)) { open_or_raise(); }

InputFile::InputFile(platform::NativeFile handle, std::filesystem::path path) : path_(std::move(path)) {
    handle_ = handle;
    // This constructor does not delegate, so no destructor runs when it throws: the handle it took
    // over has to be closed here.
    try {
        examine();
        if (!regular_) throw not_regular(path_);
    } catch (...) {
        close();
        throw;
    }
}

void InputFile::open_or_raise() {
    // Called from a constructor: no destructor closes what was opened when
    // this raises.
    try {
        open(false);
        // path() is used because path_ is empty for a file below a folder.
        if (!regular_) throw not_regular(path());
    } catch (...) {
        close();
        throw;
    }
}

std::unique_ptr<InputFile> InputFile::open_regular(const std::filesystem::path& path) {
    // The constructor is private, which rules out make_unique. The pointer owns the object before
    // open() runs, so a failure there still destroys it.
    std::unique_ptr<InputFile> file(new InputFile(path, FileBelow{}));
    // When nothing is there or it is no regular file, the caller gets null and `file` closes
    // whatever was opened as it goes out of scope.
    return file->open(true) && file->regular_ ? std::move(file) : nullptr;
}

std::unique_ptr<InputFile> InputFile::open_regular(FileBelow below) {
    std::unique_ptr<InputFile> file(new InputFile({}, std::move(below)));
    return file->open(true) && file->regular_ ? std::move(file) : nullptr;
}

InputFile::~InputFile() { close(); }

std::filesystem::path InputFile::path() const { return below_.folder ? below_.full_path() : path_; }

void write_whole_file(const std::filesystem::path& path, const void* data, std::size_t n) {
    // OutputFile refuses a name that exists, so the old file has to go first.
    platform::remove_file(path);
    OutputFile file(path);
    file.write(data, n);
    // Closing explicitly lets a failure reach the caller, which a destructor could not do.
    file.close();
}

}  // namespace sfe
