#include "store_cli/command_line.hpp"

#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "text.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace sfe {

namespace {

constexpr const char* program_name = "savefile-store";

// A folder that must be there; what is wrong with it otherwise, in words.
std::optional<std::string> not_a_folder(const char* option, const std::string& value) {
    try {
        platform::FileKind kind = platform::file_kind(path_from_utf8(value));
        if (kind == platform::FileKind::folder) return std::nullopt;
        return std::string(option) + ": \"" + value + "\" " +
               (kind == platform::FileKind::absent ? "does not exist" : "is not a folder");
    } catch (const std::exception& e) {
        return std::string(option) + ": " + e.what();
    }
}

struct Parser {
    CLI::App app{"Lists the Xbox Game Pass for PC save stores and exports their saves into ZIP archives,\n"
                 "one per game and user. Never waits for input.",
                 program_name};
    CLI::App* list = nullptr;
    CLI::App* exp = nullptr;

    std::string list_packages;
    bool list_json = false;

    std::string export_packages, export_store, export_out;
    std::vector<std::string> games, users;
    bool raw = false;

    Parser() {
        app.set_version_flag("--version", std::string(program_name) + " " + SFE_VERSION,
                             "Print the version and exit");
        app.set_help_flag("-h,--help", "Print this help and exit");
        // At most one command; none is a usage error said after parsing,
        // so that words not understood are named first.
        app.require_subcommand(0, 1);
        app.get_formatter()->label("SUBCOMMAND", "COMMAND");
        const std::string statuses =
            "Exit status: 0 done, 1 nothing to list or export, 2 usage error,\n"
            "3 a game or user failed (the others were done).";
        app.footer("Run \"savefile-store COMMAND --help\" for the options of a command.\n" + statuses);

        list = app.add_subcommand("list", "List every package that holds a save store, and its users");
        list->group("Commands");
        list->set_help_flag("-h,--help", "Print this help and exit");
        list->footer(statuses);
        list->add_option("--packages", list_packages,
                         "The packages folder (default: %LOCALAPPDATA%\\Packages)")
            ->type_name("DIR");
        list->add_flag("--json", list_json, "Print one JSON document instead of a table");

        exp = app.add_subcommand("export", "Write one ZIP archive per game and user");
        exp->group("Commands");
        exp->set_help_flag("-h,--help", "Print this help and exit");
        exp->footer(statuses);
        CLI::Option* packages =
            exp->add_option("--packages", export_packages,
                            "The packages folder to export from (default: %LOCALAPPDATA%\\Packages)")
                ->type_name("DIR");
        CLI::Option* store =
            exp->add_option("--store", export_store,
                            "Export one store folder (a game's SystemAppData\\wgs), wherever it lies")
                ->type_name("WGS_FOLDER");
        packages->excludes(store);
        store->excludes(packages);
        exp->add_option("--game", games,
                        "Only this game: its title or package family name (repeatable)")
            ->type_name("TITLE_OR_PACKAGE")
            ->allow_extra_args(false);
        exp->add_option("--user", users, "Only this user: gamertag or numeric id (repeatable)")
            ->type_name("LABEL")
            ->allow_extra_args(false);
        exp->add_flag("--raw", raw, "Every file as container/file, for catalogued games too");
        exp->add_option("--out", export_out, "Where the archives go (default: the working folder)")
            ->type_name("DIR");
    }

    // The help of the command given, or of the program.
    std::string help() {
        // A command is required, though parsing lets its absence through to
        // say first what it did not understand: the usage says so.
        app.require_subcommand(1, 1);
        return app.help();
    }

    // The usage of the command the error is about, after the error.
    CommandLineReply usage_error(const std::string& message) {
        return {std::string(program_name) + ": error: " + message + "\n\n" + help(), true, usage_error_status};
    }
};

}  // namespace

StoreCommand parse_store_command_line(const std::vector<std::string>& args, const std::filesystem::path& default_root) {
    Parser p;
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        p.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return CommandLineReply{p.help(), false, 0};
    } catch (const CLI::CallForVersion& e) {
        return CommandLineReply{std::string(e.what()) + "\n", false, 0};
    } catch (const CLI::ParseError& e) {
        return p.usage_error(e.what());
    }

    if (!p.list->parsed() && !p.exp->parsed()) return p.usage_error("a command is required: list or export");
    // Folders named must be folders: a mistyped one is no empty store.
    if (p.list->parsed()) {
        if (p.list->count("--packages"))
            if (auto wrong = not_a_folder("--packages", p.list_packages)) return p.usage_error(*wrong);
        ListRequest r;
        r.packages_root = p.list->count("--packages") ? path_from_utf8(p.list_packages) : default_root;
        r.json = p.list_json;
        return r;
    }
    for (auto [option, value] : {std::pair<const char*, const std::string*>{"--packages", &p.export_packages},
                                 {"--store", &p.export_store},
                                 {"--out", &p.export_out}})
        if (p.exp->count(option))
            if (auto wrong = not_a_folder(option, *value)) return p.usage_error(*wrong);
    ExportRequest r;
    r.packages_root = p.exp->count("--packages") ? path_from_utf8(p.export_packages) : default_root;
    if (p.exp->count("--store")) r.store = path_from_utf8(p.export_store);
    r.games = p.games;
    r.users = p.users;
    r.raw = p.raw;
    if (p.exp->count("--out")) r.out = path_from_utf8(p.export_out);
    r.gamertags_root = default_root;
    return r;
}

}  // namespace sfe
