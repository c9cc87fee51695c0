// Reads a user's save folder: containers.index, each container's file list
// (container.{number}), and which data file holds each file. The parsers
// turn bytes into records and know nothing else; resolving the data files
// looks at the file system; problems of a store whose sync may not be
// complete go to a handler, which the caller turns into words.
#pragma once

#include "binary/byte_reader.hpp"
#include "store/containers.hpp"
#include "store/guid.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sfe {

class Folder;

// containers.index: a header, then one record per container.
struct IndexHeader {
    std::int32_t container_count = 0;
    std::string store_pkg_name;  // the package identity before its "!"
};
struct IndexRecord {
    std::string name;
    std::uint8_t number = 0;  // of the file list, container.{number}
    Guid guid;                // the container's folder
};

// Malformed data raises a FormatError naming the offset and the field.
IndexHeader parse_index_header(ByteReader& in);
IndexRecord parse_index_record(ByteReader& in, std::int32_t index);

// A container's file list: one record per file, naming up to two data files.
struct FileRecord {
    std::string name;  // at most 64 UTF-16 code units
    Guid first;
    Guid second;
};

// Hands over each record as it is read.
void parse_file_list(ByteReader& in, const std::function<void(FileRecord)>& on_record);
std::vector<FileRecord> parse_file_list(ByteReader& in);

// What a store whose sync may not be complete can show.
struct StoreProblem {
    enum class Kind {
        MissingContainer,  // a container's file list is missing
        MissingFile,       // neither of a file's two data files exists
        TwoFiles,          // both exist, and neither can be chosen
    } kind;
    std::string container;
    std::string file;  // MissingFile and TwoFiles
    std::string first_data_file, second_data_file;  // TwoFiles: their GUIDs
};
using ProblemHandler = std::function<void(const StoreProblem&)>;

// The data file of a record, below the user's folder: the one of its two
// GUIDs that exists. Nothing, and the problem told, when neither or both do.
std::optional<ContainerFile> resolve_data_file(FileRecord record, const std::shared_ptr<const Folder>& user_dir,
                                               const Guid& folder, const std::string& container_name,
                                               const ProblemHandler& on_problem);

// Reads the whole index and every file list. A container or file with a
// problem is told to `on_problem` and left out. Malformed data raises a
// FormatError.
UserContainers read_user_containers(const std::filesystem::path& user_wgs_dir, const ProblemHandler& on_problem);

}  // namespace sfe
