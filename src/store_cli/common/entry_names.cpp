#include "store_cli/common/entry_names.hpp"

#include "layouts/save_entry.hpp"
#include "store_cli/common/name_characters.hpp"
#include "terminal_text.hpp"
#include "text.hpp"
#include "unicode_case.hpp"

namespace sfe {

namespace {

// "%" and the byte in upper-case hexadecimal.
void append_stand_in(std::string& out, std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char b : bytes) {
        // Plain char may be signed, and a negative one shifted right would index before the table.
        // As unsigned, the byte 0x3A gives 3 and 10, so "%3A".
        const auto u = static_cast<unsigned char>(b);
        out += '%';
        out += hex[u >> 4];
        out += hex[u & 0xF];
    }
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string join_entry_path(const std::vector<std::string>& components) {
    return joined(components, components.size());
}

std::string safe_entry_component(std::string_view component) {
    // Taken before the general loop: the step for a last dot would replace one dot only and turn
    // ".." into ".%2E".
    if (component == "." || component == "..") {
        std::string out;
        append_stand_in(out, component);
        return out;
    }
    std::string out;
    std::size_t pos = 0;
    while (pos < component.size()) {
        const std::size_t start = pos;
        const char32_t c = next_code_point(component, pos);
        const std::string_view bytes = component.substr(start, pos - start);
        // U+FFFD may stand for bytes that could not be decoded or may really be in the name;
        // comparing the bytes tells them apart, and a genuine one is kept.
        const bool malformed = c == 0xFFFD && bytes != "\uFFFD";
        if (malformed || unfit_in_name(c)) append_stand_in(out, bytes);
        else out.append(bytes);
    }
    // Windows drops a dot or space at the end of a name: the last one shown,
    // the name then ends in a hexadecimal digit.
    if (!out.empty() && (out.back() == '.' || out.back() == ' ')) {
        // Copied out first, because the view handed on must not point at a character just removed.
        // Only one character is replaced: "a. " becomes "a.%20", which no longer ends in a dot or
        // space.
        const char last = out.back();
        out.pop_back();
        append_stand_in(out, std::string_view(&last, 1));
    }
    // Without a dot, find gives npos and the whole name is the stem. Device names begin with an
    // ASCII letter, so the first byte is a whole character: "con.txt" becomes "%63on.txt".
    if (is_device_name(std::string_view(out).substr(0, out.find('.')))) {
        const std::string first = out.substr(0, 1);
        out.erase(0, 1);
        std::string shown;
        append_stand_in(shown, first);
        out.insert(0, shown);
    }
    return out;
}

std::vector<std::string> safe_entry_path(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The last component ends at size(), which puts start at size() + 1 and ends the loop.
    // "Dup//f/" gives Dup and f.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (end > start) parts.push_back(safe_entry_component(name.substr(start, end - start)));
        start = end + 1;
    }
    return parts;
}

// Works from the outermost folder inwards, since each path tested is built on the folder names
// already settled. Suffixes are written into `parts` itself, so the caller's components agree with
// the name returned.
std::string EntryNameSet::claim(std::vector<std::string>& parts) {
    // Names are held and looked up folded: one that differs from a taken one
    // only in case is the same file on Windows.
    auto is_file = [&](const std::string& p) { return files_.contains(fold_case(p)); };
    auto is_file_or_folder = [&](const std::string& p) {
        const std::string key = fold_case(p);
        return files_.contains(key) || folders_.contains(key);
    };
    // A name that meets one taken gets the first free suffix from ~2 on.
    auto free_name = [](const std::string& folder, std::string& part, auto&& taken) {
        // Each try starts from the component as it came, so f~2 is followed by f~3 and not by
        // f~2~3.
        const std::string stem = part;
        for (unsigned n = 2;; ++n) {
            part = stem + "~" + std::to_string(n);
            if (!taken((folder.empty() ? "" : folder + "/") + part)) return;
        }
    };
    std::string folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string path = (folder.empty() ? "" : folder + "/") + parts[i];
        // A folder where an earlier entry is a file; joining a folder that
        // is one already is what folders are for.
        if (is_file(path)) free_name(folder, parts[i], is_file);
        // Joined anew from the parts, as the component may just have got a suffix; the next level
        // has to be looked up under the new name.
        folder = joined(parts, i + 1);
    }
    std::string name = joined(parts, parts.size());
    // The last component must avoid folders too: after "a/b", an entry "a" becomes "a~2".
    if (is_file_or_folder(name)) {
        free_name(folder, parts.back(), is_file_or_folder);
        name = joined(parts, parts.size());
    }
    // Recorded only once every component is final. The full name goes in as a file and each
    // shorter prefix as a folder: "a/b/c" adds the folders "a" and "a/b".
    files_.insert(fold_case(name));
    for (std::size_t i = 1; i < parts.size(); ++i) folders_.insert(fold_case(joined(parts, i)));
    return name;
}

std::vector<RenamedEntry> give_entry_names(std::vector<SaveEntry>& entries,
                                           const std::function<void(const SaveEntry&)>& nameless) {
    std::vector<RenamedEntry> renamed;
    EntryNameSet names;
    std::vector<SaveEntry> kept;
    kept.reserve(entries.size());
    for (SaveEntry& e : entries) {
        std::vector<std::string> parts = safe_entry_path(e.joined_name());
        if (parts.empty()) {
            nameless(e);
            continue;
        }
        // Joined before claim, which may change the parts; the difference between the two names is
        // what shows that a suffix was given.
        const std::string safe = join_entry_path(parts);
        const std::string given = names.claim(parts);
        if (given != safe) renamed.push_back({safe, given});
        e.name = std::move(parts);
        kept.push_back(std::move(e));
    }
    entries = std::move(kept);
    return renamed;
}

std::string renamed_entry_text(const RenamedEntry& r) {
    return "the entry name \"" + terminal_safe(r.from) +
           "\" is taken by an earlier entry (a file or a folder of that name); this one is \"" + terminal_safe(r.to) +
           "\"";
}

}  // namespace sfe
