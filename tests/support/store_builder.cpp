/*
 * Turns a description of packages, users, containers and files into the bytes of a save store and
 * writes them to disk. The chained calls only fill in the description; the disk is touched by
 * write() and write_user_folder(). GUIDs left open are assigned while the bytes are built and
 * stored back in the description, so the index, the folder names, the lists and the data files
 * agree. A list's bytes must therefore be built before its data files are written.
 */
#include "support/store_builder.hpp"

#include "games/catalogue.hpp"
#include "store/identity_file.hpp"
#include "store/user_folders.hpp"
#include "store/utf16.hpp"
#include "text.hpp"

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace sfe::test {

namespace fs = std::filesystem;

std::u16string u16(const std::string& utf8) { return utf8_to_utf16(utf8); }

// The counter is stored with its highest byte first, so the first call in a process ends in seven
// zero bytes and 01. Tests get the same GUIDs as long as the calls come in the same order.
Guid next_guid() {
    static std::uint64_t counter = 0;
    ++counter;
    Guid g;
    // A fixed pattern in the first bytes, the counter in the last eight.
    const std::uint8_t head[8] = {0x5A, 0x11, 0xE0, 0x0D, 0xCA, 0xFE, 0x42, 0x4E};
    for (int i = 0; i < 8; ++i) g.bytes[i] = head[i];
    for (int i = 0; i < 8; ++i) g.bytes[8 + i] = std::uint8_t(counter >> (8 * (7 - i)));
    return g;
}

Guid guid_from_text(const std::string& s) {
    if (s.size() != 32) throw std::invalid_argument("a GUID has 32 hexadecimal digits");
    std::uint8_t v[16];
    for (int i = 0; i < 16; ++i) v[i] = std::uint8_t(std::stoi(s.substr(2 * i, 2), nullptr, 16));
    // Standard order to the stored layout: the first three fields little-endian.
    Guid g;
    // Text beginning 0011223344556677 is stored as 33 22 11 00 55 44 77 66; the last eight bytes
    // keep their order.
    g.bytes = {v[3], v[2], v[1], v[0], v[5], v[4], v[7], v[6],
               v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15]};
    return g;
}

