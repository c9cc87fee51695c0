/*
 * Decides which store files become archive entries and what they are called. The package form
 * looks up the game and hands its rule and suffix to the other form, where one switch builds the
 * entries. The plain rules move file references out of the containers, while the two chunk rules
 * leave the work to functions of their own. Both forms own their container list, so it can be
 * emptied along the way.
 */
#include "layouts/save_paths.hpp"

#include "errors.hpp"
#include "games/catalogue.hpp"
#include "layouts/chunk_folders.hpp"
#include "layouts/chunked_saves.hpp"
#include "layouts/unicode_digits.hpp"
#include "text.hpp"


namespace sfe {

namespace {

// Returns a reference so that the caller can move the path out. Files after the first are ignored.
ContainerFile& take_first_file(Container& c) {
    if (c.files.empty())
        throw Error(ErrorKind::Layout, "container \"" + c.name + "\" has no files");
    return c.files.front();
}

}  // namespace

std::string strip_leading_digits(const std::string& name) {
    std::size_t pos = 0;
    // The walk goes by code point, not byte, so the cut cannot fall inside a multi-byte digit.
    // `pos` moves on only past a digit: "12ab3" stops at 2 and gives "ab3".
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
    const CatalogueEntry* game = game_by_package(store_pkg_name);
    if (!game)
        throw Error(ErrorKind::Unsupported, "Unsupported XGP app \"" + std::string(store_pkg_name) + "\"");
    return get_save_paths(game->rule, game->suffix, std::move(containers), temp_dir);
}

std::vector<SaveEntry> get_save_paths(LayoutRule rule, std::string_view suffix, std::vector<Container> containers,
                                      const std::filesystem::path& temp_dir, const UnreadablePiece& on_unreadable) {

    // The containers are used up as the entries are made: names and files
    // move over, and each container's file list is released once taken, so
    // a store of 100,000 containers is not held twice.
    auto release_files = [](Container& c) { std::vector<ContainerFile>().swap(c.files); };
    std::vector<SaveEntry> entries;
    entries.reserve(containers.size());  // one per container for most rules
    switch (rule) {
    case LayoutRule::SingleFile:
        for (Container& c : containers) {
            // The file is taken before the name is moved away, because the error for a container
            // without files quotes that name.
            FileRef source = std::move(take_first_file(c).path);
            std::string name = std::move(c.name);
            name += suffix;
            entries.push_back({{std::move(name)}, std::move(source)});
            release_files(c);
        }
        break;
    case LayoutRule::FirstContainer:
        // front() needs a container to exist. Under this rule the entries are named after the
        // files, and later containers are not looked at.
        if (containers.empty()) throw Error(ErrorKind::Layout, "the user has no containers");
        for (ContainerFile& f : containers.front().files) {
            std::string name = std::move(f.name);
            name += suffix;
            entries.push_back({{std::move(name)}, std::move(f.path)});
        }
        break;
    case LayoutRule::ChunkFolders:
        entries = chunk_folder_entries(containers, temp_dir);
        break;
    case LayoutRule::DigitStripped:
        for (Container& c : containers) {
            FileRef source = std::move(take_first_file(c).path);
            entries.push_back({{strip_leading_digits(c.name) + std::string(suffix)}, std::move(source)});
            release_files(c);
        }
        break;
    case LayoutRule::ContainerFolders:
    case LayoutRule::Raw:  // whatever a game outside the catalogue keeps
        for (Container& c : containers) {
            // A container without files adds no entry here and raises nothing. The folder and file
            // name form a single component, so display_name() keeps the "/" between them on every
            // system.
            for (ContainerFile& f : c.files)
                entries.push_back({{c.name + "/" + f.name + std::string(suffix)}, std::move(f.path)});
            release_files(c);
        }
        break;
    case LayoutRule::ChunkedSaves:
        entries = chunked_save_entries(containers, on_unreadable);
        break;
    }
    return entries;
}

}  // namespace sfe
