/*
 * Asks for a folder or a ZIP archive, either in the shell's open dialog or, with
 * SFE_WINDOW_PICK_FOLDER set, from environment variables without showing anything. The choice is
 * made once, when the picker is created, and callers work with either through the same interface.
 * An empty result covers a cancelled dialog as well as a failure.
 */
#include "window/win32/folder_picker.hpp"

#include <shobjidl.h>

namespace sfe::window {

namespace {

// COM objects released at the end of their scope.
template <class T>
struct ComRef {
    // Filled through its address by the calls that create or fetch an object; it stays null when
    // they fail, and then nothing is released.
    T* p = nullptr;
    ~ComRef() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

class ShellFolderPicker : public FolderPicker {
public:
    std::optional<std::filesystem::path> pick(HWND owner, const std::wstring& title,
                                              const std::optional<std::filesystem::path>& start) override {
        return show(owner, title, start, true);
    }
    std::optional<std::filesystem::path> pick_archive(HWND owner, const std::wstring& title,
                                                      const std::optional<std::filesystem::path>& start) override {
        return show(owner, title, start, false);
    }

private:
    static std::optional<std::filesystem::path> show(HWND owner, const std::wstring& title,
                                                     const std::optional<std::filesystem::path>& start, bool folder) {
        ComRef<IFileOpenDialog> dialog;
        if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p))))
            return std::nullopt;
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        // Added to the options already set, so the dialog's defaults survive. FOS_FORCEFILESYSTEM
        // limits the choice to items with a file system path, which the SIGDN_FILESYSPATH request
        // below depends on.
        dialog->SetOptions(options | (folder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST) | FOS_FORCEFILESYSTEM |
                           FOS_PATHMUSTEXIST);
        if (!folder) {
            const COMDLG_FILTERSPEC zip[] = {{L"ZIP archives (*.zip)", L"*.zip"}};
            dialog->SetFileTypes(1, zip);
        }
        dialog->SetTitle(title.c_str());
        // Only a convenience: if the start folder cannot be resolved, for instance because it was
        // deleted, the dialog still opens, at a place of its own choosing.
        if (start) {
            ComRef<IShellItem> folder;
            if (SUCCEEDED(SHCreateItemFromParsingName(start->c_str(), nullptr, IID_PPV_ARGS(&folder.p))))
                dialog->SetFolder(folder.p);
        }
        // Blocks until the dialog closes; cancelling gives a code other than S_OK.
        if (dialog->Show(owner) != S_OK) return std::nullopt;
        ComRef<IShellItem> item;
        if (FAILED(dialog->GetResult(&item.p))) return std::nullopt;
        wchar_t* path = nullptr;
        if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
        // Copied before the shell's string is freed on the next line.
        std::filesystem::path chosen(path);
        CoTaskMemFree(path);
        return chosen;
    }
};

class ScriptedFolderPicker : public FolderPicker {
public:
    explicit ScriptedFolderPicker(std::wstring folder) : folder_(std::move(folder)) {}
    std::optional<std::filesystem::path> pick(HWND, const std::wstring&,
                                              const std::optional<std::filesystem::path>&) override {
        return std::filesystem::path(folder_);
    }
    // Read when asked, so that the driver may name another archive each time.
    std::optional<std::filesystem::path> pick_archive(HWND, const std::wstring&,
                                                      const std::optional<std::filesystem::path>&) override {
        wchar_t file[32768];
        const DWORD n = GetEnvironmentVariableW(L"SFE_WINDOW_PICK_FILE", file, DWORD(std::size(file)));
        // 0 means unset or empty. When the buffer is too small the call returns the size needed,
        // so a value of 40000 characters gives 40001, and the buffer must not be used.
        if (n == 0 || n >= std::size(file)) return std::nullopt;
        return std::filesystem::path(file);
    }

private:
    std::wstring folder_;
};

}  // namespace

std::unique_ptr<FolderPicker> make_folder_picker() {
    wchar_t scripted[32768];
    DWORD n = GetEnvironmentVariableW(L"SFE_WINDOW_PICK_FOLDER", scripted, DWORD(std::size(scripted)));
    // The same length test as for the archive, but an unset, empty or overlong value leads to the
    // real dialog here.
    if (n > 0 && n < std::size(scripted)) return std::make_unique<ScriptedFolderPicker>(scripted);
    return std::make_unique<ShellFolderPicker>();
}

}  // namespace sfe::window
