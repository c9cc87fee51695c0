#include "store_cli/store_program.hpp"

#include "console.hpp"
#include "games/packages_root.hpp"
#include "platform/interrupt.hpp"
#include "store_cli/command_line.hpp"
#include "store_cli/listing_json.hpp"
#include "store_cli/listing_text.hpp"
#include "store_cli/store_export.hpp"
#include "store_cli/store_survey.hpp"

#include <sstream>

namespace sfe {

namespace {

// Lists every store. A store or user that cannot be read is listed with
// its failure, and the status says so.
int list_stores(const ListRequest& request, Console& console) {
    std::vector<StoreSummary> stores = survey_packages(request.packages_root);
    if (request.json) {
        // Names that are not UTF-8 (file names on Linux may be anything)
        // show U+FFFD rather than making the document invalid.
        console.print(listing_json(request.packages_root, stores)
                          .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    } else {
        for (const std::string& line : listing_text(request.packages_root, stores)) console.print(line);
    }
    bool failed = false;
    for (const StoreSummary& s : stores) {
        failed = failed || s.error;
        for (const UserSummary& u : s.users) failed = failed || u.error;
    }
    if (failed) return status_failed;
    return stores.empty() ? status_nothing : status_done;
}

void print_reply(const CommandLineReply& reply, Console& console) {
    std::istringstream lines(reply.text);
    for (std::string line; std::getline(lines, line);) {
        if (reply.to_error) console.report_error(line);
        else console.print(line);
    }
}

}  // namespace

int run_store_command(const std::vector<std::string>& args, Console& console, const std::filesystem::path& default_root,
                      const ArchiveOptions& archive_options) {
    StoreCommand command = parse_store_command_line(args, default_root);
    if (auto* reply = std::get_if<CommandLineReply>(&command)) {
        print_reply(*reply, console);
        return reply->status;
    }
    if (auto* list = std::get_if<ListRequest>(&command)) return list_stores(*list, console);
    return export_saves(std::get<ExportRequest>(command), console, archive_options);
}

int store_program(const std::vector<std::string>& args) {
    install_interrupt_handler();
    std::unique_ptr<Console> console = make_standard_console();
    try {
        return run_store_command(args, *console, packages_root());
    } catch (const Interrupted& e) {
        console->report_error(std::string("error: Interrupted: ") + e.what());
        stop_handled();
        return e.status();
    } catch (const std::exception& e) {
        console->report_error("error: " + failure_text(e));
        return status_failed;
    }
}

}  // namespace sfe
