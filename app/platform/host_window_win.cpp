#include "platform/host_window.h"

#include <windows.h>

namespace host_window {

namespace {
HWND handle(std::uintptr_t window) {
    return reinterpret_cast<HWND>(window);
}
}  // namespace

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

void endProgram(int code) {
    PostQuitMessage(code);
}

void setMinimumTrackSize(std::intptr_t lparam, int width, int height, unsigned dpi) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
    if (!info) return;
    info->ptMinTrackSize.x = MulDiv(width, int(dpi), 96);
    info->ptMinTrackSize.y = MulDiv(height, int(dpi), 96);
}

}  // namespace host_window
