/*
 * Joins an entry's name components into text and splits container names into such components; the
 * two name functions share one join and differ only in the separator.
 */
#include "layouts/save_entry.hpp"

#include "platform/system.hpp"

namespace sfe {

namespace {
std::string join(const std::vector<std::string>& parts, char sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}
}  // namespace

std::string SaveEntry::display_name() const {
    return join(name, platform::path_separator);
}

std::string SaveEntry::joined_name() const { return join(name, '/'); }

std::vector<std::string> container_path(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
    };
    for (char c : name) {
        if (c == '/' || c == '\\') flush();
        else part += c;
    }
    // The last component has no separator after it, so it is flushed here: "a\.//b" gives "a" and
    // "b", and an empty name gives no components.
    flush();
    return parts;
}

}  // namespace sfe
