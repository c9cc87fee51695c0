// Packs release files into one ZIP archive with the program's own writer,
// the same bytes on every run: the entries in the order given, each with the
// one time given, whatever the files' own times.
//
//   make-release-zip OUTPUT SECONDS NAME=FILE...
//
// SECONDS is a moment in seconds since 1970 (UTC), as SOURCE_DATE_EPOCH
// gives it; entries carry it as UTC date and time, or 1980-01-01 00:00, the
// earliest time a ZIP archive holds, when it is earlier. OUTPUT must not
// exist; when packing fails, no OUTPUT is left.
#include "platform/file.hpp"
#include "text.hpp"
#include "zip/dos_time.hpp"
#include "zip/file_sink.hpp"
#include "zip/file_source.hpp"
#include "zip/zip_writer.hpp"

#include <chrono>
#include <exception>
#include <iostream>
#include <string>
#include <stdexcept>
#include <system_error>

namespace {

sfe::DosDateTime utc_dos_time(long long seconds) {
    using namespace std::chrono;
    const sys_seconds earliest = sys_days{year{1980} / January / 1};
    sys_seconds t{std::chrono::seconds{seconds}};
    if (t < earliest) t = earliest;
    const sys_days day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss time{t - day};
    return sfe::dos_date_time(int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())),
                              int(time.hours().count()), int(time.minutes().count()),
                              int(time.seconds().count()));
}

long long whole_seconds(const std::string& text) {
    std::size_t used = 0;
    long long seconds = 0;
    try {
        seconds = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size())
        throw std::invalid_argument("SECONDS is no whole number of seconds: \"" + text + "\"");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: make-release-zip OUTPUT SECONDS NAME=FILE...\n";
        return 2;
    }
    const std::filesystem::path output = sfe::path_from_utf8(argv[1]);
    bool created = false;
    try {
        const sfe::DosDateTime time = utc_dos_time(whole_seconds(argv[2]));

        sfe::FileSink file(output);
        created = true;
        sfe::ZipWriter zip(file);
        for (int i = 3; i < argc; ++i) {
            const std::string arg = argv[i];
            const std::size_t eq = arg.find('=');
            if (eq == std::string::npos || eq == 0) throw std::invalid_argument("not NAME=FILE: " + arg);
            sfe::InputFile input(sfe::path_from_utf8(arg.substr(eq + 1)));
            sfe::FileSource source(input);
            zip.add(arg.substr(0, eq), source, time);
        }
        zip.finish();
        file.flush();
        file.close();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "make-release-zip: " << e.what() << "\n";
        if (created) {
            std::error_code ignored;
            std::filesystem::remove(output, ignored);
        }
        return 1;
    }
}
