// The "Check backups" page: a modal dialog over the games, drawn from what
// CheckPage says; the check runs on a worker thread
// (core/jobs/verify_job.hpp) and tells its progress and its end by posted
// messages.
#pragma once

#include "window/win32/folder_picker.hpp"

#include <windows.h>

#include <filesystem>

namespace sfe::window {

void run_check_dialog(HWND owner, const std::filesystem::path& folder, FolderPicker& picker);

}  // namespace sfe::window
