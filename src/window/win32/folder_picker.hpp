// The folder and archive pickers behind a small interface: the shell's
// IFileOpenDialog (with FOS_PICKFOLDERS for a folder) for a person, or, for
// the window's test driver, the folder named in SFE_WINDOW_PICK_FOLDER and
// the file named in SFE_WINDOW_PICK_FILE (the shell's dialog cannot be
// driven reliably under Wine).
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace sfe::window {

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // The folder chosen; nothing when the person cancelled.
    virtual std::optional<std::filesystem::path> pick(HWND owner, const std::wstring& title,
                                                      const std::optional<std::filesystem::path>& start) = 0;
    // A ZIP archive chosen; nothing when the person cancelled.
    virtual std::optional<std::filesystem::path> pick_archive(HWND owner, const std::wstring& title,
                                                              const std::optional<std::filesystem::path>& start) = 0;
};

std::unique_ptr<FolderPicker> make_folder_picker();

}  // namespace sfe::window
