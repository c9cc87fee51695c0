/*
 * Reads strings from the program's resources, names controls for screen readers and keeps folders
 * under one registry key of the current user. Failures are not reported: a string comes back
 * empty, a folder as nullopt, and a name or folder that cannot be stored is dropped.
 */
#include "window/win32/dialog_support.hpp"

#include <oleacc.h>

namespace sfe::window {

namespace {

const wchar_t* const settings_key = L"Software\\savefile-extractor\\Window";

}  // namespace

std::wstring string_resource(UINT id) {
    const wchar_t* text = nullptr;
    // With a length of 0, LoadStringW points `text` into the resource itself.
    const int n = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    // The text inside the resource need not end in a null, so the copy goes by length.
    return n > 0 ? std::wstring(text, std::size_t(n)) : std::wstring();
}

void name_for_screen_readers(HWND control, UINT text_id) {
    IAccPropServices* services = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                reinterpret_cast<void**>(&services))))
        return;
    const std::wstring name = string_resource(text_id);
    services->SetHwndPropStr(control, DWORD(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME, name.c_str());
    services->Release();
}

std::optional<std::filesystem::path> remembered_folder(const wchar_t* name) {
    wchar_t value[32768];
    DWORD bytes = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, settings_key, name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return std::filesystem::path(value);
}

void remember_folder(const std::filesystem::path& folder, const wchar_t* name) {
    const std::wstring text = folder.wstring();
    // The size is in bytes and includes the ending null: the 4 characters of "C:\a" give (4 + 1) *
    // 2 = 10.
    RegSetKeyValueW(HKEY_CURRENT_USER, settings_key, name, REG_SZ, text.c_str(),
                    DWORD((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace sfe::window
