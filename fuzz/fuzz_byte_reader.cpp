// ByteReader and the field readers (read_guid, read_utf16_str, read_filetime) on any
// sequence of reads.
//
// Input: a count of reads (up to 64); two bytes per read (what to read in the
// low six bits and a length scale in the high two, then an argument); one
// byte that may ask for filler; then the data. The filler goes in the middle
// of the data, so long that the file reader's 64 KiB buffer ends a few bytes
// into the data's second half, and reads cross it.
//
// The same reads run on a reader over the bytes in memory and on one over a
// file holding them: both give the same values, failures and offsets. Each
// read is also checked against a model of the data: values decoded from the
// bytes at the offset, the offset advanced by exactly the field, stretches cut
// at the end of the data, and every failure a FormatError naming the offset
// of the field (the start of a text's length, or the ill-formed unit).
#include "fuzz_support.hpp"

#include "errors.hpp"
#include "binary/byte_reader.hpp"
#include "store/fields.hpp"
#include "store/utf16.hpp"
#include "platform/temp_dir.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using sfe::fuzz::shown;

namespace {

struct Outcome {
    bool ok = true;
    std::string value;  // the value read, as bytes or decimal text
    std::string error;  // the failure's message
    std::uint64_t offset = 0;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.ok == b.ok && a.value == b.value && a.error == b.error && a.offset == b.offset;
}

std::string describe(const Outcome& o) {
    return o.ok ? "value " + shown(o.value) + ", offset " + std::to_string(o.offset)
                : "failure \"" + o.error + "\", offset " + std::to_string(o.offset);
}

enum Op { U8, I32, U64, GuidOp, Exact, Skip, UpTo, Text, FixedText, FileTime, Fail, OpCount };

struct Read {
    Op op;
    std::uint8_t arg;
    std::uint8_t scale;  // for stretch lengths
};

const char* op_name(Op op) {
    static const char* names[] = {"u8", "i32le", "u64le", "guid", "exact", "skip", "up_to",
                                  "text", "fixed text", "filetime", "fail"};
    return names[op];
}

std::uint64_t stretch(const Read& r) {
    switch (r.scale) {
    case 0: return r.arg;
    case 1: return std::uint64_t(r.arg) << 8 | 0x5A;
    case 2: return std::uint64_t(r.arg) << 16 | 0x1234;
    default: return UINT64_MAX - r.arg;  // far past any data
    }
}

std::int32_t fixed_length(const Read& r) {
    return r.scale == 3 ? INT32_MIN + r.arg : std::int32_t(r.arg) - 8;
}

std::string bytes_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

Outcome run(sfe::ByteReader& in, const Read& r) {
    Outcome o;
    try {
        switch (r.op) {
        case U8: o.value = std::to_string(in.u8("a byte")); break;
        case I32: o.value = std::to_string(in.i32le("an int32")); break;
        case U64: o.value = std::to_string(in.u64le("a u64")); break;
        case GuidOp: {
            sfe::Guid g = sfe::read_guid(in, "a GUID");
            o.value.assign(g.bytes.begin(), g.bytes.end());
            break;
        }
        case Exact: {
            std::vector<std::uint8_t> b(r.arg);
            in.exact(b.data(), b.size(), "a block");
            o.value = bytes_text(b);
            break;
        }
        case Skip: in.skip(stretch(r)); break;
        case UpTo: o.value = bytes_text(in.up_to(stretch(r))); break;
        case Text: o.value = sfe::read_utf16_str(in, "a text"); break;
        case FixedText: o.value = sfe::read_utf16_str(in, "a fixed text", fixed_length(r)); break;
        case FileTime: {
            auto t = sfe::read_filetime(in, "a time");
            o.value = std::to_string((t - sfe::filetime_epoch).count());
            break;
        }
        case Fail: in.fail("a failure"); break;
        case OpCount: break;
        }
    } catch (const sfe::Error& e) {
        o.ok = false;
        o.error = e.what();
        FUZZ_CHECK(e.kind() == sfe::ErrorKind::Format, std::string(op_name(r.op)) + ": " + e.what());
    }
    o.offset = in.offset();
    return o;
}

std::uint64_t le(const std::vector<std::uint8_t>& d, std::uint64_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | d[at + i];
    return v;
}

std::string offset_text(std::uint64_t offset) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "at offset 0x%llx:", static_cast<unsigned long long>(offset));
    return buf;
}

