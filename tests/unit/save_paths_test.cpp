// The per-game layout rules: which containers and files become which
// archive entries.
#include "errors.hpp"
#include "games/catalogue.hpp"
#include "layouts/chunk_folders.hpp"
#include "layouts/save_paths.hpp"
#include "layouts/unicode_digits.hpp"
#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

namespace sfe {
namespace {

namespace fs = std::filesystem;

// A container whose files' paths are their names under "/store".
Container container(const std::string& name, std::vector<std::string> files) {
    Container c;
    c.name = name;
    // The container's name is part of the path, so an expected source such as "/store/Level.A"
    // shows both the container and the file that an entry came from. These files do not exist; the
    // rules only pass their paths on.
    for (const auto& f : files) c.files.push_back({f, fs::path("/store") / (name + "." + f)});
    return c;
}

// The name is a list of path components, compared as a list: {"DATA/SAVE01"} and {"DATA",
// "SAVE01"} are different. An empty source means that the source is not compared.
struct ExpectedEntry {
    std::vector<std::string> name;
    fs::path source;
};

// Order counts as well as content. The ASSERT leaves only this helper, which keeps the loop from
// reading past the end of a shorter list; the calling test goes on.
void expect_entries(const std::vector<SaveEntry>& got, const std::vector<ExpectedEntry>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name) << i;
        if (!want[i].source.empty()) {
            EXPECT_EQ(std::get<FileRef>(got[i].source).full_path(), want[i].source) << i;
        }
    }
}

// The result of package_of is dereferenced without a check, so the title must be spelt exactly as
// in the catalogue.
std::string pkg(const char* title) { return std::string(*package_of(title)); }

class SavePaths : public ::testing::Test {
protected:
    std::vector<SaveEntry> paths(const char* title, const std::vector<Container>& cs) {
        return get_save_paths(pkg(title), cs, temp.path());
    }
    // The folder for files that a layout generates itself. It lives as long as the test, so their
    // contents can be read after paths() returns.
    test::ScratchDir temp;
};

// These games keep one file in each container, so the entry takes the container's name plus the
// game's suffix, and the file's own name does not appear.
TEST_F(SavePaths, SingleFileContainers) {
    struct Case {
        const char* title;
        const char* suffix;
    } cases[] = {
        {"Yakuza 0", ""}, {"Yakuza Like a Dragon", ""}, {"Final Fantasy XV", ""},
        {"A Plague Tale: Requiem", ""}, {"Celeste", ""}, {"High on Life", ".sav"},
        {"Palworld", ".sav"}, {"Atomic Heart", ".sav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Only the first file of each container is used.
        auto got = paths(c.title, {container("Level", {"A", "B"}), container("World", {"W"})});
        expect_entries(got, {{{"Level" + std::string(c.suffix)}, "/store/Level.A"},
                             {{"World" + std::string(c.suffix)}, "/store/World.W"}});
        EXPECT_TRUE(paths(c.title, {}).empty());
        // The first container is in order and the second has no file: the call must fail as a
        // whole and not return the entries it could make.
        try {
            paths(c.title, {container("Level", {"A"}), container("Empty", {})});
            ADD_FAILURE() << "a container without files must fail";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Layout);
        }
    }
}

