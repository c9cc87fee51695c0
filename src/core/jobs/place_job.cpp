/*
 * Runs the place command's code without a console by giving it one that turns each line into a job
 * event. The plan and the placing share run_place and differ in the dry-run flag, while the undo
 * calls place_saves itself. Both callers must call flush_error after place_saves and before
 * last_error, because an error is held back until its continuation lines have arrived.
 */
#include "core/jobs/place_job.hpp"

#include "console.hpp"
#include "platform/interrupt.hpp"
#include "store_cli/common/messages.hpp"

#include <string_view>
#include <utility>

namespace sfe {

namespace {

// The command's console, turned into events: its lines are the job's own
// account, its warnings and notes go as such, an error and the lines under
// it as one failure.
class PlaceEventsConsole : public Console {
public:
    explicit PlaceEventsConsole(JobEvents& events) : events_(events) {}
    // Sends an error still held when an exception leaves place_saves; after a normal return the
    // explicit flush has emptied it already.
    ~PlaceEventsConsole() override { flush_error(); }

    void print(std::string_view line) override {
        // An ordinary line ends the error before it, so the failure reaches the events ahead of
        // this line.
        flush_error();
        lines_.emplace_back(line);
        events_.result_line(line);
    }
    void report_error(std::string_view line) override {
        if (line.starts_with(message_prefix)) line.remove_prefix(message_prefix.size());
        // Two leading spaces continue an error only while one is held: "error: cannot place" and
        // then "  folder A" become one failure of two lines, the indent kept. With none held, the
        // indented line goes out as a warning.
        if (line.starts_with("  ") && !error_.empty()) {
            error_ += "\n" + std::string(line);
            return;
        }
        flush_error();
        if (line.starts_with("warning: ")) events_.warning(line.substr(9));
        else if (line.starts_with("note: ")) events_.note(line.substr(6));
        else if (line.starts_with("error: ")) error_ = std::string(line.substr(7));
        else events_.warning(line);
    }
    // Returns at once, as there is no input to wait for; a prompt's lines have already gone out
    // through print.
    void wait_for_line() override {}

    void flush_error() {
        if (error_.empty()) return;
        events_.failure(error_);
        // Only the latest error is kept for the report; earlier ones have gone to the events
        // alone.
        last_error_ = std::move(error_);
        // A moved-from string has no guaranteed content, and an empty error_ is what says that
        // none is held.
        error_.clear();
    }
    const std::vector<std::string>& lines() const { return lines_; }
    const std::string& last_error() const { return last_error_; }

private:
    JobEvents& events_;
    std::string error_, last_error_;
    std::vector<std::string> lines_;
};

PlaceJobReport run_place(const PlaceJobRequest& request, bool dry_run, JobEvents& events, const PlaceMachine& machine,
                         ArchiveOptions options) {
    PlaceJobReport out;
    out.steam_running = machine.steam_running();
    PlaceEventsConsole console(events);
    out.status = place_saves(place_request_of(request, dry_run), console, std::move(options), machine, out.report);
    console.flush_error();
    out.error = console.last_error();
    // A stop the placing obeyed is over: the window goes on.
    if (!dry_run) forget_stop_request();
    // The files are announced together once place_saves has returned, not one by one as they are
    // placed.
    for (const std::filesystem::path& p : out.report.placed) events.file_done(p);
    return out;
}

}  // namespace

PlaceRequest place_request_of(const PlaceJobRequest& request, bool dry_run) {
    PlaceRequest r;
    r.common.from = narrowed_to(request.source, request.package, request.user);
    r.from = request.from;
    r.into = request.into;
    r.steam_user = request.steam_user;
    r.backup_dir = request.backup_dir;
    r.dry_run = dry_run;
    // The window lists every file; it does not print.
    r.verbose = true;
    return r;
}

PlaceJobReport plan_placing(const PlaceJobRequest& request, JobEvents& events, const PlaceMachine& machine,
                            ArchiveOptions options) {
    return run_place(request, true, events, machine, std::move(options));
}

PlaceJobReport run_placing(const PlaceJobRequest& request, JobEvents& events, const PlaceMachine& machine,
                           ArchiveOptions options) {
    return run_place(request, false, events, machine, std::move(options));
}

UndoJobReport undo_placing_job(const std::filesystem::path& archive, const std::optional<std::filesystem::path>& into,
                               JobEvents& events, const PlaceMachine& machine) {
    // Apart from the archive and the confirmed folder, the request keeps its defaults: no game,
    // user or backup folder is passed on.
    PlaceRequest r;
    r.undo = archive;
    r.into = into;
    UndoJobReport out;
    PlaceEventsConsole console(events);
    out.status = place_saves(r, console, {}, machine);
    console.flush_error();
    out.lines = console.lines();
    out.error = console.last_error();
    return out;
}

}  // namespace sfe
