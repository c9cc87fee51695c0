// Writes the seed corpus of every fuzz target into OUT_DIR/<target>/: valid
// container indexes and file lists made with the test store writer (several
// containers, byte-order marks, empty texts, two-GUID file records, missing
// lists, overstated counts, file lists that the index does not select, some
// damaged), read sequences over them, hand-picked texts, ids, piece names
// and entry names, and archives made by the ZIP writer (ZIP64 forced by
// small limits) and the test archive builder.
//
// Usage: make-fuzz-corpus OUT_DIR
#include "support/memory_sink.hpp"
#include "support/store_builder.hpp"
#include "support/zip_builder.hpp"
#include "zip/zip_writer.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace sfe::test;

namespace {

// Set once by main before the first seed is written; both seed overloads depend on it.
fs::path out_dir;
// Goes up only after a write that succeeded, so the total main prints leaves out a seed that
// threw.
int written = 0;

// The name must be usable in a file name and differ from the others of its target: an existing
// file is truncated, so a repeated name would replace the earlier seed and still be counted.
void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::path dir = out_dir / target;
    fs::create_directories(dir);
    std::ofstream out(dir / ("seed-" + name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open ends here too, since the stream keeps its error state through write. The
    // exception ends the whole run through main.
    if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
    ++written;
}

// The length comes from the string and not from a closing zero, so texts with zero bytes inside
// arrive whole.
void seed(const std::string& target, const std::string& name, const std::string& text) {
    seed(target, name, Bytes(text.begin(), text.end()));
}

// ---- containers: [length][containers.index] then [length][file list] for
// each container that has one, in index order (those without come last).

Bytes container_input(auto& user) {
    Bytes out;
    Bytes index = index_bytes(user);
    put_i32(out, std::int32_t(index.size()));
    out.insert(out.end(), index.begin(), index.end());
    for (auto& c : user.containers) {
        // Stops at the first container without a list instead of passing over it: a list behind it
        // would otherwise move up one place and be paired with the wrong container. A test that
        // adds containers without lists must therefore add them last.
        if (!c.has_file_list) break;
        Bytes list = file_list_bytes(c);
        put_i32(out, std::int32_t(list.size()));
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

// The same with file lists that the index does not select after the
// records' own: older lists, in the folders of the records or, without
// records, in a folder that none names.
Bytes with_other_lists(auto& user, std::vector<Bytes> others) {
    // Nothing separates the added lists from the records' own. They have the same length prefix,
    // so only the number of lists that belong to records tells where the others begin.
    Bytes out = container_input(user);
    for (const Bytes& list : others) {
        put_i32(out, std::int32_t(list.size()));
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

// A new user to describe, with the package identity "Publisher.Game_...!Game".
// Only the store writer's byte builders are used: nothing is written.
auto& new_user() {
    // Static because the returned reference points into it and must outlive the call. Each caller
    // finishes with its user before it asks for the next.
    static StoreWriter descriptions("unused");
    return descriptions.package("Publisher.Game_8wekyb3d8bbwe").user("0009000000A1B2C3_00000000000000000000000069F80140");
}

// A GUID whose last byte is odd (the fuzz target then writes its data file)
// or even.
sfe::Guid data_guid(int n, bool exists) {
    char text[40];
    // The fixed part has 20 hex digits, n takes 10 and the last byte 2, so 32 and the closing zero
    // fit in 40. For n = 201 with a data file the text ends in 00000000C901. Distinct n keep GUIDs
    // distinct.
    std::snprintf(text, sizeof text, "4D5A1E0DCAFE424E8000%010X%02X", n, exists ? 0x01 : 0x02);
    return guid_from_text(text);
}

// Replaces both GUIDs of the file just added, so it has to act on back() before another file
// follows. Numbers 2n and 2n + 1 keep the pairs apart: n = 1 takes 2 and 3, n = 2 takes 4 and 5.
void two_guid_file(auto& container, const std::string& name, int n, bool first, bool second) {
    container.file_two_guids(name, "", DataFiles::Neither);
    container.files.back().guid = data_guid(2 * n, first);
    container.files.back().guid2 = data_guid(2 * n + 1, second);
}

// Each block describes its own user, bends the fields its case needs and writes one input. The
// blocks share no data, so they can be reordered or extended freely as long as the seed names stay
// distinct.
void container_seeds() {
    {
        auto& u = new_user();
        u.container("Slot0").file("Profile", "p").file("Meta", "m");
        u.container("Slot1").file("Data", "d");
        seed("containers", "basic", container_input(u));
    }
    {
        auto& u = new_user();
        // Has no "!" and nothing after it, unlike the identity new_user gives.
        u.package_identity = u16("NoAppPart");
        auto& a = u.container("");
        // With the name and the file name empty as well, this container's texts all have length
        // zero.
        a.text2.clear();
        a.text3.clear();
        a.file("", "");
        auto& b = u.container("\xEF\xBB\xBFSauvegarde \xC3\xA9");  // a byte-order mark first
        b.file("", "");
        // Set directly as UTF-16: a mark, then a character outside the basic plane, which takes
        // two units.
        b.files.back().name = u"\uFEFF\U0001F600";
        // File names are read as a fixed text of 64, so this one fills the field and leaves no
        // room for a closing zero.
        b.file(std::string(64, 'N'), "x");
        seed("containers", "texts", container_input(u));
    }
    {
        auto& u = new_user();
        u.package_identity.clear();
        auto& c = u.container("Saves/Slot_1");
        // The four files cover each combination of present and absent data files, with GUID
        // numbers 0 to 7.
        two_guid_file(c, "first", 0, true, false);
        two_guid_file(c, "second", 1, false, true);
        two_guid_file(c, "both", 2, true, true);
        two_guid_file(c, "neither", 3, false, false);
        seed("containers", "two-guids", container_input(u));
    }
    {
        auto& u = new_user();
        u.container("Present").file("A", "a");
        // Both containers without a list stand after the one that has it, as container_input
        // needs.
        u.container("Missing1").has_file_list = false;
        u.container("Missing2").has_file_list = false;
        seed("containers", "missing-lists", container_input(u));
    }
    {
        auto& u = new_user();
        // The index claims five containers and holds two; below, the first list claims four files
        // and holds one. A reader that trusts either count runs into the end of the data.
        u.container_count = 5;
        auto& c = u.container("Overstated");
        c.file_count = 4;
        c.file("A", "a");
        u.container("Second").file("B", "b");
        seed("containers", "overstated-counts", container_input(u));
    }
    {
        auto& u = new_user();
        u.container_count = -1;
        seed("containers", "negative-count", container_input(u));
    }
    {
        auto& u = new_user();
        // All three containers get this GUID. The first and third also share number 0, so neither
        // the GUID nor the pair of GUID and number identifies a container here; 255 is the highest
        // number a byte can hold.
        sfe::Guid shared = data_guid(100, false);
        auto& a = u.container("Number0");
        a.guid = shared;
        a.number = 0;
        a.file("A", "a");
        auto& b = u.container("Number255");
        b.guid = shared;
        b.number = 255;
        b.file("B", "b");
        auto& c = u.container("SameAgain");
        c.guid = shared;
        c.number = 0;
        c.file("C", "c");
        seed("containers", "shared-guid", container_input(u));
    }
    {
        auto& u = new_user();
        for (int s = 0; s < 10; ++s) {
            auto& c = u.container("Saves/Slot_" + std::to_string(s));
            c.number = std::uint8_t(s + 1);
            c.file("BETHESDAPFH", "h").file("P0P", "0").file("P1P", "1");
        }
        seed("containers", "many", container_input(u));
    }
    {
        auto& u = new_user();
        auto& c = u.container("x");
        // Assigned afterwards because the name given to container() is a narrow string, and valid
        // UTF-8 has no form for a lone surrogate.
        c.name = u"bad\xD800";  // an unpaired surrogate
        c.file("A", "a");
        seed("containers", "unpaired-surrogate", container_input(u));
    }
    {
        auto& u = new_user();
        seed("containers", "no-containers", container_input(u));
    }
    {
        // Older lists: one naming a data file that exists (odd last byte)
        // and one that the current list names too, one cut short.
        auto& u = new_user();
        auto& c = u.container("Slot 1");
        // Leaves 2 and 1 free for the older lists below.
        c.number = 3;
        c.file("data", "d");
        c.files.back().guid = data_guid(200, true);
        u.container("Slot 2").file("data", "e");
        FileListSpec older{2, {}, {}};
        older.file("data", "");
        older.files.back().guid = data_guid(201, true);
        // Refers to the file that already carries GUID 200, so the older and the current list lead
        // to the same data.
        older.names("same as current", c.files[0]);
        older.file("conflict", "");
        older.files.back().guid = data_guid(202, true);
        // Both GUIDs of this file have data files, 202 and 203, so nothing in the record says
        // which one counts.
        older.files.back().guid2 = data_guid(203, true);
        FileListSpec cut{1, {}, {}};
        cut.file("cut", "");
        cut.files.back().guid = data_guid(204, true);
        // A file record ends with two GUIDs of 16 bytes each, so taking 10 bytes off leaves 6
        // bytes of the second one.
        cut.edit = [](Bytes& b) { b.resize(b.size() - 10); };
        seed("containers", "older-lists", with_other_lists(u, {file_list_bytes(older), file_list_bytes(cut)}));
    }
    {
        // No records: every list goes to a folder that no record names.
        auto& u = new_user();
        // Both lists name a file "data" but with different GUIDs, 210 and 211, so the two stay
        // distinguishable without any record.
        FileListSpec a{0, {}, {}}, b{0, {}, {}};
        a.file("data", "");
        a.files.back().guid = data_guid(210, true);
        b.file("data", "");
        b.files.back().guid = data_guid(211, true);
        seed("containers", "lost-folder", with_other_lists(u, {file_list_bytes(a), file_list_bytes(b)}));
    }
    {
        // An index cut inside its second record, with lists beyond.
        auto& u = new_user();
        u.container("A").file("a", "");
        u.container("B").file("b", "");
        // A record ends with an 8-byte time and 16 more bytes. Losing 20 removes those 16 and half
        // of the time, so the second record breaks off inside a field.
        u.edit_index = [](Bytes& b) { b.resize(b.size() - 20); };
        FileListSpec other{0, {}, {}};
        other.file("x", "");
        other.files.back().guid = data_guid(220, true);
        seed("containers", "cut-index-other-lists", with_other_lists(u, {file_list_bytes(other)}));
    }
}

// ---- byte_reader: [count][(what | scale << 6, argument)...][filler][data]

enum Op { U8, I32, U64, GuidOp, Exact, Skip, UpTo, Text, FixedText, FileTime, Fail };
// One read request, packed by reads_input into two bytes. The position of an Op in its enum is the
// value written, so inserting or reordering operations changes what existing inputs mean.
struct Read {
    Op op;
    std::uint8_t arg = 0;
    // Has only the top two bits of the first byte, so it must stay within 0 to 3.
    std::uint8_t scale = 0;
};

// The count is a single byte, so a sequence can have at most 255 reads; the longest here, for the
// index, has 8 + 3 * 8 + 1 = 33.
Bytes reads_input(const std::vector<Read>& reads, std::uint8_t filler, const Bytes& data) {
    Bytes out;
    out.push_back(std::uint8_t(reads.size()));
    for (const Read& r : reads) {
        // The shift binds before the or: {Skip, 0xFE, 1} gives 5 | 64 = 69, followed by 254.
        out.push_back(std::uint8_t(r.op | r.scale << 6));
        out.push_back(r.arg);
    }
    out.push_back(filler);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

void byte_reader_seeds() {
    auto& u = new_user();
    u.container("Slot0").file("Profile", "p").file("Meta", "m");
    u.container("\xEF\xBB\xBFSlot1");
    Bytes index = index_bytes(u);
    // Follows the index's field order, so that each typed read starts on a field boundary; a wrong
    // skip would shift all reads after it.
    std::vector<Read> header = {{Skip, 4}, {I32}, {Skip, 4}, {Text}, {FileTime}, {Skip, 4}, {Text}, {Skip, 8}};
    std::vector<Read> record = {{Text}, {Text}, {Text}, {U8}, {Skip, 4}, {GuidOp}, {FileTime}, {Skip, 16}};
    std::vector<Read> reads = header;
    // The index has two records, so the third round already meets the end of the data.
    for (int i = 0; i < 3; ++i) reads.insert(reads.end(), record.begin(), record.end());
    reads.push_back({U8});  // past the end
    seed("byte_reader", "index", reads_input(reads, 0, index));

    Bytes list = file_list_bytes(u.containers[0]);
    std::vector<Read> list_reads = {{Skip, 4}, {I32}};
    // This container has two files; the third round again reads beyond them.
    for (int i = 0; i < 3; ++i) {
        list_reads.push_back({FixedText, 64 + 8});  // the argument less 8 is the length
        list_reads.push_back({GuidOp});
        list_reads.push_back({GuidOp});
    }
    seed("byte_reader", "file-list", reads_input(list_reads, 0, list));

    // Across the file reader's buffer: filler in the middle puts the end of
    // the first 64 KiB 3 bytes into the index's second half.
    std::vector<Read> long_reads = {{Exact, 200}, {Skip, 0xFE, 1}, {UpTo, 200}, {I32}, {I32}, {I32},
                                    {I32}, {I32}, {U64}, {GuidOp}, {Text}, {FixedText, 200},
                                    {FileTime}, {UpTo, 0, 3}, {I32}};
    seed("byte_reader", "across-buffer", reads_input(long_reads, 0xE3, index));

    Bytes odd;
    // Stands where the first Text read begins, so that read meets a negative length.
    put_i32(odd, -1);
    put_i32(odd, 3);
    // Five bytes: "a", the lone surrogate 0xD800 and half a unit. What follows therefore starts at
    // an odd distance from the text's start.
    odd.insert(odd.end(), {'a', 0, 0x00, 0xD8, 'b'});
    put_u64(odd, 0xFFFFFFFFFFFFFFFFull);
    std::vector<Read> odd_reads = {{Text}, {Text}, {Fail}, {FixedText, 0, 3}, {FixedText, 3}, {FileTime},
                                   {Skip, 0, 3}, {Exact, 1}, {UpTo, 9}};
    seed("byte_reader", "failures", reads_input(odd_reads, 0, odd));
    // With no data at all, each kind of read meets the end at its very first byte.
    seed("byte_reader", "empty", reads_input({{U8}, {Text}, {FixedText, 8}, {UpTo, 1}}, 0, {}));
}

// ---- utf16: the bytes of a text field

Bytes le_units(const std::u16string& s) {
    // Writes the units as they stand, low byte first, without checking surrogates; the seeds with
    // lone halves rely on that. The mark U+FEFF becomes FF FE.
    Bytes b;
    for (char16_t u : s) b.insert(b.end(), {std::uint8_t(u), std::uint8_t(u >> 8)});
    return b;
}

// The same with the high byte first, so the mark becomes FE FF, which is how a reader can tell the
// order.
Bytes be_units(const std::u16string& s) {
    Bytes b;
    for (char16_t u : s) b.insert(b.end(), {std::uint8_t(u >> 8), std::uint8_t(u)});
    return b;
}

void utf16_seeds() {
    seed("utf16", "plain", le_units(u"Slot 1"));
    seed("utf16", "le-mark", le_units(u"\uFEFFSauvegarde \u00E9"));
    seed("utf16", "be-mark", be_units(u"\uFEFF\u65E5\u672C"));
    // Only the first can serve as the byte-order mark; the second belongs to the text.
    seed("utf16", "two-marks", le_units(u"\uFEFF\uFEFFx"));
    seed("utf16", "pair", le_units(u"a\U0001F600b"));
    // The explicit length of 10 keeps the zero inside the name and the three at the end; without
    // it the string would stop after "name".
    seed("utf16", "trailing-nuls", le_units(std::u16string(u"name\0in\0\0\0", 10)));
    seed("utf16", "only-nuls", le_units(std::u16string(4, u'\0')));
    seed("utf16", "lone-high-at-end", le_units(u"ab\xD83D"));
    seed("utf16", "lone-low", le_units(u"a\xDE00"));
    Bytes odd = le_units(u"abc");
    // Makes seven bytes, three whole units and half of a fourth.
    odd.push_back('d');
    seed("utf16", "odd", odd);
    seed("utf16", "mark-only", Bytes{0xFF, 0xFE});
    seed("utf16", "empty", Bytes{});
}

// ---- identity: [control byte][user id]\n[identity file text]

void identity_seeds() {
    // The id ends at the first newline, so it must not contain one; the text after it may. The
    // control byte is added as a one-character string, which keeps a zero value.
    auto input = [](std::uint8_t control, const std::string& id, const std::string& text) {
        return std::string(1, char(control)) + id + "\n" + text;
    };
    const std::string id = "2535405290012345";
    seed("identity", "basic", input(0, id, R"({"XboxUserId": 2535405290012345, "Gamertag": "Player One"})"));
    // The same number as the id, written with an exponent: 15 decimals moved by 15 places.
    seed("identity", "float-id", input(1, id, R"({"XboxUserId": 2.535405290012345e15, "Gamertag": "P"})"));
    // Thirty digits, too many for a 64-bit integer, so the comparison cannot go through one.
    seed("identity", "big-id", input(2, "123456789012345678901234567890",
                                     R"({"Gamertag":"Big","XboxUserId":123456789012345678901234567890})"));
    // The inner object comes first and has the same id, so only the gamertag shows whether a
    // nested pair was taken for the outer one.
    seed("identity", "nested", input(8, id, R"({"A":{"XboxUserId":2535405290012345,"Gamertag":"No"},"XboxUserId":2535405290012345,"Gamertag":"Yes"})"));
    // Only the second id matches; keeping the first would compare 1 with the id.
    seed("identity", "duplicates", input(3, id, R"({"Gamertag":"One","Gamertag":"Two","XboxUserId":1,"XboxUserId":2535405290012345})"));
    seed("identity", "escapes", input(4, id, R"({"XboxUserId":2535405290012345,"Gamertag":"\u00e9\ud83d\ude00\"\\"})"));
    seed("identity", "string-id", input(5, id, R"({"XboxUserId":"2535405290012345","Gamertag":"S"})"));
    seed("identity", "bom", input(6, id, "\xEF\xBB\xBF{\"XboxUserId\":2535405290012345,\"Gamertag\":\"B\"}"));
    seed("identity", "array", input(7, id, "[2535405290012345]"));
    seed("identity", "zero", input(9, "0", R"({"XboxUserId":-0.0e5,"Gamertag":"Zero"})"));
    // Bare numbers with an empty id. The control byte is the number's first character, so it
    // changes from seed to seed: 50 for "26", 45 for "-7".
    for (const char* number : {"26", "0", "-0", "1e5", "12.3400e2", "0.5", "1E-0", "-7", "1e400",
                               "0.000e99999999999", "100e-2", "123456789012345678901234567890"})
        seed("identity", std::string("number-") + number, input(std::uint8_t(number[0]), "", number));
}

// ---- piece_slot and entry_name: the name itself

void name_seeds() {
    // Seeds are numbered because the names themselves can be empty or hold slashes, tabs and zero
    // bytes, which would not do in a file name.
    int n = 0;
    // Among these are both limits of a signed 64-bit integer, the value just below the lower one,
    // and 2 to the power 64, where unsigned 64 bits overflow too.
    for (const char* name : {"BETHESDAPFH", "P0P", "P1P", "P12P", " 7 ", "PP\t3\nPP", "+5", "-1", "-0",
                             "007", "P-P", "P", "", "9223372036854775806", "9223372036854775807",
                             "-9223372036854775808", "-9223372036854775809", "18446744073709551616",
                             "1x", "0x10", "BETHESDAPFHP"})
        seed("piece_slot", std::to_string(n++), std::string(name));
    // Numbering can restart because each target has its own folder.
    n = 0;
    for (const std::string& name :
         {std::string("Folder/file"), std::string("Folder\\Sub\\file"), std::string("C:\\Saves\\slot"),
          std::string("c:slot"), std::string("/abs/file"), std::string("\\\\server\\share\\f"),
          std::string("a//b/./c/"), std::string("a/b/../../c"), std::string("../../x"),
          std::string("C:\\..\\..\\Windows\\x"), std::string("..."), std::string("x/C:y"),
          std::string("ab\0/cd", 6), std::string("Sauvegarde \xC3\xA9/\xC3\xAF"), std::string("./.")})
        seed("entry_name", std::to_string(n++), name);
}

// ---- zip_reader: whole archives

Bytes written_zip(const std::vector<std::pair<std::string, std::string>>& entries, sfe::ZipLimits limits = {}) {
    // The bytes can be taken only after finish, which completes the archive with its central
    // directory and end records.
    MemorySink sink;
    sfe::ZipWriter zip(sink, limits);
    for (const auto& [name, data] : entries) zip.add_bytes(name, data.data(), data.size(), {0x5865, 0x70E4});
    zip.finish();
    return sink.bytes;
}

void zip_seeds() {
    const std::vector<std::pair<std::string, std::string>> three = {
        {"a.txt", "hello world"}, {"Saves/\xC3\xA9.bin", std::string(40, 'x')}, {"empty", ""}};
    seed("zip_reader", "empty", written_zip({}));
    seed("zip_reader", "three", written_zip(three));
    // Sizes and offsets from 20 bytes, and counts from 2, need ZIP64.
    seed("zip_reader", "zip64", written_zip(three, {20, 2}));
    // "hello world" has 11 bytes and stays under the limit of 12, while the 40-byte entry passes
    // it. The second entry starts after a header of at least 30 bytes, so its offset passes it
    // too. Three entries are far from the count limit.
    seed("zip_reader", "zip64-offsets", written_zip(three, {12, 0xFFFF}));

    ZipBuild other;
    // The entries differ in where a reader finds their sizes: in the local header, in a descriptor
    // with its signature, or in a descriptor without one, which the ZIP format also permits.
    other.entries = {{.name = "deflated", .data = "text text text text", .method = 8},
                     {.name = "described", .data = "abc", .descriptor = true},
                     {.name = "bare", .data = "d", .method = 8, .descriptor = true, .descriptor_signature = false}};
    seed("zip_reader", "deflated-descriptors", build_zip(other));
    ZipBuild zip64;
    // Three and eight bytes of data would fit the classic fields easily, so the ZIP64 forms are
    // used here without need.
    zip64.entries = {{.name = "a", .data = "abc", .zip64 = true},
                     {.name = "b", .data = "bbbbbbbb", .method = 8, .descriptor = true, .zip64 = true}};
    zip64.zip64_end = true;
    zip64.classic_markers = true;
    seed("zip_reader", "zip64-small", build_zip(zip64));
    ZipBuild unmarked;
    // 0x82 cannot begin a UTF-8 character, so this name is not valid UTF-8.
    unmarked.entries = {{.name = "\x82t\x82", .data = "x"}};
    unmarked.central_order = {0};
    unmarked.zip64_end = true;
    // Puts bytes behind the end record, so a reader has to search backwards for it instead of
    // expecting it at the very end.
    unmarked.comment = "comment";
    seed("zip_reader", "zip64-end-unmarked", build_zip(unmarked));
}

// ---- vdf: Valve's key-values files as Steam writes them, and broken ones

void vdf_seeds() {
    seed("vdf", "libraryfolders",
         std::string("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/deck/.local/share/Steam\"\n"
                     "\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"123\"\n\t\t\"apps\"\n\t\t{\n"
                     "\t\t\t\"1145360\"\t\t\"15000000\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n"
                     "\t\t\"path\"\t\t\"/run/media/mmcblk0p1\"\n\t}\n}\n"));
    // Has CRLF line ends and an escaped backslash: the file holds two backslashes after "D:",
    // which stand for one.
    seed("vdf", "libraryfolders-old",
         std::string("\"LibraryFolders\"\r\n{\r\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\r\n"
                     "\t\"ContentStatsID\"\t\t\"-1\"\r\n\t\"1\"\t\t\"D:\\\\SteamLibrary\"\r\n}\r\n"));
    seed("vdf", "loginusers",
         std::string("\"users\"\n{\n\t\"76561197960278073\"\n\t{\n\t\t\"AccountName\"\t\t\"ann\"\n"
                     "\t\t\"PersonaName\"\t\t\"Ann \\\"A\\\" \xC3\xA9\"\n\t\t\"MostRecent\"\t\t\"1\"\n\t}\n}\n"));
    seed("vdf", "appmanifest",
         std::string("\"AppState\"\n{\n\t\"appid\"\t\t\"504230\"\n\t\"installdir\"\t\t\"Celeste\"\n"
                     "\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n"));
    seed("vdf", "bare-and-comments", std::string("// comment\nRoot { key value \"q\" {} } // end\n"));
    // The input ends inside a quoted value and inside an open brace at once.
    seed("vdf", "unclosed", std::string("\"a\"\n{\n\"b\" \"c\n"));
    seed("vdf", "escape", std::string("\"a\" \"\\q\""));
    std::string deep;
    // Opens 40 levels in 200 bytes and closes none, so the parser meets deep nesting first and
    // then the end of the input.
    for (int i = 0; i < 40; ++i) deep += "\"k\" {";
    seed("vdf", "deep", deep);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fuzz-corpus OUT_DIR\n");
        return 2;
    }
    // Has to come before the seed functions, which build their paths from it. They do not depend
    // on each other's order.
    out_dir = argv[1];
    try {
        container_seeds();
        byte_reader_seeds();
        utf16_seeds();
        identity_seeds();
        name_seeds();
        zip_seeds();
        vdf_seeds();
    } catch (const std::exception& e) {
        // The first failure skips all remaining seeds but leaves those already written in place.
        // Exit code 1 tells this from wrong usage, which gives 2.
        std::fprintf(stderr, "make-fuzz-corpus: %s\n", e.what());
        return 1;
    }
    std::printf("wrote %d seeds into %s\n", written, out_dir.string().c_str());
    return 0;
}
