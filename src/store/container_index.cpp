#include "store/container_index.hpp"

#include "errors.hpp"
#include "platform/file.hpp"
#include "binary/byte_reader.hpp"
#include "store/fields.hpp"
#include "store/guid.hpp"
#include "text.hpp"

#include <algorithm>
#include <memory>

namespace sfe {

namespace fs = std::filesystem;

IndexHeader parse_index_header(ByteReader& in) {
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

IndexRecord parse_index_record(ByteReader& in, std::int32_t index) {
    const char* record = "container record";
    IndexRecord r;
    r.name = read_utf16_str(in, {record, index, "name"});
    read_utf16_str(in, {record, index, "second text"});
    read_utf16_str(in, {record, index, "third text"});
    r.number = in.u8({record, index, "number"});
    in.skip(4);
    r.guid = read_guid(in, {record, index, "GUID"});
    read_filetime(in, {record, index, "creation time"});
    in.skip(16);
    return r;
}

void parse_file_list(ByteReader& in, const std::function<void(FileRecord)>& on_record) {
    in.skip(4);
    std::int32_t file_count = in.i32le("file count");
    for (std::int32_t i = 0; i < file_count; ++i) {
        const char* record = "file record";
        FileRecord f;
        f.name = read_utf16_str(in, {record, i, "name"}, 64);
        f.first = read_guid(in, {record, i, "first GUID"});
        f.second = read_guid(in, {record, i, "second GUID"});
        on_record(std::move(f));
    }
}

std::vector<FileRecord> parse_file_list(ByteReader& in) {
    std::vector<FileRecord> files;
    parse_file_list(in, [&](FileRecord f) { files.push_back(std::move(f)); });
    return files;
}

std::optional<ContainerFile> resolve_data_file(FileRecord r, const std::shared_ptr<const Folder>& user_dir,
                                               const Guid& folder, const std::string& container_name,
                                               const ProblemHandler& on_problem) {
    FileRef first_file(user_dir, folder, r.first);
    // One data file named: taken as it is; a missing one fails only where
    // its bytes are used.
    if (r.first == r.second) return ContainerFile{std::move(r.name), std::move(first_file)};
    FileRef second_file(user_dir, folder, r.second);
    bool has_first = regular_file_at(first_file.full_path());
    bool has_second = regular_file_at(second_file.full_path());
    if (has_first && has_second) {
        on_problem({StoreProblem::Kind::TwoFiles, container_name, std::move(r.name), guid_message(r.first),
                    guid_message(r.second)});
        return std::nullopt;
    }
    if (!has_first && !has_second) {
        on_problem({StoreProblem::Kind::MissingFile, container_name, std::move(r.name), {}, {}});
        return std::nullopt;
    }
    return ContainerFile{std::move(r.name), has_first ? std::move(first_file) : std::move(second_file)};
}

namespace {
// The shortest container record: three empty texts and the fixed fields.
constexpr std::uint64_t min_container_record_size = 3 * 4 + 1 + 4 + 16 + 8 + 16;

}  // namespace

UserContainers read_user_containers(const fs::path& user_wgs_dir, const ProblemHandler& on_problem) {
    ByteReader in(user_wgs_dir / "containers.index");
    IndexHeader header = parse_index_header(in);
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
        IndexRecord record = parse_index_record(in, i);
        // The folder's file list, container.N. Opened at once: its absence
        // is an answer, like that of a data file.
        std::unique_ptr<InputFile> list = InputFile::open_regular(
            FileBelow{user_dir, guid_name(record.guid) + "/container." + std::to_string(record.number)});
        if (!list) {
            on_problem({StoreProblem::Kind::MissingContainer, std::move(record.name), {}, {}, {}});
            continue;
        }
        Container c;
        ByteReader list_reader(std::move(list));
        // Each file is resolved as it is read: a problem with one is told
        // before a later record turns out malformed.
        parse_file_list(list_reader, [&](FileRecord f) {
            if (auto file = resolve_data_file(std::move(f), user_dir, record.guid, record.name, on_problem))
                c.files.push_back(std::move(*file));
        });
        c.name = std::move(record.name);
        c.number = record.number;
        result.containers.push_back(std::move(c));
    }
    return result;
}

}  // namespace sfe
