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
//
// What a failed or conflicting sync leaves behind can be described too:
//
//   auto& slot = user.container("Slot 1");
//   slot.number = 3;                             // its current list: container.3
//   slot.file("data", "new", t3);                // data file last modified at t3
//   slot.older_list(2).file("data", "old", t2);  // container.2 beside it
//   slot.unlisted_file("stray");                 // a data file that no list names
//   slot.other_file("5a11e00d...", "x");         // any other entry: a lower-case GUID,
//   slot.other_folder(guid_name(next_guid()));   // a folder in a container folder
//   user.lost_container().file("data", "lost");  // a folder the index does not name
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
    std::optional<std::int64_t> modified;  // the data files' time, seconds since 1970
};

// A file list other than the one the index selects: container.{number} in
// the same folder, with data files written as the current list's are.
struct FileListSpec {
    std::uint8_t number = 0;
    std::vector<FileSpec> files;
    std::function<void(Bytes&)> edit;  // changes the bytes before writing (a damaged list)

    FileListSpec& file(const std::string& name, const std::string& data,
                       std::optional<std::int64_t> modified = std::nullopt);
    // A record naming the data file that `data_file` (of this or another
    // list) describes; written once, by that one.
    FileListSpec& names(const std::string& name, FileSpec& data_file);
};

// Any other entry of a folder: a data file that no list names, a file whose
// name is not the store's, a folder.
struct OtherEntrySpec {
    std::string name;
    std::string data;
    bool folder = false;
    std::optional<std::int64_t> modified;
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
    std::deque<FileListSpec> older_lists;
    std::vector<OtherEntrySpec> others;  // entries of the folder beside the lists and data files

    // A file whose data file lies under one GUID.
    ContainerSpec& file(const std::string& name, const std::string& data,
                        std::optional<std::int64_t> modified = std::nullopt);
    // A file record with two GUIDs, of which `present` exist.
    ContainerSpec& file_two_guids(const std::string& name, const std::string& data, DataFiles present);
    // container.{number} beside the current list.
    FileListSpec& older_list(std::uint8_t number);
    // A data file in the folder that no list names, under a new GUID or the one given.
    ContainerSpec& unlisted_file(const std::string& data, std::optional<std::int64_t> modified = std::nullopt);
    ContainerSpec& unlisted_file(const Guid& guid, const std::string& data,
                                 std::optional<std::int64_t> modified = std::nullopt);
    // An entry of any name: a file, or a folder.
    ContainerSpec& other_file(const std::string& name, const std::string& data);
    ContainerSpec& other_folder(const std::string& name);
};

struct UserSpec {
    std::string folder;                 // e.g. "1A_2B"
    std::u16string package_identity;    // "{package}!App"; set by game()
    std::optional<std::int32_t> container_count;  // the stated count, if not the real one
    std::deque<ContainerSpec> containers;
    std::function<void(Bytes&)> edit_index;  // changes the bytes before writing
    bool has_index = true;
    // Container folders that no index record names; their own file list is
    // written as container.{number}, their name is not written anywhere.
    std::deque<ContainerSpec> lost_containers;
    std::vector<OtherEntrySpec> others;  // entries of the user folder beside the index and containers

    ContainerSpec& container(const std::string& name);
    ContainerSpec& lost_container();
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
Bytes file_list_bytes(FileListSpec& list);

// Sets a file's last-modification time, seconds since 1970.
void set_modified(const std::filesystem::path& path, std::int64_t seconds);

// Writes one user folder: index, container folders, file lists, data files.
void write_user_folder(const std::filesystem::path& dir, UserSpec& user);

// Little-endian field writers for tests that build bytes by hand.
void put_i32(Bytes& b, std::int32_t v);
void put_u64(Bytes& b, std::uint64_t v);
void put_guid(Bytes& b, const Guid& g);
void put_text(Bytes& b, const std::u16string& s);          // length, then units
void put_fixed_text(Bytes& b, const std::u16string& s, std::size_t units);

}  // namespace sfe::test
