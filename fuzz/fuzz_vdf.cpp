// parse_vdf on any bytes (Valve's key-values files, read from Steam's folder).
//
// - It returns a tree or raises a FormatError that names the file and a
//   line of the input; nothing else, never a crash.
// - The tree nests no deeper than the limit and has fewer entries than the
//   input has bytes (each entry takes at least two).
// - The tree written back (every key and text quoted, with the escapes) reads
//   as the same tree.
#include "fuzz_support.hpp"

#include "errors.hpp"
#include "steam/vdf.hpp"

#include <algorithm>
#include <string>
#include <string_view>

using sfe::fuzz::shown;
using sfe::steam::VdfNode;

namespace {

void quote(std::string& out, const std::string& s) {
    out += '"';
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    out += '"';
}

void write(std::string& out, const VdfNode& block) {
    for (const VdfNode& e : block.entries) {
        quote(out, e.key);
        out += ' ';
        if (e.block) {
            out += "{\n";
            write(out, e);
            out += "}\n";
        } else {
            quote(out, e.text);
            out += '\n';
        }
    }
}

bool same(const VdfNode& a, const VdfNode& b) {
    if (a.key != b.key || a.text != b.text || a.block != b.block || a.entries.size() != b.entries.size())
        return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        if (!same(a.entries[i], b.entries[i])) return false;
    return true;
}

// Entries below `node` (itself not counted), and how deep its blocks go.
std::size_t count(const VdfNode& node, std::size_t depth, std::size_t& deepest) {
    deepest = std::max(deepest, depth);
    std::size_t n = 0;
    for (const VdfNode& e : node.entries) n += 1 + count(e, depth + (e.block ? 1 : 0), deepest);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    VdfNode tree;
    try {
        tree = sfe::steam::parse_vdf(text, "in.vdf");
    } catch (const sfe::Error& e) {
        std::string message = e.what();
        FUZZ_CHECK(e.kind() == sfe::ErrorKind::Format, message);
        const std::string head = "\"in.vdf\" line ";
        FUZZ_CHECK(message.compare(0, head.size(), head) == 0, message);
        std::size_t line = std::stoul(message.substr(head.size()));
        std::size_t lines = 1 + std::size_t(std::count(text.begin(), text.end(), '\n'));
        FUZZ_CHECK(line >= 1 && line <= lines, message + " in " + shown(text));
        return 0;
    }
    std::size_t deepest = 0;
    std::size_t entries = count(tree, 0, deepest);
    FUZZ_CHECK(deepest <= sfe::steam::vdf_max_depth, shown(text));
    FUZZ_CHECK(entries * 2 <= size, shown(text));

    std::string again;
    write(again, tree);
    try {
        VdfNode reread = sfe::steam::parse_vdf(again, "again.vdf");
        FUZZ_CHECK(same(tree, reread), shown(text) + " written back as " + shown(again));
    } catch (const sfe::Error& e) {
        FUZZ_CHECK(false, shown(text) + " written back as " + shown(again) + ": " + e.what());
    }
    return 0;
}
