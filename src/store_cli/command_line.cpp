/*
 * Turns the program's arguments into one checked request for a command, or into a reply to print.
 * CLI11 fills the members of a Parser; then wildcards are expanded, options that clash are
 * refused, the folders named are examined, and the values are copied into the request of the
 * command given. The order matters, because the folder checks must see the expanded paths. A fault
 * found on the way becomes a one-line usage error that names the help to read.
 */
#include "store_cli/command_line.hpp"

#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "platform/long_path.hpp"
#include "platform/wildcards.hpp"
#include "platform/text_encoding.hpp"
#include "store_cli/common/output_lock.hpp"
#include "text.hpp"

#include <CLI/CLI.hpp>

namespace sfe {

namespace {

constexpr const char* program_name = "savefile-store";

// Stands under the program's own help and that of list, export and salvage. The commands verify
// and place have texts of their own, since some codes mean something else there: 4 from verify can
// say that an archive differs from the store.
const char* const statuses =
    "Exit status: 0 all that was asked for was done; 1 nothing to do (no store, no\n"
    "game, no saves listed); 2 usage error (nothing read or written); 3 a game or\n"
    "user failed (its archive not written: also a user whose store lists saves of\n"
    "which none could be written), or another run holds --out;\n"
    "4 done, but saves were left out or a filter matched nothing;\n"
    "130 Ctrl+C; 143 SIGTERM; 129 SIGHUP (an unfinished archive is removed;\n"
    "--keep removes nothing more). place: 2 also a choice to make (several games,\n"
    "users or Steam folders), 3 also refused; see \"savefile-store place --help\".";

const char* const verify_statuses =
    "Exit status: 0 every archive is good (and the same as the store); 2 usage error;\n"
    "3 an archive is damaged or cannot be read, or the store cannot be read;\n"
    "4 the archives are good but differ from the store, or a filter matched nothing;\n"
    "130 Ctrl+C; 143 SIGTERM; 129 SIGHUP.";

const char* const place_statuses =
    "Exit status: 0 placed (a dry run: the real run would place now); 1 nothing to place;\n"
    "2 usage error, or a choice to make (several games, users or Steam folders; --into\n"
    "needed; --steam-user no account here), nothing written; 3 refused or failed, the\n"
    "folder as it was (also: another placing into it, --wait-lock waits; an earlier one\n"
    "unfinished, --undo puts it back; a dry run: the real run would be refused or fail\n"
    "now, as while Steam runs, or for a folder it cannot write or a full disk); 4 placed,\n"
    "but saves were left out, a store could not be read or a filter matched nothing;\n"
    "5 files could not be put back as they were (named, with where their copies are);\n"
    "130 Ctrl+C; 143 SIGTERM; 129 SIGHUP.";

// A path given on the command line as a person reads it back: in full, the
// way the system shows paths (a relative "..\\saves" as the folder it names).
std::string shown_operand(const std::string& value) { return display_path(path_from_utf8(value)); }

// What is wrong with a folder named by an option, in words; nothing when it
// is a folder (or, where `may_be_missing`, nothing at all yet).
std::optional<std::string> not_a_folder(const std::string& option, const std::string& value, bool may_be_missing = false) {
    std::error_code ec;
    platform::FileKind kind = platform::file_kind(path_from_utf8(value), ec);
    // The error is looked at before the kind, so a path that could not be examined is reported as
    // such, with the system's reason, and not as missing or of the wrong type.
    if (ec) return option + ": cannot examine \"" + shown_operand(value) + "\": " + platform::system_message(ec);
    // With `may_be_missing` an absent path passes, but a file that already has that name is still
    // refused.
    if (kind == platform::FileKind::folder || (may_be_missing && kind == platform::FileKind::absent)) return std::nullopt;
    return option + ": \"" + shown_operand(value) + "\" " + (kind == platform::FileKind::absent ? "does not exist" : "is not a folder");
}

}  // namespace

// Gives the same three kinds of answer as not_a_folder, but names no option and adds a hint for a
// missing folder. An empty result means that the path is a folder; whether it is a folder of
// packages is left to wrong_kind.
std::optional<std::string> packages_folder_problem(const std::filesystem::path& folder) {
    const std::string shown = "the packages folder \"" + display_path(folder) + "\"";
    std::error_code ec;
    platform::FileKind kind = platform::file_kind(folder, ec);
    if (ec) return "cannot examine " + shown + ": " + platform::system_message(ec);
    if (kind == platform::FileKind::folder) return std::nullopt;
    // Most often a drive, or the folder that holds the packages, that is
    // not mounted, rather than a store with nothing in it.
    if (kind == platform::FileKind::absent) return shown + " does not exist (is the drive mounted?)";
    return shown + " is not a folder";
}

// `command` may be empty, and then the program's own help is named. With "export" and "bad" the
// text is: savefile-store: error: bad; see 'savefile-store export --help'. The flag in the reply
// is true here and false for the help and version replies.
CommandLineReply usage_error_reply(const std::string& command, const std::string& message) {
    // CLI11's messages are one line, but one line is what is promised.
    std::string line = message;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    const std::string help = std::string(program_name) + (command.empty() ? "" : " " + command) + " --help";
    return {std::string(program_name) + ": error: " + line + "; see '" + help + "'\n", true, usage_error_status};
}

namespace {

// What is wrong with --wait-lock's value, if anything; else `wait` takes it.
std::optional<std::string> wait_lock_fault(const std::string& text, std::chrono::seconds& wait) {
    const std::optional<std::chrono::seconds> parsed = parse_wait_duration(text);
    if (!parsed) return "--wait-lock: \"" + text + "\" is no duration such as 30s, 5m or 1h";
    // Exactly 24h passes, as only a longer wait is refused. `wait` is written after both tests, so
    // a refused value leaves it as the caller had it.
    if (*parsed > max_wait_lock)
        return "--wait-lock: \"" + text + "\" is longer than the longest wait, 24h (86400 s)";
    wait = *parsed;
    return std::nullopt;
}

std::string parent_text(const std::string& value) {
    // Shown first: "store/user/" has the parent "store" only once the
    // trailing separator is gone.
    return display_path(platform::shown_path(path_from_utf8(value)).parent_path());
}

// A folder of the wrong kind for the option, and the option meant.
std::optional<std::string> wrong_kind(bool for_store, const std::string& value) {
    const std::filesystem::path folder = path_from_utf8(value);
    const std::string shown = shown_operand(value);
    const std::string store_of_package = display_path(folder / "SystemAppData" / "wgs");
    // A packages folder and a store folder each suit one of the two options, and where they do,
    // the case breaks out to the empty result. A package's folder or a user's folder suits
    // neither, so those cases return a hint for both options. A folder that guess_folder cannot
    // tell is let through, not refused.
    switch (guess_folder(folder)) {
    case FolderGuess::packages_folder:
        if (for_store) return "--store: \"" + shown + "\" is a packages folder, not a store folder; use --packages \"" + shown + "\"";
        break;
    case FolderGuess::package_folder:
        return std::string(for_store ? "--store" : "--packages") + ": \"" + shown +
               "\" is one package's folder; its store is --store \"" + store_of_package + "\"";
    case FolderGuess::store_folder:
        if (!for_store) return "--packages: \"" + shown + "\" is a store folder, not a packages folder; use --store \"" + shown + "\"";
        break;
    case FolderGuess::user_folder:
        return std::string(for_store ? "--store" : "--packages") + ": \"" + shown +
               "\" is one user's folder in a store; the store is --store \"" + parent_text(value) + "\"";
    case FolderGuess::unknown: break;
    }
    return std::nullopt;
}

// The options of one command that reads stores.
struct Common {
    std::string packages, store;
    std::vector<std::string> games, users;
    bool json = false, quiet = false;
    // Kept because count() on them tells whether the option was given, which the strings alone do
    // not show: an empty string may be the default or what was typed. The options themselves
    // belong to the CLI11 command.
    CLI::Option* packages_option = nullptr;
    CLI::Option* store_option = nullptr;