// Here the entries are named after the files of the first container, and "Other" is ignored even
// when the first one is empty. Having no container at all is an error, unlike in the one-file
// layouts above, where it gives an empty list.
TEST_F(SavePaths, FirstContainerFiles) {
    struct Case {
        const char* title;
        const char* suffix;
    } cases[] = {
        {"Octopath Traveller", ""}, {"Just Cause 4", ""}, {"Hades", ""},
        {"Totally Accurate Battle Simulator", ""}, {"Chained Echoes", ""}, {"Chorus", ".sav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::string s = c.suffix;
        auto got = paths(c.title, {container("C", {"Profile", "Slot0"}), container("Other", {"X"})});
        expect_entries(got, {{{"Profile" + s}, "/store/C.Profile"}, {{"Slot0" + s}, "/store/C.Slot0"}});
        EXPECT_TRUE(paths(c.title, {container("C", {}), container("Other", {"X"})}).empty());
        EXPECT_THROW(paths(c.title, {}), Error);
    }
}

// All containers are used here, and one without files, "E", adds nothing and is no error.
TEST_F(SavePaths, ContainerFolders) {
    for (const char* title : {"Persona 5 Royal", "Persona 5 Tactica", "Wo Long: Fallen Dynasty"}) {
        SCOPED_TRACE(title);
        auto got = paths(title, {container("DATA", {"SAVE01", "SAVE02"}), container("E", {}), container("SYS", {"S"})});
        // One text with "/" inside, not a path of components.
        expect_entries(got, {{{"DATA/SAVE01"}, "/store/DATA.SAVE01"},
                             {{"DATA/SAVE02"}, "/store/DATA.SAVE02"},
                             {{"SYS/S"}, "/store/SYS.S"}});
    }
}

// Only leading digits are dropped: "0123Slot" gives "Slot", but "Slot1" keeps its 1. A name made
// of digits alone, "123", is kept whole, since stripping it would leave nothing before ".sav".
// Digits outside ASCII count as well, so the names have to be read as UTF-8 characters and not
// byte by byte.
TEST_F(SavePaths, DigitStrippedContainers) {
    struct Case {
        std::string container;
        std::string entry;
    } cases[] = {
        {"0123Slot", "Slot.sav"},
        {"Slot1", "Slot1.sav"},
        {"123", "123.sav"},
        {"", ".sav"},
        {"\xD9\xA1\xD9\xA2Slot", "Slot.sav"},        // Arabic-Indic digits
        {"\xC2\xB2Slot", "Slot.sav"},                // superscript two
        {"\xE2\x91\xA0Slot", "Slot.sav"},            // circled digit one
        {"\xC2\xBDSlot", "\xC2\xBDSlot.sav"},        // a fraction is no digit
        {"\xE2\x85\xA0Slot", "\xE2\x85\xA0Slot.sav"},  // nor a Roman numeral
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        auto got = paths("Lies of P", {container(c.container, {"F"})});
        // The empty source limits this check to the name.
        expect_entries(got, {{{c.entry}, {}}});
    }
    // Two containers that strip to the same name both give an entry.
    auto got = paths("Lies of P", {container("1Slot", {"F"}), container("2Slot", {"F"})});
    // Equal names are neither merged nor renumbered; the entries keep the order of the containers,
    // and only the sources tell them apart.
    expect_entries(got, {{{"Slot.sav"}, "/store/1Slot.F"}, {{"Slot.sav"}, "/store/2Slot.F"}});
    EXPECT_THROW(paths("Lies of P", {container("1Slot", {})}), Error);
}

// The false rows sit close to true ones: '/' and ':' are the neighbours of '0' and '9' in ASCII,
// and circled nine (2468) is a digit while circled ten (2469) is not. 1D7CE lies beyond 16 bits,
// so a test on a narrower type would miss it.
TEST(UnicodeDigits, DigitValuesOnly) {
    struct Case {
        char32_t cp;
        bool digit;
    } cases[] = {
        {U'0', true}, {U'9', true}, {0x0661, true}, {0x00B2, true}, {0x2460, true},
        {0x1D7CE, true}, {0x2468, true},
        {U'a', false}, {U'/', false}, {U':', false}, {0x00BD, false}, {0x2160, false},
        {0x2469, false}, {0x3007, false}, {0x10FFFF, false}, {0, false},
    };
    // The cast makes the message show a number; C++20 does not allow a char32_t to be written to a
    // narrow stream.
    for (const auto& c : cases) EXPECT_EQ(is_unicode_digit(c.cp), c.digit) << std::hex << unsigned(c.cp);
}

// Each container becomes a folder whose first entry is a generated file holding the container's
// name, followed by its own files with ".chunk" added. The number before the generated file's name
// is the container's position, so "Empty", the second, gets "1_" and still yields one entry.
TEST_F(SavePaths, ChunkFolders) {
    auto got = paths("Control", {container("Slot0", {"Data", "Meta"}), container("Empty", {})});
    expect_entries(got, {{{"Slot0", "--containerDisplayName.chunk"}, temp / "0_--containerDisplayName.chunk"},
                         {{"Slot0", "Data.chunk"}, "/store/Slot0.Data"},
                         {{"Slot0", "Meta.chunk"}, "/store/Slot0.Meta"},
                         {{"Empty", "--containerDisplayName.chunk"}, temp / "1_--containerDisplayName.chunk"}});
    EXPECT_EQ(test::read_file(std::get<FileRef>(got[0].source).full_path()), "Slot0");
    EXPECT_EQ(test::read_file(std::get<FileRef>(got[3].source).full_path()), "Empty");
}

TEST_F(SavePaths, ChunkFolderNamesAsPaths) {
    // Both slashes divide a name into folders, and empty parts and "." are dropped, so
    // "\x\\.\y\.." becomes x, y and "..". The ".." is kept here as a component. The generated
    // files go by position, so "A/B" and "A_B" cannot end up sharing one.
    auto got = paths("Control", {container("A/B", {}), container("A_B", {}), container("\\x\\\\.\\y\\..", {}),
                                 container("Line\nTwo", {})});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].name, (std::vector<std::string>{"A", "B", "--containerDisplayName.chunk"}));
    EXPECT_EQ(got[1].name, (std::vector<std::string>{"A_B", "--containerDisplayName.chunk"}));
    EXPECT_EQ(got[2].name, (std::vector<std::string>{"x", "y", "..", "--containerDisplayName.chunk"}));
    // Each container has its own display-name file with its whole name.
    EXPECT_EQ(test::read_file(std::get<FileRef>(got[0].source).full_path()), "A/B");
    EXPECT_EQ(test::read_file(std::get<FileRef>(got[1].source).full_path()), "A_B");
    EXPECT_EQ(test::read_file(std::get<FileRef>(got[2].source).full_path()), "\\x\\\\.\\y\\..");
    // The line feed is written as carriage return and line feed on every system, not just on
    // Windows.
    EXPECT_EQ(test::read_file(std::get<FileRef>(got[3].source).full_path()), "Line\r\nTwo");
#ifdef _WIN32
    // The components are joined with the system's own separator for display, while the entry
    // itself keeps them apart.
    EXPECT_EQ(got[0].display_name(), "A\\B\\--containerDisplayName.chunk");
#else
    EXPECT_EQ(got[0].display_name(), "A/B/--containerDisplayName.chunk");
#endif
}

TEST_F(SavePaths, UnsupportedPackage) {
    try {
        get_save_paths("Some.Other_app", {container("A", {"F"})}, temp.path());
        FAIL() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Unsupported);
        EXPECT_STREQ(e.what(), "Unsupported XGP app \"Some.Other_app\"");
    }
    // Package names are compared exactly.
    std::string upper = pkg("Hades");
    // std::toupper is undefined for negative values other than EOF, which a plain char may hold,
    // hence the cast.
    for (auto& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_THROW(get_save_paths(upper, {}, temp.path()), Error);
}

}  // namespace
}  // namespace sfe
