// The store's field decoders: UTF-16 texts, GUIDs, counts and times, read
// through the bounds-checked reader.
#include "errors.hpp"
#include "binary/byte_reader.hpp"
#include "store/fields.hpp"
#include "store/guid.hpp"
#include "store/utf16.hpp"
#include "support/scratch_dir.hpp"
#include "support/store_builder.hpp"

#include <gtest/gtest.h>

namespace sfe {
namespace {

using test::Bytes;

// The name given here stands in for a file path in the reader's messages, as the end-of-data test
// below expects.
ByteReader reader(const Bytes& b) { return ByteReader(b, "test.bin"); }

struct Utf16Case {
    const char* label;
    Bytes bytes;
    std::string text;  // expected UTF-8, when well-formed
    // True unless a row says otherwise; where it is false, the text is left empty and not
    // compared.
    bool ok = true;
};

TEST(Utf16, DecodesByteOrderMarksNulsAndSurrogates) {
    // Units are raw bytes, low byte first unless the row opens with FE FF. The second FF FE of a
    // doubled mark is an ordinary U+FEFF, hence EF BB BF before the A; that literal is split
    // because the hex escape would take the A as another digit. The surrogate pair is D83D DE00:
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. NULs count as padding only at the very end, so a
    // stray surrogate behind some of them still spoils the text.
    const Utf16Case cases[] = {
        {"plain little-endian", {0x41, 0x00}, "A"},
        {"little-endian mark dropped", {0xFF, 0xFE, 0x41, 0x00}, "A"},
        {"big-endian mark sets the order", {0xFE, 0xFF, 0x00, 0x41}, "A"},
        {"only the first mark is dropped", {0xFF, 0xFE, 0xFF, 0xFE, 0x41, 0x00}, "\xEF\xBB\xBF" "A"},
        {"empty", {}, ""},
        {"trailing NULs removed", {0x41, 0x00, 0x00, 0x00, 0x00, 0x00}, "A"},
        {"inner NUL kept", {0x41, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00}, std::string("A\0B", 3)},
        {"only NULs", {0x00, 0x00, 0x00, 0x00}, ""},
        {"non-ASCII", {0xE9, 0x00, 0x2C, 0x20}, "\xC3\xA9\xE2\x80\xAC"},
        {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
        {"lone high surrogate", {0x3D, 0xD8, 0x41, 0x00}, "", false},
        {"lone high surrogate at the end", {0x41, 0x00, 0x3D, 0xD8}, "", false},
        {"lone low surrogate", {0x00, 0xDE}, "", false},
        {"surrogate after the NULs", {0x41, 0x00, 0x00, 0x00, 0x00, 0xDC, 0x00, 0x00}, "", false},
        {"odd byte count", {0x41, 0x00, 0x42}, "", false},
        {"odd byte count after NUL padding", {0x41, 0x00, 0x00, 0x00, 0x42}, "", false},
        {"high surrogate before NUL padding", {0x41, 0x00, 0x3D, 0xD8, 0x00, 0x00}, "", false},
        {"NUL padding after a mark", {0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00}, "A"},
        {"big-endian NUL padding", {0xFE, 0xFF, 0x00, 0x41, 0x00, 0x00}, "A"},
        {"a mark alone", {0xFF, 0xFE}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Utf16Result r = decode_utf16(c.bytes);
        // Malformed input is reported in the result here, not thrown; read_utf16_str throws an
        // Error for it.
        EXPECT_EQ(!r.bad.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.text, c.text);
        }
    }
}

TEST(Utf16, ReadsLengthPrefixedText) {
    Bytes b;
    test::put_text(b, u"Saves/A.sfs");
    test::put_i32(b, 0);  // an empty text reads no bytes
    // A count left unread: had the empty text taken any bytes, the final offset would lie beyond
    // the start of this one.
    test::put_i32(b, 7);
    auto in = reader(b);
    EXPECT_EQ(read_utf16_str(in, "first"), "Saves/A.sfs");
    EXPECT_EQ(read_utf16_str(in, "second"), "");
    EXPECT_EQ(in.offset(), b.size() - 4);
}

TEST(Utf16, NegativeLengthFailsBeforeReadingText) {
    Bytes b;
    test::put_i32(b, -1);
    // These two bytes would read as an A if the sign were ignored. The offset expected in the
    // message is where the length starts, not where it ends.
    b.push_back(0x41);
    b.push_back(0x00);
    auto in = reader(b);
    try {
        read_utf16_str(in, "container name");
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Format);
        EXPECT_NE(std::string(e.what()).find("at offset 0x0: container name length is negative (-1)"),
                  std::string::npos) << e.what();
    }
}

TEST(Utf16, LengthBeyondTheDataTakesWhatIsThere) {
    // A stated length of about 2^31 units must not set aside 4 GiB.
    Bytes b;
    test::put_i32(b, 0x7FFFFFFF);
    b.push_back(0x41);
    b.push_back(0x00);
    auto in = reader(b);
    EXPECT_EQ(read_utf16_str(in, "text"), "A");
    EXPECT_EQ(in.remaining(), 0u);

    Bytes odd = b;
    // Three bytes now follow the count. Too few whole units are accepted, but half a unit is not.
    odd.push_back(0x42);
    auto in2 = reader(odd);
    EXPECT_THROW(read_utf16_str(in2, "text"), Error);
}

TEST(Utf16, FixedLengthFileName) {
    struct Case {
        const char* label;
        std::u16string units;
        std::string expected;
    } cases[] = {
        {"name then zeros", u"Slot1", "Slot1"},
        {"inner NUL kept", std::u16string(u"A\0B", 3), std::string("A\0B", 3)},
        {"all 64 units used", std::u16string(64, u'x'), std::string(64, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes b;
        // This field has no length before it, so the caller states 64 units. Slot1 fills only 5 of
        // them, yet the reader must pass all 128 bytes to stand at whatever follows.
        test::put_fixed_text(b, c.units, 64);
        ASSERT_EQ(b.size(), 128u);
        auto in = reader(b);
        EXPECT_EQ(read_utf16_str(in, "file name", 64), c.expected);
        EXPECT_EQ(in.offset(), 128u);
    }
}

TEST(Guid, NameAndMessageForms) {
    Guid g;
    // The first three groups are stored low byte first, so 33 22 11 00 reads as 00112233 and 55 44
    // as 4455; the last eight bytes keep their order.
    g.bytes = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(guid_name(g), "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(guid_message(g), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(test::guid_from_text("00112233445566778899AABBCCDDEEFF"), g);
}

TEST(ByteReader, FixedFieldsFailAtTheEndWithFileAndOffset) {
    Bytes b = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7};
    auto in = reader(b);
    EXPECT_EQ(in.i32le("one"), 1);
    EXPECT_EQ(in.i32le("minus one"), -1);
    EXPECT_EQ(in.u8("byte"), 7);
    try {
        in.u8("container number");
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "\"test.bin\" at offset 0x9: data ends inside container number");
    }
    // Skipped stretches take what is there.
    auto in2 = reader(b);
    // Skipping past the end does not fail by itself; the next fixed field does.
    in2.skip(100);
    EXPECT_EQ(in2.remaining(), 0u);
    EXPECT_THROW(read_guid(in2, "GUID"), Error);
}

TEST(ByteReader, ReadsFilesLargerThanItsBuffer) {
    test::ScratchDir dir;
    std::string b(200'000, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = char(i * 7);
    test::write_file(dir / "big.bin", b);
    ByteReader in(dir / "big.bin");
    // The 16 bytes read next are 65530 to 65545, on both sides of 65536.
    in.skip(65'530);
    std::uint8_t expect[16];
    for (int i = 0; i < 16; ++i) expect[i] = std::uint8_t((65'530 + i) * 7);
    Guid g = read_guid(in, "across the buffer edge");
    EXPECT_TRUE(std::equal(g.bytes.begin(), g.bytes.end(), expect));
    // Asks for more than is left and gets the remainder, 200000 - 65546 = 134454 bytes.
    EXPECT_EQ(in.up_to(1'000'000).size(), 200'000u - 65'546u);
}

TEST(Filetime, CountsFrom1601) {
    struct Case {
        // Units of 100 ns since 1601, so ten million make a second and the fraction is dropped.
        // The largest value must be divided as unsigned: 18446744073709551615 gives 1844674407370,
        // whereas a signed reading would be -1.
        std::uint64_t ticks;
        std::int64_t unix_seconds;
    } cases[] = {
        {0, -11644473600},
        {116444736000000000ull, 0},            // 1970-01-01
        {0x01D9FD3039A24E20ull, 1697131155},   // 2023-10-12 17:19:15, to the second
        {~0ull, 1844674407370 - 11644473600},  // far beyond year 9999: accepted, never used
    };
    for (const auto& c : cases) {
        Bytes b;
        test::put_u64(b, c.ticks);
        auto in = reader(b);
        EXPECT_EQ(read_filetime(in, "time").time_since_epoch().count(), c.unix_seconds);
    }
}

}  // namespace
}  // namespace sfe
