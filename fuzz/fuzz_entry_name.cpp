// normalise_entry_name on any name. The stored name never leads outside the
// folder it is extracted into: no leading separator, no drive prefix, no
// backslash, no NUL, and no component that is empty, "." or "..". Normalising
// a stored name again leaves it as it is, and a name with nothing to change
// is stored unchanged.
#include "fuzz_support.hpp"

#include "zip/entry_name.hpp"

#include <string>
#include <string_view>

using sfe::fuzz::shown;

namespace {

bool has_drive_prefix(std::string_view s) {
    return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Whether normalising can leave the name as it is: one plain component.
bool is_plain(std::string_view s) {
    return !s.empty() && s != "." && s != ".." && !has_drive_prefix(s) &&
           s.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string raw(reinterpret_cast<const char*>(data), size);
    std::string out = sfe::normalise_entry_name(raw);
    auto where = [&] { return shown(raw) + " stored as " + shown(out); };  // for failure messages

    FUZZ_CHECK(out.find('\0') == std::string::npos, where());
    FUZZ_CHECK(out.find('\\') == std::string::npos, where());
    FUZZ_CHECK(!has_drive_prefix(out), where());
    FUZZ_CHECK(out.size() <= raw.size(), where());
    if (!out.empty()) {
        std::size_t start = 0;
        while (true) {
            std::size_t slash = out.find('/', start);
            std::string_view part = std::string_view(out).substr(
                start, slash == std::string::npos ? std::string::npos : slash - start);
            FUZZ_CHECK(!part.empty() && part != "." && part != "..",
                       where() + ": component " + shown(part));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    std::string again = sfe::normalise_entry_name(out);
    FUZZ_CHECK(again == out, where() + ", then as " + shown(again));
    if (is_plain(raw)) FUZZ_CHECK(out == raw, where());
    return 0;
}
