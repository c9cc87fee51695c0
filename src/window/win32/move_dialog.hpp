// The "Move to the Steam version" page: a modal dialog over the games,
// drawn from what MovePage says; the plan, the placing and the undo run on
// a worker thread (core/jobs/place_job.hpp) and come back as one posted
// message each.
#pragma once

#include "core/jobs/place_job.hpp"
#include "window/win32/folder_picker.hpp"

#include <windows.h>

namespace sfe::window {

// `undo`: a placing's before-place archive, whose Undo the page offers
// instead of a plan.
void run_move_dialog(HWND owner, PlaceJobRequest request, FolderPicker& picker,
                     const std::optional<std::filesystem::path>& undo = std::nullopt);

}  // namespace sfe::window
