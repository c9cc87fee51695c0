// read_user_containers and find_leftovers on a user folder made from the
// input.
//
// Input: a part with its length first (4 bytes, little-endian) for
// containers.index, then any number of such parts for file lists. The index
// is read once here (with the store's own parsers) to find each
// container record's GUID and number; the n-th file list is written as the
// n-th record's container.{number} in the folder named by its GUID, and
// records past the last file list get none. For each file record naming two
// different data files, a data file exists when the last byte of its GUID is
// odd, so the fuzzer reaches one, both or neither existing.
// File lists past the records are lists that the index does not select:
// the j-th goes into the folder of record j % records as
// container.{(its number + 1 + j) % 256}, or, where that is some record's
// own list or there is no record, into a folder that no record names as
// container.{j % 256}. Every GUID they name whose last byte is odd gets a
// data file, under one GUID or two.
//
// The reader runs with a console whose input answers every prompt. The only
// acceptable failure is a FormatError; anything else is a finding (another
// error kind, InputEnded included, another exception, a crash, a sanitizer
// report). A successful read must list one container per record whose file
// list exists, with its number, at most as many files as its list holds, each
// file in its container's folder under a GUID name, names valid UTF-8 within
// 64 UTF-16 code units, and a package name without "!".
//
// find_leftovers must never raise here and skip nothing (the folder holds
// only what the store names), report the index's fault exactly when the
// index does not parse whole, give distinct valid UTF-8 entry names, newest
// first, each naming a regular data file of a container folder with its
// size. When read_user_containers succeeds, the data files that it takes
// and those that find_leftovers finds are apart, and together every data
// file in every container folder.
#include "fuzz_support.hpp"

#include "console.hpp"
#include "errors.hpp"
#include "run.hpp"
#include "binary/byte_reader.hpp"
#include "store/container_index.hpp"
#include "store/fields.hpp"
#include "store/guid.hpp"
#include "store/leftovers.hpp"
#include "store/utf16.hpp"
#include "support/test_console.hpp"
#include "platform/temp_dir.hpp"
#include "text.hpp"

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using sfe::fuzz::shown;

