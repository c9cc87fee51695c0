// A read-only multi-line text box (the report under the lists, the Move
// page's text) shows its vertical scroll bar only when its text is longer
// than the box: one line with arrows beside it looks broken.
#pragma once

#include <windows.h>

namespace sfe::window {

void fit_vertical_scroll_bar(HWND box);

}  // namespace sfe::window
