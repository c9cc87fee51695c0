/*
 * Keeps two runs from using one output folder at the same time, by means of a lock file inside it.
 * lock_output_folder tries for the lock until a deadline and, once it has it, writes its process
 * id and start time for other runs to report. If time runs out, the holder text from the last try
 * goes through holder_field into the error message. The caller owns the lock that is returned.
 */
#include "store_cli/common/output_lock.hpp"

#include "errors.hpp"
#include "platform/interrupt.hpp"
#include "store_cli/common/archive_record.hpp"
#include "text.hpp"

#include <algorithm>
#include <thread>

namespace sfe {

namespace fs = std::filesystem;

namespace {

// The value of "key: " in the holder's text, when it is made of `allowed`
// characters only: the file is anyone's to write, and what it says reaches
// a terminal.
std::string holder_field(const std::string& text, const std::string& key, std::string_view allowed) {
    const std::string start = key + ": ";
    // The key counts only at the start of a line, so the same words inside another value are not
    // taken for it.
    std::size_t at = text.starts_with(start) ? 0 : text.find("\n" + start);
    if (at == std::string::npos) return {};
    if (at != 0) ++at;
    at += start.size();
    const std::size_t end = text.find('\n', at);
    // A value with no line break after it may be cut short, so it is not used.
    if (end == std::string::npos) return {};
    std::string value = text.substr(at, end - at);
    if (value.empty() || value.size() > 40 || value.find_first_not_of(allowed) != std::string::npos) return {};
    return value;
}

std::string held_message(const fs::path& folder, const std::string& holder, std::chrono::milliseconds waited) {
    const std::string pid = holder_field(holder, "process", "0123456789");
    const std::string started = holder_field(holder, "started", "0123456789-: ");
    std::string who;
    if (!pid.empty()) who += "process " + pid;
    if (!started.empty()) who += (who.empty() ? "" : ", ") + std::string("started ") + started;
    std::string message = "another run of savefile-store holds the output folder \"" +
                          display_path(folder.empty() ? fs::path(".") : folder) + "\"";
    if (!who.empty()) message += " (" + who + ")";
    // Whole seconds are shown as such and anything else in milliseconds: 30000 gives "30 s", 1500
    // gives "1500 ms".
    if (waited.count() > 0)
        return message + ", still after waiting " +
               (waited.count() % 1000 ? std::to_string(waited.count()) + " ms" : std::to_string(waited.count() / 1000) + " s");
    return message + "; nothing was written. --wait-lock DURATION (such as 30s, 5m or 1h) waits for it";
}

}  // namespace

std::unique_ptr<platform::FileLock> lock_output_folder(const fs::path& folder, std::chrono::milliseconds wait,
                                                       const std::tm& started) {
    const fs::path path = (folder.empty() ? fs::path(".") : folder) / output_lock_name;
    // Bounded, so that the deadline is a time the clock can hold.
    wait = std::min<std::chrono::milliseconds>(wait, max_wait_lock);
    // The steady clock is used so that a change of the system time neither shortens nor stretches
    // the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::string holder;
    for (;;) {
        // Checked on every round, so that a stop request does not have to wait for the deadline.
        check_interrupt();
        // Emptied before each try, so that the message never names a holder from an earlier one.
        holder.clear();
        if (std::unique_ptr<platform::FileLock> lock = platform::FileLock::try_lock(path, holder)) {
            try {
                lock->write_holder("process: " + std::to_string(platform::process_id()) +
                                   "\nstarted: " + record_time(started) + "\n");
            } catch (const Error&) {
                // A lock file opened read-only: the lock holds, and the next
                // run is told less of who holds it.
            }
            return lock;
        }
        // Tested after the try, so a wait of zero still makes one attempt.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw Error(ErrorKind::Io, held_message(folder, holder, wait));
}

std::optional<std::chrono::seconds> parse_wait_duration(const std::string& text) {
    // Nine characters at most keep the arithmetic in range: the largest value, "99999999h", is
    // 359999996400 seconds, which fits a long long.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::string digits = text;
    long long unit = 1;
    // A number without a unit is taken as seconds; "5m" gives 300.
    switch (text.back()) {
    case 's': digits.pop_back(); break;
    case 'm': unit = 60; digits.pop_back(); break;
    case 'h': unit = 3600; digits.pop_back(); break;
    default: break;
    }
    // A unit alone leaves no digits and is refused, as are signs, spaces and fractions, so stoll
    // sees nothing but digits.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::chrono::seconds(std::stoll(digits) * unit);
}

}  // namespace sfe