    // Binds the shared options to the members of this object, which CLI11 fills while it parses,
    // so the object must stay in place until parsing is over. `verb` completes the help text:
    // "export from" gives "The packages folder to export from".
    void add_to(CLI::App* command, const char* verb) {
        packages_option = command->add_option("--packages", packages,
                                              std::string("The packages folder to ") + verb +
                                                  " (default: %LOCALAPPDATA%\\Packages)")
                              ->type_name("DIR");
        store_option = command->add_option("--store", store,
                                           std::string("One store folder to ") + verb +
                                               " (a game's SystemAppData\\wgs), wherever it lies")
                           ->type_name("WGS_FOLDER");
        // CLI11 itself refuses a command line with both options, so the code after parsing need
        // not decide which of the two wins.
        packages_option->excludes(store_option);
        store_option->excludes(packages_option);
        // Without allow_extra_args(false) an option bound to a vector goes on taking the plain
        // words after it: in "verify -g A x.zip" the archive would become a second game. Repeating
        // the option still adds values. The same holds for --user.
        command->add_option("-g,--game", games, "Only this game: its title or package family name (repeatable)")
            ->type_name("TITLE_OR_PACKAGE")
            ->allow_extra_args(false);
        command->add_option("-u,--user", users, "Only this user: gamertag or numeric id (repeatable)")
            ->type_name("LABEL")
            ->allow_extra_args(false);
        command->add_flag("--json", json, "Print one JSON document instead of text");
        command->add_flag("-q,--quiet", quiet, "No warnings (errors are still shown)");
    }
};

// Keeps the CLI11 definition together with the variables it writes to. The app holds references to
// these members, so a Parser is built where it is used and must not be copied or moved. Each
// command has its own Common, so its options are counted apart from those of the other commands.
struct Parser {
    CLI::App app{"Lists the Xbox Game Pass for PC save stores and exports their saves into ZIP archives,\n"
                 "one per game and user; salvages the files that a store's index no longer names, and\n"
                 "checks archives it wrote; puts a game's saves where its Steam version reads them.\n"
                 "Never waits for input.",
                 program_name};
    // These point to commands that `app` owns. The constructor sets them, and the code after
    // parsing asks them which command was given and which options it had.
    CLI::App* list = nullptr;
    CLI::App* exp = nullptr;
    CLI::App* salvage = nullptr;
    CLI::App* ver = nullptr;
    CLI::App* place = nullptr;

