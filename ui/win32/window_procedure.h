#pragma once

// What the program's top-level windows share in their window procedures: the object behind a
// window, found from its handle, and how a window ends.

#include <windows.h>

namespace pelloran {

/// The object a window was made for (its creation parameter), kept with the window from
/// WM_NCCREATE on; null before that and after the window's end.
template <typename Owner>
Owner* windowOwner(HWND window, UINT message, LPARAM l) {
    if (message == WM_NCCREATE) {
        ::SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
    }
    return reinterpret_cast<Owner*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

/// Closing destroys the window at once, nothing is asked, and its end ends the program; it
/// never holds up the end of a session. True when `message` was answered here, with `result`;
/// on WM_NCDESTROY the window and its object part, and the message goes on to DefWindowProc.
inline bool answerEnding(HWND& window, UINT message, LRESULT& result) {
    switch (message) {
        case WM_QUERYENDSESSION:
            result = TRUE;
            return true;
        case WM_CLOSE:
            ::DestroyWindow(window);
            result = 0;
            return true;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            result = 0;
            return true;
        case WM_NCDESTROY:
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            window = nullptr;
            return false;
        default:
            return false;
    }
}

}  // namespace pelloran