namespace {

struct Record {
    sfe::Guid guid;
    std::uint8_t number = 0;
};

// The container records of an index, as far as the store's own parser reads
// them; `whole` tells whether it read them all.
std::vector<Record> scan_index(std::span<const std::uint8_t> bytes, bool& whole) {
    std::vector<Record> records;
    sfe::ByteReader in(bytes, "containers.index");
    whole = false;
    try {
        sfe::IndexHeader header = sfe::parse_index_header(in);
        for (std::int32_t i = 0; i < header.container_count; ++i) {
            sfe::IndexRecord r = sfe::parse_index_record(in, i);
            records.push_back({r.guid, r.number});
        }
        whole = true;
    } catch (const sfe::Error&) {
    }
    return records;
}

// The GUID pairs of a file list's complete records, as far as the store's
// own parser reads them.
std::vector<std::pair<sfe::Guid, sfe::Guid>> scan_file_list(std::span<const std::uint8_t> bytes) {
    std::vector<std::pair<sfe::Guid, sfe::Guid>> pairs;
    sfe::ByteReader in(bytes, "file list");
    try {
        sfe::parse_file_list(in, [&](sfe::FileRecord r) { pairs.emplace_back(r.first, r.second); });
    } catch (const sfe::Error&) {
    }
    return pairs;
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    FUZZ_CHECK(out.good(), "cannot write " + path.string());
}

bool is_guid_name(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// The leftovers of the folder; `exported` is what read_user_containers gave
// when it succeeded.
void check_leftovers(const fs::path& user, bool index_whole, const sfe::UserContainers* exported) {
    sfe::Leftovers found;
    try {
        found = sfe::find_leftovers(user);
    } catch (const sfe::Error& e) {
        FUZZ_CHECK(false, std::string("find_leftovers raised ") + sfe::kind_name(e.kind()) + ": " + e.what());
    }
    FUZZ_CHECK(found.skipped.empty(), "skipped " + found.skipped[0].relative.string() + ": " + found.skipped[0].reason);
    FUZZ_CHECK(found.index_fault.has_value() != index_whole,
               "index read whole: " + std::to_string(index_whole) + ", fault " + found.index_fault.value_or("none"));
    for (const sfe::DamagedList& d : found.damaged)
        FUZZ_CHECK(is_guid_name(d.relative.parent_path().string()) && d.relative.filename().string().starts_with("container.") &&
                       !d.message.empty(),
                   "damaged " + d.relative.string() + ": " + d.message);
    std::set<std::string> names;
    std::set<fs::path> salvaged;
    for (std::size_t i = 0; i < found.files.size(); ++i) {
        const sfe::Leftover& f = found.files[i];
        FUZZ_CHECK(sfe::is_valid_utf8(f.entry_name) && names.insert(f.entry_name).second,
                   "entry name " + shown(f.entry_name));
        fs::path path = f.source.full_path();
        FUZZ_CHECK(is_guid_name(f.container_folder) && path.parent_path() == user / f.container_folder &&
                       is_guid_name(path.filename().string()) && fs::is_regular_file(path) &&
                       fs::file_size(path) == f.size,
                   shown(f.entry_name) + " from " + path.string());
        salvaged.insert(path);
        if (i > 0) {
            const sfe::Leftover& before = found.files[i - 1];
            FUZZ_CHECK(before.modified > f.modified ||
                           (before.modified == f.modified && before.entry_name < f.entry_name),
                       "order: " + shown(before.entry_name) + " before " + shown(f.entry_name));
        }
    }
    if (!exported) return;
    std::set<fs::path> taken, every;
    for (const sfe::Container& c : exported->containers)
        for (const sfe::ContainerFile& f : c.files)
            if (fs::is_regular_file(f.path.full_path())) taken.insert(f.path.full_path());
    for (const auto& folder : fs::directory_iterator(user)) {
        if (!folder.is_directory() || !is_guid_name(folder.path().filename().string())) continue;
        for (const auto& file : fs::directory_iterator(folder.path()))
            if (file.is_regular_file() && is_guid_name(file.path().filename().string())) every.insert(file.path());
    }
    for (const fs::path& p : taken) FUZZ_CHECK(!salvaged.count(p), "exported and salvaged: " + p.string());
    std::set<fs::path> both = taken;
    both.insert(salvaged.begin(), salvaged.end());
    FUZZ_CHECK(both == every, std::to_string(taken.size()) + " exported and " + std::to_string(salvaged.size()) +
                                  " salvaged of " + std::to_string(every.size()) + " data files");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static sfe::TempDir temp;  // one per process, emptied for each input
    const fs::path user = temp.path() / "user";
    fs::remove_all(user);
    fs::create_directory(user);

    sfe::fuzz::InputSplitter in(data, size);
    std::span<const std::uint8_t> index = in.chunk();
    std::vector<std::span<const std::uint8_t>> lists;
    while (!in.empty()) lists.push_back(in.chunk());

    write_file(user / "containers.index", index);
    bool index_whole = false;
    std::vector<Record> records = scan_index(index, index_whole);
    std::map<fs::path, std::span<const std::uint8_t>> written;  // the last list written at each path
    for (std::size_t i = 0; i < records.size() && i < lists.size(); ++i) {
        fs::path folder = user / sfe::guid_name(records[i].guid);
        fs::create_directories(folder);
        fs::path list_path = folder / ("container." + std::to_string(records[i].number));
        write_file(list_path, lists[i]);
        written[list_path] = lists[i];
        for (const auto& [first, second] : scan_file_list(lists[i])) {
            if (first == second) continue;
            for (const sfe::Guid& g : {first, second})
                if (g.bytes[15] & 1) write_file(folder / sfe::guid_name(g), {});
        }
    }

    // Lists the index does not select; none where a record's own list goes.
    std::set<fs::path> own_lists;
    for (const Record& r : records)
        own_lists.insert(user / sfe::guid_name(r.guid) / ("container." + std::to_string(r.number)));
    const fs::path lost_folder = user / "4C05F01DE2000000000000000000FFFF";
    for (std::size_t i = records.size(); i < lists.size(); ++i) {
        std::size_t j = i - records.size();
        fs::path folder = lost_folder;
        fs::path list_path = folder / ("container." + std::to_string(j % 256));
        if (!records.empty()) {
            const Record& r = records[j % records.size()];
            fs::path own = user / sfe::guid_name(r.guid) / ("container." + std::to_string((r.number + 1 + j) % 256));
            if (!own_lists.count(own)) {
                folder = own.parent_path();
                list_path = own;
            }
        }
        bool names_a_record = false;
        for (const Record& r : records) names_a_record |= user / sfe::guid_name(r.guid) == folder;
        if (folder == lost_folder && names_a_record) continue;
        fs::create_directories(folder);
        write_file(list_path, lists[i]);
        for (const auto& [first, second] : scan_file_list(lists[i]))
            for (const sfe::Guid& g : {first, second})
                if (g.bytes[15] & 1) write_file(folder / sfe::guid_name(g), {});
    }

    // The most prompts the reader can show: one per record, or one per
    // complete file record of the record's list.
    std::size_t max_prompts = 0, missing_lists = 0;
    std::vector<const Record*> with_list;
    std::vector<std::size_t> list_files;
    for (const Record& r : records) {
        fs::path list_path = user / sfe::guid_name(r.guid) / ("container." + std::to_string(r.number));
        auto it = written.find(list_path);
        if (it == written.end()) {
            ++max_prompts;
            ++missing_lists;
            continue;
        }
        std::size_t n = scan_file_list(it->second).size();
        max_prompts += n;
        with_list.push_back(&r);
        list_files.push_back(n);
    }

    sfe::test::TestConsole console(std::string(max_prompts + 1, '\n'));
    sfe::UserContainers result;
    try {
        result = sfe::read_user_containers(user, sync_warnings_to(console));
    } catch (const sfe::Error& e) {
        FUZZ_CHECK(e.kind() == sfe::ErrorKind::Format,
                   std::string(sfe::kind_name(e.kind())) + ": " + e.what());
        check_leftovers(user, index_whole, nullptr);
        return 0;
    }
    auto where = [&] {  // for failure messages
        return std::to_string(records.size()) + " records, " +
               std::to_string(result.containers.size()) + " containers read";
    };
    FUZZ_CHECK(console.waits() >= 0 && std::size_t(console.waits()) <= max_prompts &&
                   std::size_t(console.waits()) >= missing_lists,
               where() + ", " + std::to_string(console.waits()) + " prompts");
    FUZZ_CHECK(sfe::is_valid_utf8(result.store_pkg_name) &&
                   result.store_pkg_name.find('!') == std::string::npos,
               "package " + shown(result.store_pkg_name));
    FUZZ_CHECK(result.containers.size() == with_list.size(),
               where() + ", expected " + std::to_string(with_list.size()));
    for (std::size_t k = 0; k < result.containers.size(); ++k) {
        const sfe::Container& c = result.containers[k];
        const Record& r = *with_list[k];
        FUZZ_CHECK(sfe::is_valid_utf8(c.name), "container name " + shown(c.name));
        FUZZ_CHECK(c.number == r.number, "container " + shown(c.name) + " number " + std::to_string(c.number) +
                                             ", expected " + std::to_string(r.number));
        FUZZ_CHECK(c.files.size() <= list_files[k], "container " + shown(c.name) + ": " +
                                                        std::to_string(c.files.size()) + " files");
        fs::path folder = user / sfe::guid_name(r.guid);
        for (const sfe::ContainerFile& f : c.files) {
            FUZZ_CHECK(sfe::is_valid_utf8(f.name) && sfe::utf8_to_utf16(f.name).size() <= 64 &&
                           (f.name.empty() || f.name.back() != '\0'),
                       "file name " + shown(f.name));
            FUZZ_CHECK(f.path.full_path().parent_path() == folder && is_guid_name(f.path.full_path().filename().string()),
                       "file " + shown(f.name) + " at " + f.path.full_path().string());
        }
    }
    check_leftovers(user, index_whole, &result);
    return 0;
}
