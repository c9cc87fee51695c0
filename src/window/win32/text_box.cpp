#include "window/win32/text_box.hpp"

namespace sfe::window {

void fit_vertical_scroll_bar(HWND box) {
    if (!box) return;
    // Laid out with the bar first, so that the lines are counted at the
    // narrower width: a text that needs the bar there keeps it.
    ShowScrollBar(box, SB_VERT, TRUE);
    const LRESULT lines = SendMessageW(box, EM_GETLINECOUNT, 0, 0);
    RECT text{};
    SendMessageW(box, EM_GETRECT, 0, LPARAM(&text));
    HDC dc = GetDC(box);
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(box, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    const int line_height = metrics.tmHeight > 0 ? int(metrics.tmHeight) : 1;
    const int visible = (text.bottom - text.top) / line_height;
    ShowScrollBar(box, SB_VERT, lines > visible);
}

}  // namespace sfe::window