    Common list_common, export_common, salvage_common, verify_common, place_common;
    std::string place_from, place_into, place_steam, place_steam_user, place_backup_dir, place_undo, place_wait_lock;
    bool place_dry_run = false, place_verbose = false;
    std::string out;
    bool raw = false, dry_run = false;
    bool if_changed = false;
    int keep = 0;
    // Durations stay text while CLI11 parses. They are read later with parse_wait_duration, so
    // that a bad one gets a message with examples of what is accepted.
    std::string wait_lock, salvage_wait_lock;
    std::string salvage_out;
    bool salvage_dry_run = false;
    std::vector<std::string> verify_archives;
    bool against_store = false, verify_raw = false;

    Parser() {
        app.set_version_flag("--version", std::string(program_name) + " " + SFE_VERSION,
                             "Print the version and exit");
        app.set_help_flag("-h,--help", "Print this help and exit");
        // At most one command; none is a usage error said after parsing,
        // so that words not understood are named first.
        app.require_subcommand(0, 1);
        app.get_formatter()->label("SUBCOMMAND", "COMMAND");
        app.footer(std::string("Run \"savefile-store COMMAND --help\" for the options of a command.\n") + statuses);

        list = app.add_subcommand("list", "List every package that holds a save store, and its users");
        list->group("Commands");
        list->set_help_flag("-h,--help", "Print this help and exit");
        list->footer(statuses);
        list_common.add_to(list, "list");

        exp = app.add_subcommand("export", "Write one ZIP archive per game and user");
        exp->group("Commands");
        exp->set_help_flag("-h,--help", "Print this help and exit");
        exp->footer(statuses);
        export_common.add_to(exp, "export from");
        exp->add_flag("--raw", raw, "Every file as container/file, for catalogued games too");
        exp->add_option("-o,--out", out, "Where the archives go, made when missing (default: the working folder)")
            ->type_name("DIR");
        exp->add_flag("-n,--dry-run", dry_run, "Show what would be written, and create nothing");
        exp->add_flag("--if-changed", if_changed,
                      "Write nothing for a game and user whose newest archive in --out holds the same saves");
        exp->add_option("--keep", keep, "Keep N archives of each game and user in --out, removing the oldest")
            ->type_name("N");
        exp->add_option("--wait-lock", wait_lock,
                        "When another run holds --out, wait up to this long for it (30s, 5m, 1h; "
                        "at most 24h) instead of failing at once")
            ->type_name("DURATION");

        salvage = app.add_subcommand("salvage",
                                     "Write one ZIP archive per user of the files that the index no longer names");
        salvage->group("Commands");
        salvage->set_help_flag("-h,--help", "Print this help and exit");
        salvage->footer(statuses);
        salvage_common.add_to(salvage, "salvage from");
        salvage->add_option("-o,--out", salvage_out,
                            "Where the archives go, made when missing (default: the working folder)")
            ->type_name("DIR");
        salvage->add_flag("-n,--dry-run", salvage_dry_run, "Show what would be written, and create nothing");
        salvage->add_option("--wait-lock", salvage_wait_lock,
                            "When another run holds --out, wait up to this long for it (30s, 5m, 1h; "
                            "at most 24h) instead of failing at once")
            ->type_name("DURATION");

        ver = app.add_subcommand("verify", "Check archives whole, and compare them with the store");
        ver->group("Commands");
        ver->set_help_flag("-h,--help", "Print this help and exit");
        ver->footer(verify_statuses);
        // Not marked as required, so a missing archive gets past CLI11 and is named in a message
        // after parsing.
        ver->add_option("ARCHIVE", verify_archives, "The archives to check")->type_name("");
        ver->add_flag("--against-store", against_store,
                      "Also compare each archive with what export would write now");
        ver->add_flag("--raw", verify_raw, "With --against-store: compare with what export --raw would write");
        verify_common.add_to(ver, "compare with");

        place = app.add_subcommand("place", "Put one game's saves where its Steam version reads them");
        place->group("Commands");
        place->set_help_flag("-h,--help", "Print this help and exit");
        place->footer(place_statuses);
        // Must come before the description is changed below: --game exists on this command only
        // once add_to has registered it, and get_option throws for a name it does not know.
        place_common.add_to(place, "place from");
        // One game is placed: -g chooses it, once.
        place->get_option("--game")->description(
            "The game to place: its title or package family name (once; with --from, the archive's game where "
            "its name does not tell)");
        place->add_option("--from", place_from,
                          "Place the saves of this archive (of export or the extractor); not with --packages, "
                          "--store or --user")
            ->type_name("ARCHIVE");
        place->add_option("--into", place_into,
                          "Into this folder, which must exist (default: the Steam version's); not with --steam or "
                          "--steam-user")
            ->type_name("DIR");
        place->add_option("--steam", place_steam, "Steam's folder (default: the one found)")->type_name("DIR");
        place->add_option("--steam-user", place_steam_user,
                          "The Steam account: 32-bit account id or 64-bit Steam id (digits; not the persona name)")
            ->type_name("ID");
        place->add_option("--backup-dir", place_backup_dir,
                          "Where the backup archive of the files replaced goes (default: the working folder)")
            ->type_name("DIR");
        place->add_flag("-n,--dry-run", place_dry_run, "Show the plan, and write nothing");
        place->add_option("--undo", place_undo,
                          "Put the folder back as it was before the placing of this backup archive")
            ->type_name("ARCHIVE");
        place->add_option("--wait-lock", place_wait_lock,
                          "Wait up to this long (30s, 5m, 1h) for another placing into the folder to end")
            ->type_name("DURATION");
        // The number in this help text is taken from place_listed_files, so it follows that
        // constant when it changes.
        place->add_flag("-v,--verbose", place_verbose,
                        "List every file in the text report (by default the first " +
                            std::to_string(place_listed_files) + " of a long list, and how many more)");
    }

