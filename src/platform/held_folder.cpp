// What a folder held open does the same way on every system.
#include "platform/held_folder.hpp"

#include "errors.hpp"
#include "platform/text_encoding.hpp"

#include <utility>

namespace sfe::platform {

// With `in_use` set, `ec` is not looked at: the fixed text takes the place of the system's
// message.
Error replace_failure(const std::filesystem::path& target, const std::error_code& ec, bool in_use) {
    return Error(ErrorKind::Io, "cannot replace \"" + display_path(target) +
                                    "\": " + (in_use ? std::string(file_in_use_text) : system_message(ec)));
}


const char* entry_kind_name(EntryKind kind) {
    switch (kind) {
    case EntryKind::absent: return "absent";
    case EntryKind::regular: return "regular";
    case EntryKind::folder: return "folder";
    case EntryKind::link: return "link";
    case EntryKind::other: return "other";
    }
    return "unknown";
}

bool EntryStatus::read_only() const {
    using std::filesystem::perms;
    // Unknown permissions count as writable. 0444 gives true and 0644 false; the bits of group and
    // others play no part.
    return permissions != perms::unknown && (permissions & perms::owner_write) == perms::none;
}

bool EntryStatus::unchanged_since(const EntryStatus& earlier) const {
    // Link count and permissions are left out: a new hard link or a changed mode alone is no
    // change here.
    return kind == earlier.kind && identity == earlier.identity && size == earlier.size &&
           modified == earlier.modified;
}

HeldFolder::~HeldFolder() { close(); }

// The source is left with closed_file, so that its destructor does not close the handle taken over
// here.
HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, closed_file)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    // Without this test, moving a folder onto itself would close its own handle. Otherwise close()
    // comes first, because the handle held so far is overwritten below.
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, closed_file);
    }
    return *this;
}

void HeldFolder::check_name(const std::filesystem::path& name) const {
    const std::filesystem::path::string_type& text = name.native();
    // A zero character is refused below as well, since a call that takes a C string would end the
    // name there.
    bool plain = !text.empty() && name != "." && name != "..";
    for (auto c : text) {
        if (c == '/' || c == 0) plain = false;
#ifdef _WIN32
        // A backslash separates folders; a colon names a stream of a file.
        if (c == '\\' || c == ':') plain = false;
#endif
    }
    if (!plain)
        throw Error(ErrorKind::Io, "\"" + path_text(name) + "\" is no name of a file in the folder \"" +
                                       path_text(path_) + "\"");
}

// `name` is not checked here; an absolute one would replace path_ altogether, as operator/ does.
std::filesystem::path HeldFolder::child_path(const std::filesystem::path& name) const { return path_ / name; }

}  // namespace sfe::platform
