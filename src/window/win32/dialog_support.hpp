// What the window's dialogs share: the dialog procedure that hands each
// message to the object behind the dialog, the string table, and the
// folders remembered between runs (under the user's own registry key).
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace sfe::window {

// The procedure of a dialog whose object of class Dialog comes as
// DialogBoxParamW's parameter: kept in the dialog's user data from
// WM_INITDIALOG on, and given every message through its handle(); FALSE (the
// default handling) before that.
template <class Dialog>
INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, l);
    auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    return self ? self->handle(dialog, message, w, l) : FALSE;
}

// Gives a control with no label before it the name a screen reader says:
// the string `text_id` of the string table.
void name_for_screen_readers(HWND control, UINT text_id);

// A string of the program's string table; empty when it has none by `id`.
std::wstring string_resource(UINT id);

// A folder remembered under `name`, if one is: by default the one the
// backups last went to.
std::optional<std::filesystem::path> remembered_folder(const wchar_t* name = L"BackupFolder");
void remember_folder(const std::filesystem::path& folder, const wchar_t* name = L"BackupFolder");

}  // namespace sfe::window
