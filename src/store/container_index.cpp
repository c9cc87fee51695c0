#include "store/container_index.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "store/byte_reader.hpp"
#include "store/fields.hpp"
#include "store/guid.hpp"
#include "text.hpp"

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

// Whether a regular file exists at `path`. Absence is an answer; a test that
// the system refuses for another reason is a failure.
bool is_regular_file_at(const fs::path& path) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec && st.type() != fs::file_type::not_found) throw io_error("examine", path, ec);
    return fs::is_regular_file(st);
}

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
    std::string where = "container record " + std::to_string(index) + " ";
    ContainerRecord r;
    r.name = read_utf16_str(in, where + "name");
    read_utf16_str(in, where + "second text");
    read_utf16_str(in, where + "third text");
    r.number = in.u8(where + "number");
    in.skip(4);
    r.guid = in.guid(where + "GUID");
    read_filetime(in, where + "creation time");
    in.skip(16);
    return r;
}

// Reads one container's file list and resolves each file to its data file.
std::vector<ContainerFile> read_file_list(const fs::path& list_path, const fs::path& folder,
                                          const std::string& container_name, Console& console) {
    ByteReader in(list_path);
    std::vector<ContainerFile> files;
    in.skip(4);
    std::int32_t file_count = in.i32le("file count");
    for (std::int32_t i = 0; i < file_count; ++i) {
        std::string where = "file record " + std::to_string(i) + " ";
        std::string name = read_utf16_str(in, where + "name", 64);
        Guid first = in.guid(where + "first GUID");
        Guid second = in.guid(where + "second GUID");
        fs::path first_path = folder / guid_name(first);
        if (first == second) {
            // One data file named: taken as it is; a missing one fails only
            // where its bytes are used.
            files.push_back({std::move(name), std::move(first_path)});
            continue;
        }
        fs::path second_path = folder / guid_name(second);
        bool has_first = is_regular_file_at(first_path);
        bool has_second = is_regular_file_at(second_path);
        if (has_first && has_second) {
            print_sync_warning(console, "Two files exist for container \"" + container_name +
                                            "\" file \"" + name + "\": " + guid_message(first) +
                                            " and " + guid_message(second) +
                                            ", can't choose one");
        } else if (!has_first && !has_second) {
            print_sync_warning(console, "Missing file \"" + name + "\" inside container \"" +
                                            container_name + "\"");
        } else {
            files.push_back({std::move(name), has_first ? std::move(first_path)
                                                        : std::move(second_path)});
        }
    }
    return files;
}

}  // namespace

UserContainers read_user_containers(const fs::path& user_wgs_dir, Console& console) {
    ByteReader in(user_wgs_dir / "containers.index");
    IndexHeader header = read_index_header(in);
    UserContainers result;
    result.store_pkg_name = std::move(header.store_pkg_name);
    for (std::int32_t i = 0; i < header.container_count; ++i) {
        ContainerRecord record = read_container_record(in, i);
        fs::path folder = user_wgs_dir / guid_name(record.guid);
        fs::path list_path = folder / ("container." + std::to_string(record.number));
        if (!is_regular_file_at(list_path)) {
            print_sync_warning(console, "Missing container \"" + record.name + "\"");
            continue;
        }
        Container c;
        c.files = read_file_list(list_path, folder, record.name, console);
        c.name = std::move(record.name);
        c.number = record.number;
        result.containers.push_back(std::move(c));
    }
    return result;
}

}  // namespace sfe
