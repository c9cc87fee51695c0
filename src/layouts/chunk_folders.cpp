/*
 * Turns each container into a folder of entries, first a generated file holding its name, then its
 * own files with ".chunk" added. The generated files are written to temp_dir at once and the
 * entries refer to them by path, so temp_dir must last until the entries have been read.
 */
#include "layouts/chunk_folders.hpp"

#include "platform/file.hpp"
#include "platform/text_encoding.hpp"
#include "text.hpp"

namespace sfe {

std::string display_name_content(const std::string& name) {
    std::string text;
    for (char c : name) {
        // The carriage return is added without looking at the character before, so "a\r\nb"
        // becomes "a\r\r\nb".
        if (c == '\n') text += '\r';
        text += c;
    }
    return platform::to_system_text(text);
}

std::vector<SaveEntry> chunk_folder_entries(const std::vector<Container>& containers,
                                            const std::filesystem::path& temp_dir) {
    std::vector<SaveEntry> entries;
    for (std::size_t i = 0; i < containers.size(); ++i) {
        const Container& c = containers[i];
        std::vector<std::string> folder = container_path(c.name);
        // Named by position: two containers whose names differ only in case or
        // in their separators still get files of their own.
        std::filesystem::path display_file =
            temp_dir / (std::to_string(i) + "_" + display_name_chunk);
        std::string content = display_name_content(c.name);
        write_whole_file(display_file, content.data(), content.size());

        std::vector<std::string> name = folder;
        name.push_back(display_name_chunk);
        entries.push_back({std::move(name), display_file});
        // A container without files still yields its display-name entry.
        for (const ContainerFile& f : c.files) {
            std::vector<std::string> file_name = folder;
            file_name.push_back(f.name + ".chunk");
            entries.push_back({std::move(file_name), f.path});
        }
    }
    return entries;
}

}  // namespace sfe
