/*
 * Keeps a text journal and a lock file for one destination folder, both named from a hash of the
 * folder's path. Each change reads the whole journal with lines(), alters the list in memory and
 * hands it to write(), which puts a new file in the old one's place. That read and rewrite is not
 * one step for other processes, so the caller has to hold lock() around begin(), placed() and
 * undone(). The last two find an archive's line again by comparing paths in the form
 * plain_absolute() gives.
 */
#include "core/place/place_journal.hpp"

#include "errors.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/file_ops.hpp"
#include "platform/interrupt.hpp"
#include "platform/known_folders.hpp"
#include "store_cli/common/archive_record.hpp"
#include "text.hpp"

#include <cstdio>
#include <thread>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// write() puts one of these keys before each archive and lines() accepts no other start of a line,
// so a changed text would make journals already on the disk read as damaged.
constexpr const char* unfinished_key = "unfinished: ";
constexpr const char* placed_key = "placed: ";
// The placings a journal keeps, the newest: enough to undo any recent one.
constexpr std::size_t journal_keeps = 100;

// The folder's name for its journal: a hash of its whole path (letters in
// one case, as Windows compares names) and its last component in characters
// that every file system takes.
std::string journal_name(const fs::path& destination) {
    std::string text = path_text(destination);
    // FNV-1a over the bytes of the path: the same value in every run, which std::hash does not
    // promise. Another hash or folding would give a folder a new name, and its existing journal
    // would not be found.
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    // At most 40 bytes are kept, so the name is at most 16 + 1 + 40 = 57 characters before its
    // extension; "My Saves" gives "My_Saves". A root folder has no last component and is named by
    // the hash alone.
    std::string tail;
    for (char c : path_text(destination.filename())) {
        if (tail.size() >= 40) break;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        tail += plain ? c : '_';
    }
    return tail.empty() ? std::string(hex) : std::string(hex) + "_" + tail;
}

}  // namespace

// "/a/./b/../c/" becomes "/a/c/" and then "/a/c"; a bare root such as "/" keeps its separator.
// Links are not resolved, so two routes to one folder stay two paths.
fs::path plain_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    a = (ec ? p : a).lexically_normal();
    if (!a.has_filename() && a.has_relative_path()) a = a.parent_path();
    return a;
}

fs::path default_placings_folder() {
    // On Windows %LOCALAPPDATA%, the folder the packages root is found in
    // too: where the variable names an absolute folder, that one (a session
    // that points it elsewhere keeps its placings there), else the known
    // folder it normally names.
    if (std::optional<fs::path> local = platform::known_folder(platform::KnownFolder::local_app_data)) {
        std::optional<std::string> named = platform::environment_variable("LOCALAPPDATA");
        if (named && !named->empty() && path_from_utf8(*named).is_absolute())
            return path_from_utf8(*named) / "savefile-store" / "placings";
        return *local / "savefile-store" / "placings";
    }
    // An empty or relative value is passed over, and HOME decides.
    std::optional<std::string> state = platform::environment_variable("XDG_STATE_HOME");
    if (state && !state->empty() && path_from_utf8(*state).is_absolute())
        return path_from_utf8(*state) / "savefile-store" / "placings";
    std::optional<std::string> home = platform::environment_variable("HOME");
    if (home && !home->empty()) return path_from_utf8(*home) / ".local" / "state" / "savefile-store" / "placings";
    return {};
}

PlaceJournal::PlaceJournal(fs::path placings, const fs::path& destination)
    : folder_(std::move(placings)), destination_(destination) {
    // An empty path is what default_placings_folder() returns when it finds no base; going on
    // would put the files relative to the current folder.
    if (folder_.empty())
        throw Error(ErrorKind::Io, "no folder for the journal of the placings is known (HOME is not set)");
    const std::string name = journal_name(plain_absolute(destination));
    path_ = folder_ / path_from_utf8(name + ".journal");
    lock_path_ = folder_ / path_from_utf8(name + ".lock");
}

