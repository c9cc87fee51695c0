#include "store_cli/store_program.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "games/packages_root.hpp"
#include "platform/environment.hpp"
#include "platform/interrupt.hpp"
#include "store_cli/command_line.hpp"
#include "store_cli/common/messages.hpp"
#include "store_cli/common/store_selection.hpp"
#include "store_cli/export/store_export.hpp"
#include "store_cli/list/listing_json.hpp"
#include "store_cli/list/listing_text.hpp"
#include "store_cli/list/store_survey.hpp"
#include "store_cli/place/place_command.hpp"
#include "store_cli/salvage/store_salvage.hpp"
#include "store_cli/verify/verify_command.hpp"

#include <sstream>

namespace sfe {

namespace {

int list_status(const Survey& survey) {
    if (survey.error) return status_failed;
    for (const StoreSummary& s : survey.stores) {
        if (s.error) return status_failed;
        for (const UserSummary& u : s.users)
            if (u.error) return status_failed;
    }
    if (survey.stores.empty()) return status_nothing;
    if (!survey.unmatched_games.empty() || !survey.unmatched_users.empty()) return status_partial;
    return status_done;
}

// Lists every store. A store or user that cannot be read is listed with
// its failure, said on standard error, and the status says so.
int list_stores(const ListRequest& request, Console& console) {
    Messages messages(console, request.common.quiet);
    Survey survey = survey_stores(request.common.from);
    if (survey.error) messages.error(*survey.error);
    for (const StoreSummary& s : survey.stores) {
        std::string where = store_display_name(s.game, s.store);
        if (s.error) messages.error(where + ": " + *s.error);
        for (const UserSummary& u : s.users)
            if (u.error) messages.error(where + ", user " + u.label + ": " + *u.error);
    }
    for (const std::string& g : survey.unmatched_games) messages.warning("no game matches --game \"" + g + "\"");
    for (const std::string& u : survey.unmatched_users) messages.warning("no user matches --user \"" + u + "\"");
    if (request.common.json) {
        // Names that are not UTF-8 (file names on Linux may be anything)
        // show U+FFFD rather than making the document invalid.
        console.print(listing_json(request.common.from, survey)
                          .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    } else {
        for (const std::string& line : listing_text(request.common.from, survey)) console.print(line);
    }
    return list_status(survey);
}

// A usage error for a command that reads a packages folder that is not
// one; nothing otherwise. (One named with --packages is checked again:
// the same answer.)
std::optional<CommandLineReply> packages_root_problem(const StoreCommand& command) {
    const CommonOptions* common = nullptr;
    std::string name;
    if (auto* r = std::get_if<ListRequest>(&command)) common = &r->common, name = "list";
    if (auto* r = std::get_if<ExportRequest>(&command)) common = &r->common, name = "export";
    if (auto* r = std::get_if<SalvageRequest>(&command)) common = &r->common, name = "salvage";
    if (auto* r = std::get_if<VerifyRequest>(&command); r && r->against_store) common = &r->common, name = "verify";
    if (!common || common->from.store) return std::nullopt;
    if (auto problem = packages_folder_problem(common->from.packages_root)) return usage_error_reply(name, *problem);
    return std::nullopt;
}

void print_reply(const CommandLineReply& reply, Console& console) {
    std::istringstream lines(reply.text);
    for (std::string line; std::getline(lines, line);) {
        if (reply.to_error) console.report_error(line);
        else console.print(line);
    }
}

}  // namespace

int run_store_command(const std::vector<std::string>& args, Console& console,
                      const std::optional<std::filesystem::path>& default_root,
                      const std::filesystem::path& gamertags_root, const ArchiveOptions& archive_options) {
    StoreCommand command = parse_store_command_line(args, default_root, gamertags_root);
    if (auto* reply = std::get_if<CommandLineReply>(&command)) {
        print_reply(*reply, console);
        return reply->status;
    }
    // The packages folder LOCALAPPDATA names is held to what the command
    // line holds --packages to (which the parser checked): a missing one is
    // no empty one.
    if (auto problem = packages_root_problem(command)) {
        print_reply(*problem, console);
        return problem->status;
    }
    if (auto* list = std::get_if<ListRequest>(&command)) return list_stores(*list, console);
    if (auto* salvage = std::get_if<SalvageRequest>(&command)) return salvage_saves(*salvage, console, archive_options);
    if (auto* verify = std::get_if<VerifyRequest>(&command)) return verify_archives(*verify, console);
    if (auto* place = std::get_if<PlaceRequest>(&command)) return place_saves(*place, console, archive_options);
    return export_saves(std::get<ExportRequest>(command), console, archive_options);
}

int store_program(const std::vector<std::string>& args) {
    install_interrupt_handler();
    std::unique_ptr<Console> console = make_standard_console(true);
    Messages messages(*console, false);
    std::optional<std::filesystem::path> default_root;
    if (platform::environment_variable("LOCALAPPDATA")) default_root = packages_root();
    try {
        return run_store_command(args, *console, default_root, packages_root());
    } catch (const Interrupted& e) {
        messages.error(e.what());
        stop_handled();
        return e.status();
    } catch (const std::exception& e) {
        messages.error(e.what());
        // A failure that a stop request brought about (a read it cut short)
        // ends the run as that request does.
        if (std::optional<StopRequest> stop = stop_requested()) {
            stop_handled();
            return stop_status(*stop);
        }
        return status_failed;
    }
}

}  // namespace sfe
