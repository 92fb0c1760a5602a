/*
 * Wraps one top-level window in an object. open registers the shared class, creates the window and
 * hands over to afterCreate; windowProc ties the handle to its object on WM_NCCREATE and routes
 * later messages to the virtual handleMessage. A count of live objects decides when the window
 * class is unregistered. Subclasses add their content through afterCreate and embedChild and
 * release it in beforeDestroy.
 */
#include "win32_window_win.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include "host_core.h"
#include "resource.h"

namespace host {

namespace {

// Older SDK headers lack the name; the value is fixed since Windows 10 20H1.
constexpr DWORD kImmersiveDarkModeAttribute = 20;

const wchar_t* const kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);

// Scales the title bar and borders with the monitor on systems that have the call; elsewhere they
// simply stay unscaled.
void enableNonClientDpiScaling(HWND window) {
    HMODULE user32 = LoadLibraryExW(L"User32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!user32) return;
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
    // Gives back only the reference taken above.
    FreeLibrary(user32);
}

}  // namespace

// Counts objects, not open windows: an object whose window is closed still keeps the class
// registered.
int Win32Window::liveWindows_ = 0;
bool Win32Window::classRegistered_ = false;

Win32Window::Win32Window() {
    ++liveWindows_;
}

Win32Window::~Win32Window() {
    // Lowered before destroy, so the last object finds zero there and unregisters the class.
    --liveWindows_;
    destroy();
}

const wchar_t* Win32Window::className() {
    return L"VelkaroHostWindow";
}

bool Win32Window::registerClass() {
    if (classRegistered_) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Without a background brush the system does not erase the client area, which the embedded
    // child covers.
    wc.hbrBackground = nullptr;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = className();
    if (!RegisterClassExW(&wc)) return false;
    classRegistered_ = true;
    return true;
}

void Win32Window::unregisterClass() {
    UnregisterClassW(className(), GetModuleHandleW(nullptr));
    classRegistered_ = false;
}

bool Win32Window::open(const std::wstring& title, POINT origin, SIZE size) {
    // Opening again replaces the window this object already has.
    destroy();
    if (!registerClass()) return false;

    // Sizes are logical: on a monitor at 192 DPI, origin 30,30 and size 1180 by 780 become 60,60
    // and 2360 by 1560.
    const Placement at = scaleToDpi({int(origin.x), int(origin.y), int(size.cx), int(size.cy)}, dpiNearPoint(origin));
    // The last argument carries this object to WM_NCCREATE, where window_ is set, so the handle is
    // in place before this call returns.
    HWND window = CreateWindowExW(0, className(), title.c_str(), WS_OVERLAPPEDWINDOW, at.x, at.y, at.width, at.height,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window) return false;
    applyTheme(window);
    return afterCreate();
}

void Win32Window::destroy() {
    // Runs while the window still exists. DestroyWindow sends WM_DESTROY, which calls destroy
    // again, so an override must accept being called more than once.
    beforeDestroy();
    if (window_) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    if (liveWindows_ == 0) unregisterClass();
}

bool Win32Window::show() {
    return ShowWindow(window_, SW_SHOWNORMAL) != 0;
}

RECT Win32Window::clientArea() const {
    RECT r{};
    GetClientRect(window_, &r);
    return r;
}

void Win32Window::embedChild(HWND child) {
    // Remembered so that WM_SIZE can keep the child filling the window and WM_ACTIVATE can give it
    // the focus.
    child_ = child;
    SetParent(child, window_);
    const RECT frame = clientArea();
    MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(child);
}

void Win32Window::applyTheme(HWND window) {
    const std::optional<bool> dark = darkFrameFor(readAppsUseLightTheme());
    // With no readable setting the attribute is not touched.
    if (!dark) return;
    const BOOL value = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &value, sizeof value);
}

LRESULT CALLBACK Win32Window::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        // Stored with the window so that later messages find their object; this must happen before
        // any of them can be dispatched to it.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->window_ = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no object is stored
    // yet; they get the default handling.
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->handleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            // The system is already destroying this window, so the handle is cleared first and
            // destroy does not call DestroyWindow on it again.
            window_ = nullptr;
            destroy();
            // wWinMain sets this flag only after open succeeds, so a window dropped by a failed
            // open posts no WM_QUIT.
            if (quitOnClose_) PostQuitMessage(0);
            return 0;
        case WM_DPICHANGED: {
            // The system suggests a rectangle already scaled for the new DPI. Applying it sends
            // WM_SIZE when the size changes, which resizes the child too.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            if (child_) {
                const RECT frame = clientArea();
                MoveWindow(child_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
            }
            return 0;
        case WM_ACTIVATE:
            if (child_) SetFocus(child_);
            return 0;
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            // Reads the setting again, so a theme change reaches a window that is already open.
            applyTheme(window);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

unsigned dpiNearPoint(POINT point) {
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 0;
    UINT dpiY = 0;
    // A failed call or a DPI of zero falls through to 96, so the result is never zero.
    if (monitor && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiX) return dpiX;
    return kBaseDpi;
}

std::optional<DWORD> readAppsUseLightTheme() {
    DWORD value = 0;
    DWORD size = sizeof value;
    // RRF_RT_REG_DWORD makes the read fail for a value of another type, so it counts as
    // unreadable.
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

}  // namespace host
