// Writes save stores for tests, the sample store and the benchmark, from a
// short description:
//
//   StoreWriter store(root);                       // root: the packages root
//   auto& user = store.game("Hades").user("1A_2B");
//   user.container("Slot0").file("Profile", "bytes").file("Meta", "...");
//   store.identity(R"({"XboxUserId": 26, "Gamertag": "Player One"})");
//   store.write();
//
// Every field of containers.index and the file lists is written, skipped
// ones too, and each part can be made malformed: stated counts and lengths,
// raw UTF-16 code units (unpaired surrogates), missing file lists, data files
// present under the first, second, both or neither GUID. The byte builders
// (index_bytes, file_list_bytes) serve tests that cut or flip bytes.
#pragma once

#include "store/guid.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sfe::test {

using Bytes = std::vector<std::uint8_t>;

// Which of a file record's data files exist in the container folder.
enum class DataFiles { First, Second, Both, Neither };

struct FileSpec {
    std::u16string name;          // written as 64 UTF-16 code units
    std::string data;             // the data file's content
    std::optional<Guid> guid;     // assigned when not given
    std::optional<Guid> guid2;    // unset: the same GUID as the first
    DataFiles present = DataFiles::First;
};

struct ContainerSpec {
    std::u16string name;
    std::u16string text2 = u"0x8D9C1E1A2B3C4D5";  // the record's second text
    std::u16string text3 = u"\"0x8DBC9F0E9D03903\"";
    std::uint8_t number = 1;
    std::optional<Guid> guid;     // assigned when not given
    std::vector<FileSpec> files;
    bool has_file_list = true;
    std::optional<std::int32_t> file_count;  // the stated count, if not the real one
    std::function<void(Bytes&)> edit_file_list;  // changes the bytes before writing

    // A file whose data file lies under one GUID.
    ContainerSpec& file(const std::string& name, const std::string& data);
    // A file record with two GUIDs, of which `present` exist.
    ContainerSpec& file_two_guids(const std::string& name, const std::string& data, DataFiles present);
};

struct UserSpec {
    std::string folder;                 // e.g. "1A_2B"
    std::u16string package_identity;    // "{package}!App"; set by game()
    std::optional<std::int32_t> container_count;  // the stated count, if not the real one
    std::deque<ContainerSpec> containers;
    std::function<void(Bytes&)> edit_index;  // changes the bytes before writing

    ContainerSpec& container(const std::string& name);
};

struct GameSpec {
    std::string package;
    std::deque<UserSpec> users;
    std::vector<std::string> other_folders;  // e.g. "t", "backup.1"
    bool has_store = true;                   // SystemAppData/wgs exists

    UserSpec& user(const std::string& folder);
};

class StoreWriter {
public:
    explicit StoreWriter(std::filesystem::path packages_root);

    // A catalogued game by title, or any package by name.
    GameSpec& game(const std::string& title);
    GameSpec& package(const std::string& package);
    // The identity file's exact bytes.
    void identity(const std::string& text);

    // Writes everything described so far.
    void write();

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    std::deque<GameSpec> games_;
    std::optional<std::string> identity_;
};

// UTF-8 to UTF-16 code units.
std::u16string u16(const std::string& utf8);

// A distinct GUID for each call in a process, in a fixed sequence.
Guid next_guid();
Guid guid_from_text(const std::string& name_form);  // 32 hexadecimal digits

// The bytes of containers.index and of one file list. GUIDs not given are
// assigned in the description passed (hence non-const).
Bytes index_bytes(UserSpec& user);
Bytes file_list_bytes(ContainerSpec& container);

// Writes one user folder: index, container folders, file lists, data files.
void write_user_folder(const std::filesystem::path& dir, UserSpec& user);

// Little-endian field writers for tests that build bytes by hand.
void put_i32(Bytes& b, std::int32_t v);
void put_u64(Bytes& b, std::uint64_t v);
void put_guid(Bytes& b, const Guid& g);
void put_text(Bytes& b, const std::u16string& s);          // length, then units
void put_fixed_text(Bytes& b, const std::u16string& s, std::size_t units);

}  // namespace sfe::test