// Shifts an unsigned copy, lowest byte first: 258 gives 02 01 00 00, and -1 gives four FF bytes.
void put_i32(Bytes& b, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(std::uint32_t(v) >> (8 * i)));
}
void put_u64(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void put_guid(Bytes& b, const Guid& g) { b.insert(b.end(), g.bytes.begin(), g.bytes.end()); }
// Copies each code unit unchecked, low byte first, so unpaired surrogates reach the file
// unchanged.
void put_units(Bytes& b, const std::u16string& s) {
    for (char16_t u : s) {
        b.push_back(std::uint8_t(u));
        b.push_back(std::uint8_t(u >> 8));
    }
}
// The length counts code units, not bytes: "Slot0" writes 5 and then 10 bytes.
void put_text(Bytes& b, const std::u16string& s) {
    put_i32(b, std::int32_t(s.size()));
    put_units(b, s);
}
// Always writes exactly `units` code units. A longer text is cut, and one that fills the field has
// no zero after it.
void put_fixed_text(Bytes& b, const std::u16string& s, std::size_t units) {
    std::u16string padded = s.substr(0, units);
    padded.resize(units, u'\0');
    put_units(b, padded);
}

namespace {

FileSpec file_spec(const std::string& name, const std::string& data, std::optional<std::int64_t> modified) {
    FileSpec f;
    f.name = u16(name);
    f.data = data;
    f.modified = modified;
    return f;
}

}  // namespace

ContainerSpec& ContainerSpec::file(const std::string& name, const std::string& data,
                                   std::optional<std::int64_t> modified) {
    files.push_back(file_spec(name, data, modified));
    return *this;
}

// The list is kept in a deque, so the returned reference stays valid when more older lists are
// added.
FileListSpec& ContainerSpec::older_list(std::uint8_t list_number) {
    older_lists.push_back(FileListSpec{list_number, {}, {}});
    return older_lists.back();
}

ContainerSpec& ContainerSpec::unlisted_file(const std::string& data, std::optional<std::int64_t> modified) {
    return unlisted_file(next_guid(), data, modified);
}

// Stored among the other entries and not in `files`, so no list record is made for it.
ContainerSpec& ContainerSpec::unlisted_file(const Guid& g, const std::string& data,
                                            std::optional<std::int64_t> modified) {
    others.push_back({guid_name(g), data, false, modified});
    return *this;
}

ContainerSpec& ContainerSpec::other_file(const std::string& name, const std::string& data) {
    others.push_back({name, data, false, std::nullopt});
    return *this;
}

ContainerSpec& ContainerSpec::other_folder(const std::string& name) {
    others.push_back({name, {}, true, std::nullopt});
    return *this;
}

FileListSpec& FileListSpec::file(const std::string& name, const std::string& data,
                                 std::optional<std::int64_t> modified) {
    files.push_back(file_spec(name, data, modified));
    return *this;
}

FileListSpec& FileListSpec::names(const std::string& name, FileSpec& data_file) {
    // The GUID is fixed now rather than when the bytes are built, so that both records carry the
    // same one whichever list is written first.
    if (!data_file.guid) data_file.guid = next_guid();
    FileSpec f;
    f.name = u16(name);
    f.guid = data_file.guid;
    f.guid2 = data_file.guid2;
    f.present = DataFiles::Neither;  // written by `data_file`
    // `data_file` may be an element of this same vector. It is last read before this call, which
    // can move the elements and leave the caller's reference dangling.
    files.push_back(std::move(f));
    return *this;
}

ContainerSpec& ContainerSpec::file_two_guids(const std::string& name, const std::string& data,
                                             DataFiles present) {
    FileSpec f;
    f.name = u16(name);
    f.data = data;
    // Both GUIDs are drawn here so that they differ; with guid2 unset the record would repeat the
    // first.
    f.guid = next_guid();
    f.guid2 = next_guid();
    f.present = present;
    files.push_back(std::move(f));
    return *this;
}

// Containers sit in a deque, so a reference from an earlier call survives later ones.
ContainerSpec& UserSpec::container(const std::string& name) {
    ContainerSpec c;
    c.name = u16(name);
    containers.push_back(std::move(c));
    return containers.back();
}

ContainerSpec& UserSpec::lost_container() {
    lost_containers.emplace_back();
    return lost_containers.back();
}

UserSpec& GameSpec::user(const std::string& folder) {
    UserSpec u;
    u.folder = folder;
    u.package_identity = u16(package + "!Game");
    users.push_back(std::move(u));
    return users.back();
}

namespace {

// Builds 8 bytes of header and then 160 per file: 128 for the name and 16 for each GUID. Two files
// make 328 bytes before `edit` runs.
Bytes list_bytes(std::vector<FileSpec>& files, std::optional<std::int32_t> count,
                 const std::function<void(Bytes&)>& edit) {
    Bytes b;
    put_i32(b, 4);  // (skipped) a version, as the service writes it
    // A stated count changes this number alone; the records that follow are still those in
    // `files`.
    put_i32(b, count ? *count : std::int32_t(files.size()));
    for (FileSpec& f : files) {
        if (!f.guid) f.guid = next_guid();
        put_fixed_text(b, f.name, 64);
        put_guid(b, *f.guid);
        put_guid(b, f.guid2 ? *f.guid2 : *f.guid);
    }
    // Runs last, on the complete bytes, so it can cut or overwrite any part. The GUIDs are already
    // assigned by then, and the data files are unaffected.
    if (edit) edit(b);
    return b;
}

}  // namespace

Bytes file_list_bytes(ContainerSpec& c) { return list_bytes(c.files, c.file_count, c.edit_file_list); }

Bytes file_list_bytes(FileListSpec& list) { return list_bytes(list.files, std::nullopt, list.edit); }

// Covers u.containers only; lost containers get no record here. As in a file list, a stated count
// does not change how many records follow, and the edit comes last.
Bytes index_bytes(UserSpec& u) {
    Bytes b;
    put_i32(b, 14);  // (skipped) a version
    put_i32(b, u.container_count ? *u.container_count : std::int32_t(u.containers.size()));
    put_i32(b, 0);  // (skipped)
    put_text(b, u.package_identity);
    put_u64(b, 0x01D9FD3039A24E20);  // creation time, 2023-10-12
    put_i32(b, 3);  // (skipped)
    put_text(b, u16("0441aa02-a605-41e9-ada9-d30b4fc8374a"));  // (skipped text)
    put_u64(b, 0x0000000040000000);  // (skipped)
    for (ContainerSpec& c : u.containers) {
        if (!c.guid) c.guid = next_guid();
        put_text(b, c.name);
        put_text(b, c.text2);
        put_text(b, c.text3);
        // The same number names the current list on disk, container.{number}, in
        // write_container_folder.
        b.push_back(c.number);
        put_i32(b, 1);  // (skipped)
        put_guid(b, *c.guid);
        put_u64(b, 0x01D9FBD8EDE29EE0);  // creation time
        put_u64(b, 0);  // (skipped) 16 bytes
        put_u64(b, 0x0C5799);
    }
    if (u.edit_index) u.edit_index(b);
    return b;
}

namespace {

// Creates missing parent folders and replaces an existing file, so of two entries with the same
// path the later one stays.
void write_bytes(const fs::path& path, const void* data, std::size_t n) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(n));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void set_modified(const fs::path& path, std::int64_t seconds) {
    using namespace std::chrono;
    // The epoch of file_clock depends on the implementation, so the Unix time is converted rather
    // than used directly.
    fs::last_write_time(path, file_clock::from_sys(sys_seconds{std::chrono::seconds{seconds}}));
}

namespace {

// Needs every f.guid to be set, which building the list's bytes has done.
void write_data_files(const fs::path& folder, const std::vector<FileSpec>& files) {
    for (const FileSpec& f : files) {
        Guid second = f.guid2 ? *f.guid2 : *f.guid;
        bool first = f.present == DataFiles::First || f.present == DataFiles::Both;
        bool other = f.present == DataFiles::Second || f.present == DataFiles::Both;
        std::vector<fs::path> written;
        if (first) written.push_back(folder / guid_name(*f.guid));
        // With equal GUIDs both names are one path, which is written only as the first.
        // DataFiles::Second therefore has an effect only when guid2 differs.
        if (other && !(second == *f.guid)) written.push_back(folder / guid_name(second));
        for (const fs::path& path : written) {
            write_bytes(path, f.data.data(), f.data.size());
            // Set after the content, since writing would renew the time.
            if (f.modified) set_modified(path, *f.modified);
        }
    }
}

void write_others(const fs::path& folder, const std::vector<OtherEntrySpec>& others) {
    for (const OtherEntrySpec& e : others) {
        fs::path path = folder / path_from_utf8(e.name);
        if (e.folder) {
            fs::create_directories(path);
        } else {
            write_bytes(path, e.data.data(), e.data.size());
            // Only files take the given time; for a folder it is ignored.
            if (e.modified) set_modified(path, *e.modified);
        }
    }
}

void write_container_folder(const fs::path& dir, ContainerSpec& c) {
    // A lost container gets its GUID here, as index_bytes does not visit it.
    if (!c.guid) c.guid = next_guid();
    fs::path folder = dir / guid_name(*c.guid);
    fs::create_directories(folder);
    // Built even when the list itself is not written, because this assigns the GUIDs that
    // write_data_files dereferences.
    Bytes list = file_list_bytes(c);
    if (c.has_file_list) write_bytes(folder / ("container." + std::to_string(c.number)), list.data(), list.size());
    write_data_files(folder, c.files);
    // Written after the current list, so an older list with the same number replaces it.
    for (FileListSpec& older : c.older_lists) {
        Bytes bytes = file_list_bytes(older);
        write_bytes(folder / ("container." + std::to_string(older.number)), bytes.data(), bytes.size());
        write_data_files(folder, older.files);
    }
    write_others(folder, c.others);
}

}  // namespace

void write_user_folder(const fs::path& dir, UserSpec& u) {
    fs::create_directories(dir);
    // Built even without has_index, so containers draw their GUIDs in the same order either way.
    Bytes index = index_bytes(u);
    if (u.has_index) write_bytes(dir / "containers.index", index.data(), index.size());
    for (ContainerSpec& c : u.containers) write_container_folder(dir, c);
    for (ContainerSpec& c : u.lost_containers) write_container_folder(dir, c);
    write_others(dir, u.others);
}

StoreWriter::StoreWriter(fs::path packages_root) : root_(std::move(packages_root)) {}

GameSpec& StoreWriter::game(const std::string& title) {
    auto package = package_of(title);
    if (!package) throw std::invalid_argument("not a catalogued title: " + title);
    // `this->` is needed because the local variable hides the method of the same name.
    return this->package(std::string(*package));
}

// Adds a new entry on each call, even for a repeated name; both then write into the same package
// folder.
GameSpec& StoreWriter::package(const std::string& package) {
    games_.push_back(GameSpec{package, {}, {}, true});
    return games_.back();
}

// The last call wins. An empty text still produces a file, of zero bytes.
void StoreWriter::identity(const std::string& text) { identity_ = text; }

// Adds to what is already under the root and deletes nothing. GUIDs stay in the description, so a
// second call writes to the same paths.
void StoreWriter::write() {
    fs::create_directories(root_);
    for (GameSpec& g : games_) {
        fs::path package_dir = root_ / path_from_utf8(g.package);
        fs::create_directories(package_dir);
        // Leaves the bare package folder, without a store, and skips its users and other folders.
        if (!g.has_store) continue;
        fs::path store = save_store_path(root_, g.package);
        fs::create_directories(store);
        for (const std::string& other : g.other_folders) fs::create_directories(store / path_from_utf8(other));
        for (UserSpec& u : g.users) write_user_folder(store / path_from_utf8(u.folder), u);
    }
    if (identity_) {
        fs::path path = identity_file_path(root_);
        write_bytes(path, identity_->data(), identity_->size());
    }
}

}  // namespace sfe::test