    // The help of the command given, or of the program.
    std::string help() {
        // A command is required, though parsing lets its absence through to
        // say first what it did not understand: the usage says so.
        app.require_subcommand(1, 1);
        // Called once parsing has ended, so the stricter count of commands changes the usage text
        // and refuses nothing.
        return app.help();
    }

    // What is wrong, and the help of the command it is about.
    CommandLineReply usage_error(const std::string& message) {
        // Holds the command met while parsing, if there was one. With none, the message points to
        // the help of the program itself.
        const std::vector<CLI::App*> commands = app.get_subcommands();
        return usage_error_reply(commands.empty() ? "" : commands.back()->get_name(), message);
    }
};

// What place's options cannot be together, and folders that must exist.
std::optional<std::string> place_options_error(Parser& p) {
    // Undoing takes no saves and looks for no Steam folder, so this case is settled first and the
    // rules further down do not apply to it. --into may go with it if the folder exists. The names
    // in this list must be registered on place, because count() throws for an unknown one.
    if (p.place->count("--undo")) {
        for (const char* o : {"--packages", "--store", "--user", "--game", "--from", "--steam", "--steam-user",
                              "--backup-dir", "--dry-run"})
            if (p.place->count(o)) return std::string(o) + " chooses saves to place; --undo puts a folder back";
        if (p.place->count("--into"))
            if (auto wrong = not_a_folder("--into", p.place_into)) return wrong;
        return std::nullopt;
    }
    // The archive supplies the saves, so the options that pick them from a store are refused and
    // not silently ignored. One --game may stay, for an archive whose name does not tell its game.
    if (p.place->count("--from")) {
        for (const char* o : {"--packages", "--store", "--user"})
            if (p.place->count(o)) return std::string(o) + " chooses saves in a store; --from places an archive's";
        if (p.place_common.games.size() > 1) return "--from: at most one --game, the archive's";
    }
    // --into already names the target, so the options that serve to find it are refused. The
    // folder must exist: not_a_folder is called without `may_be_missing`, unlike for --out.
    if (p.place->count("--into")) {
        if (auto wrong = not_a_folder("--into", p.place_into)) return wrong;
        for (const char* o : {"--steam", "--steam-user"})
            if (p.place->count(o)) return std::string(o) + " finds the Steam version's folder; --into names the folder";
    }
    if (p.place->count("--steam"))
        if (auto wrong = not_a_folder("--steam", p.place_steam)) return wrong;
    if (p.place->count("--backup-dir"))
        if (auto wrong = not_a_folder("--backup-dir", p.place_backup_dir)) return wrong;
    return std::nullopt;
}

// An operand that names one file or folder, its wildcards expanded where no
// shell did (Windows): the one path it matches stands in its place. A
// pattern that matches several, or nothing, is a usage error: nothing is
// read or written.
std::optional<std::string> expand_one(const char* option, std::string& value) {
    // A single match overwrites the option's value, so later steps work with the real name: if
    // C:\x\w* matches just wgs, the value becomes C:\x\wgs. In the other cases the value stays as
    // typed and the message shows it.
    const std::filesystem::path given = path_from_utf8(value);
    const std::vector<std::filesystem::path> found = platform::expand_operand(given);
    if (found.size() == 1) {
        value = path_text(found.front());
        return std::nullopt;
    }
    const std::string shown = "\"" + display_path(given) + "\"";
    if (found.empty()) return std::string(option) + ": no file or folder matches " + shown;
    std::string names;
    // At most three names are listed. Five matches give the first three, then "...", while the
    // count in the message still says 5.
    for (std::size_t i = 0; i < found.size() && i < 3; ++i)
        names += (i ? ", " : "") + ("\"" + path_text(found[i].filename()) + "\"");
    if (found.size() > 3) names += ", ...";
    return std::string(option) + ": " + shown + " matches " + std::to_string(found.size()) + " names (" + names +
           "); give one";
}

// Each option that names one existing file or folder, expanded as above.
// --out is not among them: it may name a folder still to be made.
std::optional<std::string> expand_single_operands(Parser& p) {
    // The options of commands that were not given have a count of 0, so all five Common objects
    // can be walked without asking which command ran. The pointers lead into the Parser, so an
    // expanded path lands where the later checks read it.
    std::vector<std::pair<const char*, std::string*>> operands;
    for (Common* c : {&p.list_common, &p.export_common, &p.salvage_common, &p.verify_common, &p.place_common}) {
        if (c->packages_option->count()) operands.push_back({"--packages", &c->packages});
        if (c->store_option->count()) operands.push_back({"--store", &c->store});
    }
    for (auto [option, value] : {std::pair{"--from", &p.place_from}, {"--undo", &p.place_undo},
                                 {"--into", &p.place_into}, {"--steam", &p.place_steam},
                                 {"--backup-dir", &p.place_backup_dir}})
        if (p.place->count(option)) operands.push_back({option, value});
    // Stops at the first operand that fails. Those before it may already be rewritten, which does
    // not matter because the caller then returns a usage error.
    for (auto [option, value] : operands)
        if (auto wrong = expand_one(option, *value)) return wrong;
    return std::nullopt;
}

// verify's archives, wildcards expanded where no shell did: each pattern
// gives the files it matches, in a shell's order; one that matches none
// stays, to be said as an archive that cannot be read.
void add_verify_archives(const Parser& p, VerifyRequest& v) {
    // A pattern without a match goes into both lists. If "a*.zip" matches two files and "b*.zip"
    // none, `archives` gets three entries and `unmatched` one. The order of the arguments is kept.
    for (const std::string& a : p.verify_archives) {
        const std::filesystem::path given = path_from_utf8(a);
        std::vector<std::filesystem::path> found = platform::expand_operand(given);
        if (found.empty()) {
            v.archives.push_back(given);
            v.unmatched.push_back(given);
        }
        for (std::filesystem::path& f : found) v.archives.push_back(std::move(f));
    }
}

// Serves both ways of placing. For --from and --undo the caller passes an empty CommonOptions, so
// json, quiet and the games have to be filled in here; for a store they are already set to the
// same values. The wait for the lock is not handled here: the caller adds it.
PlaceRequest place_request(Parser& p, CommonOptions common) {
    PlaceRequest r;
    r.common = std::move(common);
    r.common.json = p.place_common.json;
    r.common.quiet = p.place_common.quiet;
    r.common.from.games = p.place_common.games;
    // A path is converted and stored only if its option was given; otherwise the field keeps the
    // default of PlaceRequest.
    if (p.place->count("--from")) r.from = path_from_utf8(p.place_from);
    if (p.place->count("--into")) r.into = path_from_utf8(p.place_into);
    if (p.place->count("--steam")) r.steam = path_from_utf8(p.place_steam);
    if (p.place->count("--steam-user")) r.steam_user = p.place_steam_user;
    if (p.place->count("--backup-dir")) r.backup_dir = path_from_utf8(p.place_backup_dir);
    r.verbose = p.place_verbose;
    r.dry_run = p.place_dry_run;
    if (p.place->count("--undo")) r.undo = path_from_utf8(p.place_undo);
    return r;
}

}  // namespace

// Yields the request of the command given, or a CommandLineReply for help, version and usage
// errors. `default_root` is the packages folder used when neither --packages nor --store is given;
// its absence is an error only for commands that go on to read a store.
StoreCommand parse_store_command_line(const std::vector<std::string>& args,
                                      const std::optional<std::filesystem::path>& default_root,
                                      const std::filesystem::path& gamertags_root) {
    Parser p;
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    // CLI11 reports help and version as exceptions derived from ParseError, so their handlers must
    // stand before the general one. In the other order --help would end as a usage error.
    try {
        p.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return CommandLineReply{p.help(), false, 0};
    } catch (const CLI::CallForVersion& e) {
        return CommandLineReply{std::string(e.what()) + "\n", false, 0};
    } catch (const CLI::ParseError& e) {
        return p.usage_error(e.what());
    }
    if (!p.list->parsed() && !p.exp->parsed() && !p.salvage->parsed() && !p.ver->parsed() && !p.place->parsed())
        return p.usage_error("a command is required: list, export, salvage, verify or place");
    if (std::optional<std::string> wrong = expand_single_operands(p)) return p.usage_error(*wrong);
    if (p.place->parsed()) {
        if (std::optional<std::string> wrong = place_options_error(p)) return p.usage_error(*wrong);
        // Tested here so that the two places below that dereference the result of
        // parse_wait_duration for the same text cannot meet an empty one.
        if (p.place->count("--wait-lock") && !parse_wait_duration(p.place_wait_lock))
            return p.usage_error("--wait-lock: \"" + p.place_wait_lock + "\" is no duration such as 30s, 5m or 1h");
        // Neither an archive nor an undo needs a packages folder, so both return before those
        // checks and also work where LOCALAPPDATA is not set.
        if (p.place->count("--from") || p.place->count("--undo")) {
            PlaceRequest r = place_request(p, {});
            if (p.place->count("--wait-lock")) r.wait_lock = *parse_wait_duration(p.place_wait_lock);
            return r;
        }
    }

    const bool listing = p.list->parsed();
    const bool verifying = p.ver->parsed();
    // CLI11 allows at most one command and the case of none has already returned, so the last
    // branch can only be export. `c` refers into the Parser, where the paths are already expanded.
    Common& c = listing     ? p.list_common
                : verifying ? p.verify_common
                : p.salvage->parsed() ? p.salvage_common
                : p.place->parsed() ? p.place_common
                                      : p.export_common;
    if (verifying) {
        if (p.verify_archives.empty()) return p.usage_error("verify: no archive given");
        // Checking archives alone reads no store. Options that choose or compare with one are
        // therefore refused, so that nobody takes the result for a comparison, and the request
        // returns before a packages folder is asked for.
        if (!p.against_store) {
            for (const char* o : {"--packages", "--store", "--game", "--user", "--raw"})
                if (p.ver->count(o)) return p.usage_error(std::string(o) + " is for comparing with the store: add --against-store");
            VerifyRequest v;
            add_verify_archives(p, v);
            v.common.json = c.json;
            v.common.quiet = c.quiet;
            return v;
        }
    }
    // Folders named must be folders of the kind the option takes: a
    // mistyped one is no empty store.
    const bool has_packages = c.packages_option->count() > 0, has_store = c.store_option->count() > 0;
    if (has_packages) {
        // Existence is checked before kind, so a missing folder gets the plain message, and
        // wrong_kind looks at something known to be a folder. --store below keeps the same order.
        if (auto wrong = packages_folder_problem(path_from_utf8(c.packages))) return p.usage_error(*wrong);
        if (auto wrong = wrong_kind(false, c.packages)) return p.usage_error(*wrong);
    }
    if (has_store) {
        if (auto wrong = not_a_folder("--store", c.store)) return p.usage_error(*wrong);
        if (auto wrong = wrong_kind(true, c.store)) return p.usage_error(*wrong);
    }
    if (!has_packages && !has_store && !default_root)
        return p.usage_error("LOCALAPPDATA is not set, so there is no packages folder to read; "
                             "name one with --packages DIR, or a store folder with --store WGS_FOLDER");

    CommonOptions common;
    // With --store and no default root this becomes an empty path. The root for gamertags comes
    // from the caller as a value of its own, so --packages does not change it.
    common.from.packages_root = has_packages ? path_from_utf8(c.packages) : default_root.value_or(std::filesystem::path());
    if (has_store) common.from.store = path_from_utf8(c.store);
    common.from.gamertags_root = gamertags_root;
    common.from.games = c.games;
    common.from.users = c.users;
    common.json = c.json;
    common.quiet = c.quiet;
    // Each command's branch below returns after it has moved `common`, so no later branch finds it
    // emptied. A new branch must do the same.
    if (listing) return ListRequest{std::move(common)};
    if (verifying) {
        VerifyRequest v;
        v.common = std::move(common);
        add_verify_archives(p, v);
        // Can be set without a test, because verify without --against-store has already returned
        // above.
        v.against_store = true;
        v.raw = p.verify_raw;
        return v;
    }

    if (p.place->parsed()) {
        PlaceRequest r = place_request(p, std::move(common));
        if (p.place->count("--wait-lock")) r.wait_lock = *parse_wait_duration(p.place_wait_lock);
        return r;
    }
    if (p.salvage->parsed()) {
        // A folder still to be made is accepted here. Its wildcards were not expanded either, so
        // the name is taken as typed.
        if (p.salvage->count("--out"))
            if (auto wrong = not_a_folder("--out", p.salvage_out, true)) return p.usage_error(*wrong);
        SalvageRequest r;
        r.common = std::move(common);
        if (p.salvage->count("--out")) r.out = path_from_utf8(p.salvage_out);
        r.dry_run = p.salvage_dry_run;
        if (p.salvage->count("--wait-lock")) {
            // Writes straight into the request when the value is good. Without the option the
            // request keeps its own default wait.
            if (auto wrong = wait_lock_fault(p.salvage_wait_lock, r.wait_lock)) return p.usage_error(*wrong);
        }
        return r;
    }

    // What is left from here on is export, since the other four commands have returned.
    if (p.exp->count("--out"))
        if (auto wrong = not_a_folder("--out", p.out, true)) return p.usage_error(*wrong);
    ExportRequest r;
    r.common = std::move(common);
    r.raw = p.raw;
    if (p.exp->count("--out")) r.out = path_from_utf8(p.out);
    r.dry_run = p.dry_run;
    r.if_changed = p.if_changed;
    if (p.exp->count("--keep")) {
        // Zero and negative numbers get past CLI11 because `keep` is an int. They must be stopped
        // before the cast, which would turn -1 into 4294967295. Without the option r.keep is left
        // alone, so the 0 that `keep` starts with is never taken for a request.
        if (p.keep < 1) return p.usage_error("--keep: N must be at least 1, not " + std::to_string(p.keep));
        r.keep = static_cast<unsigned>(p.keep);
    }
    if (p.exp->count("--wait-lock")) {
        if (auto wrong = wait_lock_fault(p.wait_lock, r.wait_lock)) return p.usage_error(*wrong);
    }
    return r;
}

}  // namespace sfe
