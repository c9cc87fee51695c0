#include "store_cli/common/archive_history.hpp"

#include "errors.hpp"
#include "platform/file_kind.hpp"
#include "platform/folder_listing.hpp"
#include "store_cli/common/archive_names.hpp"
#include "text.hpp"

#include <algorithm>

namespace sfe {

namespace fs = std::filesystem;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// YYYY-MM-DD_HH_MM_SS, as timestamp() writes it.
constexpr std::string_view time_pattern = "dddd-dd-dd_dd_dd_dd";

int number_at(std::string_view text, std::size_t at, std::size_t digits) {
    int n = 0;
    for (std::size_t i = at; i < at + digits; ++i) n = n * 10 + (text[i] - '0');
    return n;
}

// A time that timestamp() can write: the pattern, and a date and time that
// exist (month 13, 30 February or hour 24 are none).
bool is_time(std::string_view text) {
    if (text.size() != time_pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (time_pattern[i] == 'd' ? !is_digit(text[i]) : text[i] != time_pattern[i]) return false;
    const int year = number_at(text, 0, 4), month = number_at(text, 5, 2), day = number_at(text, 8, 2);
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > days[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    // A leap second is written as :60.
    return number_at(text, 11, 2) <= 23 && number_at(text, 14, 2) <= 59 && number_at(text, 17, 2) <= 60;
}

// The numbers the writer gives a taken name: 2 up to 10000, written plainly.
std::optional<unsigned> suffix_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 5 || digits[0] == '0') return std::nullopt;
    unsigned n = 0;
    for (char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + unsigned(c - '0');
    }
    if (n < 2 || n > 10000) return std::nullopt;
    return n;
}

}  // namespace

std::string archive_owner_prefix(std::string_view title, std::string_view label) {
    return store_archive_base(title, label, "");
}

std::optional<ArchiveStamp> archive_stamp(std::string_view name, std::string_view owner_prefix) {
    constexpr std::string_view extension = ".zip";
    if (owner_prefix.empty() || !name.starts_with(owner_prefix) || !name.ends_with(extension)) return std::nullopt;
    std::string_view rest = name.substr(owner_prefix.size());
    if (rest.size() < extension.size()) return std::nullopt;
    rest.remove_suffix(extension.size());
    if (rest.size() < time_pattern.size() || !is_time(rest.substr(0, time_pattern.size()))) return std::nullopt;
    ArchiveStamp stamp{std::string(rest.substr(0, time_pattern.size())), 1};
    rest.remove_prefix(time_pattern.size());
    if (rest.empty()) return stamp;
    if (rest[0] != '-') return std::nullopt;
    std::optional<unsigned> n = suffix_number(rest.substr(1));
    if (!n) return std::nullopt;
    stamp.number = *n;
    return stamp;
}

std::vector<HistoryArchive> archive_history(const fs::path& folder, std::string_view owner_prefix) {
    const fs::path where = folder.empty() ? fs::path(".") : folder;
    std::error_code ec;
    if (platform::file_kind(where, ec) == platform::FileKind::absent && !ec) return {};
    std::vector<HistoryArchive> found;
    for (const platform::FolderEntry& e : platform::list_folder(where)) {
        if (e.is_folder || e.dangling_link || e.error) continue;
        std::optional<ArchiveStamp> stamp = archive_stamp(path_text(e.path.filename()), owner_prefix);
        if (!stamp) continue;
        // Only a regular file: a device or a pipe under such a name is none
        // of ours.
        std::error_code kind_error;
        if (platform::file_kind(e.path, kind_error) != platform::FileKind::regular || kind_error) continue;
        // The path as the writer names it: the folder as given joined with
        // the name.
        found.push_back({folder / e.path.filename(), std::move(*stamp)});
    }
    std::sort(found.begin(), found.end(),
              [](const HistoryArchive& a, const HistoryArchive& b) { return a.stamp < b.stamp; });
    return found;
}

std::vector<HistoryArchive> archives_to_remove(const std::vector<HistoryArchive>& history, const fs::path& current,
                                               unsigned keep) {
    std::vector<HistoryArchive> others;
    for (const HistoryArchive& a : history)
        if (a.path != current) others.push_back(a);
    // The current archive is one of those kept; of the others the newest
    // keep - 1 stay.
    const std::size_t others_kept = std::max(keep, 1u) - 1;
    if (others.size() <= others_kept) return {};
    others.resize(others.size() - others_kept);
    return others;
}

}  // namespace sfe
