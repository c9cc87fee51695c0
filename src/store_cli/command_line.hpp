// savefile-store's command line: subcommands and options, parsed with CLI11.
// Parsing reads and writes nothing: it yields what to do, or the text to
// print and the exit status (help, version, a usage error).
#pragma once

#include "store_cli/store_export.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sfe {

struct ListRequest {
    std::filesystem::path packages_root;
    bool json = false;
};

// Help and the version go to standard output with status 0; a usage error
// and the usage to standard error with status 2.
struct CommandLineReply {
    std::string text;
    bool to_error = false;
    int status = 0;
};

inline constexpr int usage_error_status = 2;

using StoreCommand = std::variant<ListRequest, ExportRequest, CommandLineReply>;

// `args` without the program name, UTF-8. `default_root` is the packages
// root when --packages is not given; gamertags of a store given with --store
// are looked up under it too.
StoreCommand parse_store_command_line(const std::vector<std::string>& args,
                                      const std::filesystem::path& default_root);

}  // namespace sfe