void PlaceJournal::lock(std::chrono::milliseconds wait, const std::tm& started) {
    platform::create_folders(folder_);
    // A steady clock, so that setting the system's time neither shortens nor lengthens the wait.
    // The deadline is looked at after a try, so a wait of zero still makes one attempt.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string holder;
    for (;;) {
        check_interrupt();
        holder.clear();
        if ((lock_ = platform::FileLock::try_lock(lock_path_, holder))) {
            // The lock is held by now and this text only describes its holder, so a failure to
            // write it does not fail the run.
            try {
                lock_->write_holder("process: " + std::to_string(platform::process_id()) +
                                    "\nstarted: " + record_time(started) + "\n");
            } catch (const Error&) {
            }
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string message = "another run of savefile-store is placing into \"" + path_text(destination_) + "\"";
    if (wait.count() > 0) throw Error(ErrorKind::Io, message + ", still after waiting; nothing was written");
    throw Error(ErrorKind::Io, message + "; nothing was written. --wait-lock DURATION (such as 30s, 5m or 1h) waits for it");
}

std::vector<JournalLine> PlaceJournal::lines() const {
    std::vector<JournalLine> out;
    std::error_code ec;
    // No journal yet means no placings. When the check itself fails, the file is opened all the
    // same, so that an error is not taken for an empty journal.
    if (!fs::exists(path_, ec) && !ec) return out;
    InputFile in(path_);
    std::string text(static_cast<std::size_t>(in.size()), '\0');
    std::size_t got = 0;
    // A read may yield less than was asked for; the text is cut afterwards to what really came.
    while (got < text.size()) {
        const std::size_t k = in.read(text.data() + got, text.size() - got);
        if (k == 0) break;
        got += k;
    }
    text.resize(got);
    auto damaged = [&] {
        return Error(ErrorKind::Io, "the journal of the placings \"" + path_text(path_) +
                                        "\" is damaged; if no placing into \"" + path_text(destination_) +
                                        "\" is unfinished, remove it");
    };
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // write() ends every line with a newline, so a last line without one means the file was
        // cut short.
        if (end == std::string_view::npos) throw damaged();
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        JournalLine l;
        if (line.starts_with(unfinished_key)) {
            l.unfinished = true;
            line.remove_prefix(std::string_view(unfinished_key).size());
        } else if (line.starts_with(placed_key)) {
            line.remove_prefix(std::string_view(placed_key).size());
        } else {
            throw damaged();
        }
        std::optional<std::string> archive = record_unescaped(line);
        if (!archive || archive->empty()) throw damaged();
        l.archive = path_from_utf8(*archive);
        out.push_back(std::move(l));
    }
    return out;
}

std::optional<fs::path> PlaceJournal::unfinished() const {
    for (const JournalLine& l : lines())
        if (l.unfinished) return l.archive;
    return std::nullopt;
}

bool PlaceJournal::knows(const fs::path& archive) const {
    // begin() stored the plain form, so a relative spelling matches only after the same
    // conversion.
    const fs::path a = plain_absolute(archive);
    for (const JournalLine& l : lines())
        if (l.archive == a) return true;
    return false;
}

void PlaceJournal::write(const std::vector<JournalLine>& lines) {
    std::string text;
    // With 103 lines skip is 3: the first three go unless unfinished, so the file can hold more
    // than 100 lines.
    const std::size_t skip = lines.size() > journal_keeps ? lines.size() - journal_keeps : 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The oldest finished ones go; an unfinished one never does.
        if (i < skip && !lines[i].unfinished) continue;
        text += lines[i].unfinished ? unfinished_key : placed_key;
        text += record_escaped(path_text(lines[i].archive)) + "\n";
    }
    platform::create_folders(folder_);
    fs::path temp = path_;
    temp += ".new";
    platform::remove_file(temp);  // left by a run that was killed while it wrote it
    {
        OutputFile out(temp);
        try {
            out.write(text.data(), text.size());
            // The bytes must be on the disk before the rename, or a power loss could leave the
            // journal's name on an incomplete file.
            out.sync();
            out.close();
        } catch (...) {
            platform::remove_file(temp);
            throw;
        }
    }
    platform::replace_file(temp, path_);
    platform::sync_folder(folder_);
}

void PlaceJournal::begin(const fs::path& archive) {
    std::vector<JournalLine> l = lines();
    l.push_back({true, plain_absolute(archive)});
    write(l);
}

void PlaceJournal::placed(const fs::path& archive) {
    std::vector<JournalLine> l = lines();
    const fs::path a = plain_absolute(archive);
    for (JournalLine& line : l)
        if (line.archive == a) line.unfinished = false;
    write(l);
}

void PlaceJournal::undone(const fs::path& archive) {
    std::vector<JournalLine> l = lines();
    const fs::path a = plain_absolute(archive);
    // Removes every line of this archive, finished or not, so knows() no longer finds it.
    std::erase_if(l, [&](const JournalLine& line) { return line.archive == a; });
    write(l);
}

}  // namespace sfe