// What a read must give at offset `at`.
Outcome model(const std::vector<std::uint8_t>& d, std::uint64_t at, const Read& r,
              std::optional<std::uint64_t>& fail_offset) {
    Outcome o;
    std::uint64_t rem = d.size() - at;
    auto fail = [&](std::uint64_t where, std::uint64_t offset_after) {
        o.ok = false;
        fail_offset = where;
        o.offset = offset_after;
        return o;
    };
    auto fixed = [&](std::uint64_t k) -> bool {
        if (k > rem) return false;
        o.offset = at + k;
        return true;
    };
    auto text = [&](std::uint64_t start, std::int32_t units) {  // units >= 0
        std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(units) * 2, d.size() - start);
        sfe::Utf16Result t = sfe::decode_utf16({d.data() + start, static_cast<std::size_t>(n)});
        if (t.bad) return fail(start + *t.bad, start + n);
        o.value = t.text;
        o.offset = start + n;
        return o;
    };
    switch (r.op) {
    case U8:
        if (!fixed(1)) return fail(at, at);
        o.value = std::to_string(d[at]);
        return o;
    case I32:
        if (!fixed(4)) return fail(at, at);
        o.value = std::to_string(std::int32_t(std::uint32_t(le(d, at, 4))));
        return o;
    case U64:
    case FileTime:
        if (!fixed(8)) return fail(at, at);
        o.value = std::to_string(r.op == U64 ? le(d, at, 8) : le(d, at, 8) / 10'000'000);
        return o;
    case GuidOp:
    case Exact: {
        std::uint64_t k = r.op == GuidOp ? 16 : r.arg;
        if (!fixed(k)) return fail(at, at);
        o.value.assign(d.begin() + at, d.begin() + at + k);
        return o;
    }
    case Skip:
    case UpTo: {
        std::uint64_t k = std::min(stretch(r), rem);
        o.offset = at + k;
        if (r.op == UpTo) o.value.assign(d.begin() + at, d.begin() + at + k);
        return o;
    }
    case Text: {
        if (rem < 4) return fail(at, at);
        std::int32_t units = std::int32_t(std::uint32_t(le(d, at, 4)));
        if (units < 0) return fail(at, at + 4);
        return text(at + 4, units);
    }
    case FixedText: {
        std::int32_t units = fixed_length(r);
        if (units < 0) return fail(at, at);
        return text(at, units);
    }
    case Fail:
    case OpCount: break;
    }
    return fail(at, at);
}

struct Files {
    sfe::TempDir dir;
    fs::path data = dir.path() / "data.bin";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    static Files files;
    sfe::fuzz::InputSplitter in(input, size);
    std::vector<Read> reads;
    for (std::size_t i = 0, n = in.byte() % 65; i < n; ++i) {
        std::uint8_t op = in.byte();
        reads.push_back({Op((op & 0x3F) % OpCount), in.byte(), std::uint8_t(op >> 6)});
    }
    std::uint8_t filler = in.byte();
    auto rest = in.rest();
    std::vector<std::uint8_t> data(rest.begin(), rest.end());
    if ((filler & 0xE0) == 0xE0) {
        // The data's first byte repeated, so often that the buffer's end
        // falls (filler & 0x1F) bytes into the second half of the data.
        std::size_t half = data.size() / 2;
        std::size_t n = 64 * 1024 - half - (filler & 0x1F);
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(half), n, data.empty() ? 0 : data[0]);
    }
    {
        std::ofstream out(files.data, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        FUZZ_CHECK(out.good(), "cannot write " + files.data.string());
    }

    sfe::ByteReader memory(std::span<const std::uint8_t>(data), files.data);
    sfe::ByteReader file(files.data);
    FUZZ_CHECK(memory.size() == data.size() && file.size() == data.size(),
               "sizes " + std::to_string(memory.size()) + " and " + std::to_string(file.size()));
    // Reads go on after a failure, as far as the fourth (each throw is dear
    // under AddressSanitizer).
    for (std::size_t i = 0, failures = 0; i < reads.size() && failures < 4; ++i) {
        const Read& r = reads[i];
        std::uint64_t at = memory.offset();
        Outcome a = run(memory, r);
        Outcome b = run(file, r);
        auto where = [&] {  // for failure messages
            return "read " + std::to_string(i) + " (" + op_name(r.op) + " " + std::to_string(r.arg) +
                   "/" + std::to_string(r.scale) + ") at " + std::to_string(at) + " of " +
                   std::to_string(data.size()) + ": ";
        };
        FUZZ_CHECK(a == b, where() + "in memory " + describe(a) + ", from the file " + describe(b));
        std::optional<std::uint64_t> fail_offset;
        Outcome m = model(data, at, r, fail_offset);
        FUZZ_CHECK(a.ok == m.ok && a.offset == m.offset && (!a.ok || a.value == m.value),
                   where() + describe(a) + ", expected " + describe(m));
        if (!a.ok) {
            ++failures;
            FUZZ_CHECK(a.error.find(offset_text(*fail_offset)) != std::string::npos,
                       where() + "\"" + a.error + "\" should name offset " + std::to_string(*fail_offset));
        }
        FUZZ_CHECK(a.offset <= data.size(), where() + describe(a));
    }
    return 0;
}
