#include "layouts/save_paths.hpp"

#include "errors.hpp"
#include "games/catalogue.hpp"
#include "layouts/chunk_folders.hpp"
#include "layouts/chunked_saves.hpp"
#include "layouts/unicode_digits.hpp"
#include "text.hpp"


namespace sfe {

namespace {

enum class Rule { SingleFile, FirstContainer, ChunkFolders, DigitStripped, ContainerFolders, ChunkedSaves };

struct LayoutRow {
    std::string_view title;
    Rule rule;
    std::string_view suffix;  // appended to the entry name
};

constexpr LayoutRow layout_rows[] = {
    {"Yakuza 0", Rule::SingleFile, ""},
    {"Yakuza Like a Dragon", Rule::SingleFile, ""},
    {"Final Fantasy XV", Rule::SingleFile, ""},
    {"A Plague Tale: Requiem", Rule::SingleFile, ""},
    {"Celeste", Rule::SingleFile, ""},
    {"High on Life", Rule::SingleFile, ".sav"},
    {"Palworld", Rule::SingleFile, ".sav"},
    {"Atomic Heart", Rule::SingleFile, ".sav"},
    {"Octopath Traveller", Rule::FirstContainer, ""},
    {"Just Cause 4", Rule::FirstContainer, ""},
    {"Hades", Rule::FirstContainer, ""},
    {"Totally Accurate Battle Simulator", Rule::FirstContainer, ""},
    {"Chained Echoes", Rule::FirstContainer, ""},
    {"Chorus", Rule::FirstContainer, ".sav"},
    {"Control", Rule::ChunkFolders, ""},
    {"Lies of P", Rule::DigitStripped, ".sav"},
    {"Persona 5 Royal", Rule::ContainerFolders, ""},
    {"Persona 5 Tactica", Rule::ContainerFolders, ""},
    {"Wo Long: Fallen Dynasty", Rule::ContainerFolders, ""},
    {"Starfield", Rule::ChunkedSaves, ""},
};

ContainerFile& take_first_file(Container& c) {
    if (c.files.empty())
        throw Error(ErrorKind::Layout, "container \"" + c.name + "\" has no files");
    return c.files.front();
}

}  // namespace

std::string strip_leading_digits(const std::string& name) {
    std::size_t pos = 0;
    while (pos < name.size()) {
        std::size_t next = pos;
        if (!is_unicode_digit(next_code_point(name, next))) break;
        pos = next;
    }
    // A name made only of digits keeps them all.
    return pos == name.size() ? name : name.substr(pos);
}

std::vector<SaveEntry> get_save_paths(std::string_view store_pkg_name, std::vector<Container> containers,
                                      const std::filesystem::path& temp_dir) {
    const LayoutRow* row = nullptr;
    for (const auto& r : layout_rows)
        if (package_of(r.title) == store_pkg_name) row = &r;
    if (!row)
        throw Error(ErrorKind::Unsupported, "Unsupported XGP app \"" + std::string(store_pkg_name) + "\"");
    const std::string_view suffix = row->suffix;

    // The containers are used up as the entries are made: names and files
    // move over, and each container's file list is released once taken, so
    // a store of 100,000 containers is not held twice.
    auto release_files = [](Container& c) { std::vector<ContainerFile>().swap(c.files); };
    std::vector<SaveEntry> entries;
    entries.reserve(containers.size());  // one per container for most rules
    switch (row->rule) {
    case Rule::SingleFile:
        for (Container& c : containers) {
            FileRef source = std::move(take_first_file(c).path);
            std::string name = std::move(c.name);
            name += suffix;
            entries.push_back({{std::move(name)}, std::move(source)});
            release_files(c);
        }
        break;
    case Rule::FirstContainer:
        if (containers.empty()) throw Error(ErrorKind::Layout, "the user has no containers");
        for (ContainerFile& f : containers.front().files) {
            std::string name = std::move(f.name);
            name += suffix;
            entries.push_back({{std::move(name)}, std::move(f.path)});
        }
        break;
    case Rule::ChunkFolders:
        entries = chunk_folder_entries(containers, temp_dir);
        break;
    case Rule::DigitStripped:
        for (Container& c : containers) {
            FileRef source = std::move(take_first_file(c).path);
            entries.push_back({{strip_leading_digits(c.name) + std::string(suffix)}, std::move(source)});
            release_files(c);
        }
        break;
    case Rule::ContainerFolders:
        for (Container& c : containers) {
            for (ContainerFile& f : c.files)
                entries.push_back({{c.name + "/" + f.name}, std::move(f.path)});
            release_files(c);
        }
        break;
    case Rule::ChunkedSaves:
        entries = assemble_chunked_saves(containers, temp_dir);
        break;
    }
    return entries;
}

}  // namespace sfe
