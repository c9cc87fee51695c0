#include "zip/entry_name.hpp"

#include <vector>

namespace sfe {

std::string normalise_entry_name(const std::string& raw) {
    std::string name = raw.substr(0, raw.find('\0'));
    // A drive prefix such as "C:".
    auto has_drive = [](const std::string& s) {
        return s.size() >= 2 && s[1] == ':' &&
               ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
    };
    if (has_drive(name)) name.erase(0, 2);
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : name) {
        if (c == '/' || c == '\\') flush();
        else part += c;
    }
    flush();
    // Dropping what came before can bring a drive prefix to the front
    // ("c:c:x", "/C:/x", "a/../C:x"): it goes too.
    while (!parts.empty() && has_drive(parts.front())) {
        parts.front().erase(0, 2);
        if (parts.front().empty() || parts.front() == "." || parts.front() == "..")
            parts.erase(parts.begin());
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

}  // namespace sfe
