// What a long job (the survey of stores, a backup) tells whoever started it,
// and how it is asked to stop. The job itself never prints and never draws:
// the command line implements this interface with the lines it has always
// written, the window with messages posted to its thread. (7-Zip's split
// between its operations and its two front ends, behind one callback
// interface, is the model.)
#pragma once

#include "progress_line.hpp"

#include <filesystem>
#include <string_view>

namespace sfe {

class JobEvents {
public:
    virtual ~JobEvents() = default;

    // A problem that did not stop the job: a save left out, an archive that
    // cannot be compared. Whole sentences, "Hades, user 26: ...".
    virtual void warning(std::string_view text) = 0;
    // Information that needs no action ("... unchanged since ...").
    virtual void note(std::string_view text) = 0;
    // One part of the job (a game, a user) failed; the others go on.
    virtual void failure(std::string_view text) = 0;
    // A file the job wrote is complete on the disk.
    virtual void file_done(const std::filesystem::path& path) = 0;
    // A line of the job's own account for a reader of text (what a dry run
    // would write, an older archive removed); a window may ignore it.
    virtual void result_line(std::string_view line) = 0;
    // Told how far the writing of an archive has got; nothing: not watched.
    virtual ArchiveProgress* archive_progress() { return nullptr; }
    // Asked between steps: true ends the job at the next one, and what it
    // was writing is removed (see JobStopped).
    virtual bool should_stop() const { return false; }
};

// A stop asked for through JobEvents::should_stop. No failure: it is no
// std::exception, so that no per-game or per-user scope of a job catches it,
// and the unwinding removes the unfinished archive on its way up to the
// one who started the job.
struct JobStopped {};

// Raises JobStopped when the events ask for a stop.
inline void check_stop(const JobEvents& events) {
    if (events.should_stop()) throw JobStopped{};
}

// Watches an archive's writing for the events: passes the progress on and
// raises JobStopped between two blocks once a stop is asked for.
class StoppableProgress : public ArchiveProgress {
public:
    explicit StoppableProgress(JobEvents& events) : events_(events) {}
    void start(std::uint64_t total) override {
        if (ArchiveProgress* p = events_.archive_progress()) p->start(total);
        check_stop(events_);
    }
    void update(std::uint64_t done, std::string_view entry) override {
        if (ArchiveProgress* p = events_.archive_progress()) p->update(done, entry);
        check_stop(events_);
    }
    void finish() override {
        if (ArchiveProgress* p = events_.archive_progress()) p->finish();
    }

private:
    JobEvents& events_;
};

}  // namespace sfe
