#include "store/container_index.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "platform/file.hpp"
#include "store/byte_reader.hpp"
#include "store/fields.hpp"
#include "store/guid.hpp"
#include "text.hpp"

#include <algorithm>
#include <memory>

namespace sfe {

namespace fs = std::filesystem;

void print_sync_warning(Console& console, std::string_view title) {
    console.print("");
    console.prompt({"  !! " + std::string(title) + " !!",
                    "     Xbox cloud save syncing might not be complete, try again later.",
                    "     Extracted saves for this game might be corrupted!",
                    "     Press enter to skip and continue."});
}

namespace {

// The index header: everything before the container records.
struct IndexHeader {
    std::int32_t container_count;
    std::string store_pkg_name;
};

IndexHeader read_index_header(ByteReader& in) {
    IndexHeader h;
    in.skip(4);
    h.container_count = in.i32le("container count");
    in.skip(4);
    std::string identity = read_utf16_str(in, "package identity");
    h.store_pkg_name = identity.substr(0, identity.find('!'));
    read_filetime(in, "index creation time");
    in.skip(4);
    read_utf16_str(in, "index header text");
    in.skip(8);
    return h;
}

struct ContainerRecord {
    std::string name;
    std::uint8_t number;
    Guid guid;
};

ContainerRecord read_container_record(ByteReader& in, std::int32_t index) {
    const char* record = "container record";
    ContainerRecord r;
    r.name = read_utf16_str(in, {record, index, "name"});
    read_utf16_str(in, {record, index, "second text"});
    read_utf16_str(in, {record, index, "third text"});
    r.number = in.u8({record, index, "number"});
    in.skip(4);
    r.guid = in.guid({record, index, "GUID"});
    read_filetime(in, {record, index, "creation time"});
    in.skip(16);
    return r;
}

// Reads one container's file list and resolves each file to its data file.
std::vector<ContainerFile> read_file_list(ByteReader& in, const std::shared_ptr<const Folder>& user_dir,
                                          const Guid& folder, const std::string& container_name,
                                          Console& console) {
    std::vector<ContainerFile> files;
    in.skip(4);
    std::int32_t file_count = in.i32le("file count");
    for (std::int32_t i = 0; i < file_count; ++i) {
        const char* record = "file record";
        std::string name = read_utf16_str(in, {record, i, "name"}, 64);
        Guid first = in.guid({record, i, "first GUID"});
        Guid second = in.guid({record, i, "second GUID"});
        FileRef first_file(user_dir, folder, first);
        if (first == second) {
            // One data file named: taken as it is; a missing one fails only
            // where its bytes are used.
            files.push_back({std::move(name), std::move(first_file)});
            continue;
        }
        FileRef second_file(user_dir, folder, second);
        bool has_first = regular_file_at(first_file.full_path());
        bool has_second = regular_file_at(second_file.full_path());
        if (has_first && has_second) {
            print_sync_warning(console, "Two files exist for container \"" + container_name +
                                            "\" file \"" + name + "\": " + guid_message(first) +
                                            " and " + guid_message(second) +
                                            ", can't choose one");
        } else if (!has_first && !has_second) {
            print_sync_warning(console, "Missing file \"" + name + "\" inside container \"" +
                                            container_name + "\"");
        } else {
            files.push_back({std::move(name), has_first ? std::move(first_file) : std::move(second_file)});
        }
    }
    return files;
}

// The shortest container record: three empty texts and the fixed fields.
constexpr std::uint64_t min_container_record_size = 3 * 4 + 1 + 4 + 16 + 8 + 16;

}  // namespace

UserContainers read_user_containers(const fs::path& user_wgs_dir, Console& console) {
    ByteReader in(user_wgs_dir / "containers.index");
    IndexHeader header = read_index_header(in);
    UserContainers result;
    result.store_pkg_name = std::move(header.store_pkg_name);
    // Room for the records that the bytes there can hold, never more than
    // the count states.
    if (header.container_count > 0)
        result.containers.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(std::uint64_t(header.container_count), in.remaining() / min_container_record_size)));
    // Every data file's path starts here: one copy for them all, and the
    // folder held open to open the files below it.
    auto user_dir = std::make_shared<const Folder>(user_wgs_dir, true);
    for (std::int32_t i = 0; i < header.container_count; ++i) {
        ContainerRecord record = read_container_record(in, i);
        // The folder's file list, container.N. Opened at once: its absence
        // is an answer, like that of a data file.
        std::unique_ptr<InputFile> list = InputFile::open_regular(
            FileBelow{user_dir, guid_name(record.guid) + "/container." + std::to_string(record.number)});
        if (!list) {
            print_sync_warning(console, "Missing container \"" + record.name + "\"");
            continue;
        }
        Container c;
        ByteReader list_reader(std::move(list));
        c.files = read_file_list(list_reader, user_dir, record.guid, record.name, console);
        c.name = std::move(record.name);
        c.number = record.number;
        result.containers.push_back(std::move(c));
    }
    return result;
}

}  // namespace sfe
