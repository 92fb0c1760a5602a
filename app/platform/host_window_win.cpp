#include "platform/host_window.h"

#include <windows.h>

namespace host_window {

namespace {

HWND handle(std::uintptr_t window) {
    return reinterpret_cast<HWND>(window);
}

// The program has one window; its handler and watcher.
struct Watched {
    HWND window = nullptr;
    WNDPROC original = nullptr;
    Watcher watcher;
};

Watched& watched() {
    static Watched w;
    return w;
}

LRESULT CALLBACK watchingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Watched& w = watched();
    const WNDPROC original = w.original;
    if (window == w.window && w.watcher) {
        // A copy: the watcher may stop the watching from inside.
        const Watcher watcher = w.watcher;
        std::intptr_t result = 0;
        if (watcher(message, wparam, lparam, &result)) return result;
    }
    return CallWindowProcW(original, window, message, wparam, lparam);
}

}  // namespace

void watch(std::uintptr_t window, Watcher watcher) {
    Watched& w = watched();
    HWND h = handle(window);
    if (w.window && (w.window != h || !watcher)) {
        // Another window, or no more watching: the window gets its handler back, so that nothing
        // of this library is called once the app is gone.
        if (IsWindow(w.window)) SetWindowLongPtrW(w.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(w.original));
        w = Watched{};
    }
    if (!watcher) return;
    if (!w.window && h) {
        w.original =
            reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watchingProc)));
        if (!w.original) return;
        w.window = h;
    }
    w.watcher = std::move(watcher);
}

void show(std::uintptr_t window) {
    HWND w = handle(window);
    ShowWindow(w, IsIconic(w) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(w);
}

void hide(std::uintptr_t window) {
    ShowWindow(handle(window), SW_HIDE);
}

void minimise(std::uintptr_t window) {
    ShowWindow(handle(window), SW_MINIMIZE);
}

bool isVisible(std::uintptr_t window) {
    return IsWindowVisible(handle(window)) != FALSE;
}

bool isMinimised(std::uintptr_t window) {
    return IsIconic(handle(window)) != FALSE;
}

std::optional<Bounds> bounds(std::uintptr_t window) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // The normal position, also while minimised or maximised: that is what a restart restores.
    if (!GetWindowPlacement(handle(window), &placement)) return std::nullopt;
    const RECT r = placement.rcNormalPosition;
    return Bounds{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void setBounds(std::uintptr_t window, Bounds b) {
    SetWindowPos(handle(window), nullptr, b.x, b.y, b.width, b.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

unsigned dpi(std::uintptr_t window) {
    const UINT d = GetDpiForWindow(handle(window));
    return d ? d : 96;
}

void setMinimumTrackSize(std::intptr_t lparam, int width, int height, unsigned dpi) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
    if (!info) return;
    info->ptMinTrackSize.x = MulDiv(width, int(dpi), 96);
    info->ptMinTrackSize.y = MulDiv(height, int(dpi), 96);
}

}  // namespace host_window
