// The main window's own rules, in this process: the class's lifetime, the DPI change, the embedded
// child, the frame colour setting and the argument conversion.
#include <windows.h>

#include "command_line_win.h"
#include "win32_window_win.h"
#include "wintest.h"

using host::Win32Window;

namespace {

// Opens real windows through Win32Window and checks them against what the system itself reports:
// class registration, rectangles, focus, queued messages and registry values. Messages such as
// WM_DPICHANGED go out with SendMessageW, so the window procedure has finished before the next
// check runs. The tests share the process-wide window class, the thread's message queue and a
// value under HKEY_CURRENT_USER, so a test has to leave these as the next one expects to find
// them.
bool classExists() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    return GetClassInfoExW(GetModuleHandleW(nullptr), Win32Window::className(), &wc) != FALSE;
}

RECT windowRect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

const wchar_t* const kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

}  // namespace

WT_TEST(classLivesAsLongAsAnyWindowObject) {
    // Holds only while no Win32Window object is alive anywhere in the process, so other tests keep
    // theirs as locals that end with the test.
    WT_CHECK(!classExists());
    auto* first = new Win32Window;
    auto* second = new Win32Window;
    WT_REQUIRE(first->open(L"a", {30, 30}, {300, 200}));
    WT_REQUIRE(second->open(L"b", {30, 30}, {300, 200}));
    WT_CHECK(classExists());
    // A closed window keeps the class while its object lives; so does the other object.
    DestroyWindow(first->handle());
    WT_CHECK(first->handle() == nullptr);
    WT_CHECK(classExists());
    delete first;
    WT_CHECK(classExists());
    delete second;
    WT_CHECK(!classExists());
    WT_CHECK(!Win32Window::classRegistered());

    // With the last object gone, the next window registers the class again.
    Win32Window again;
    WT_REQUIRE(again.open(L"c", {30, 30}, {300, 200}));
    WT_CHECK(classExists());
    // Opening again replaces the earlier window of the same object.
    HWND earlier = again.handle();
    WT_REQUIRE(again.open(L"c", {30, 30}, {300, 200}));
    WT_CHECK(!IsWindow(earlier));
    WT_CHECK(IsWindow(again.handle()));
}

WT_TEST(newWindowIsHiddenAtTheUnscaledPlacement) {
    Win32Window w;
    WT_REQUIRE(w.open(L"Velkaro", {30, 30}, {1180, 780}));
    const RECT r = windowRect(w.handle());
    // The test prefix runs at 96 DPI.
    WT_CHECK_EQ(host::dpiNearPoint({30, 30}), 96u);
    WT_CHECK_EQ(r.left, 30L);
    WT_CHECK_EQ(r.top, 30L);
    WT_CHECK_EQ(r.right - r.left, 1180L);
    WT_CHECK_EQ(r.bottom - r.top, 780L);
    WT_CHECK(!IsWindowVisible(w.handle()));
    // show() returns whether the window was visible before the call: false the first time, true
    // the second.
    WT_CHECK(!w.show());
    WT_CHECK(IsWindowVisible(w.handle()));
    WT_CHECK(w.show());
}

WT_TEST(dpiChangeTakesTheSuggestedRectangle) {
    Win32Window w;
    WT_REQUIRE(w.open(L"Velkaro", {30, 30}, {1180, 780}));
    // The size is the old one times 144/96, so 1180x780 becomes 1770x1170. The top is 60 and not
    // 30 * 1.5 = 45, so a window that scaled its own position instead of taking the rectangle
    // would fail.
    RECT suggested{45, 60, 45 + 1770, 60 + 1170};
    WT_CHECK_EQ(SendMessageW(w.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)),
                LRESULT(0));
    WT_CHECK(sameRect(windowRect(w.handle()), suggested));
}

WT_TEST(embeddedChildFillsTheClientArea) {
    Win32Window w;
    WT_REQUIRE(w.open(L"Velkaro", {30, 30}, {800, 600}));
    w.show();
    // The child starts at 10x10, so it can fill the client area only if embedChild resizes it.
    HWND child = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, w.handle(), nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    WT_REQUIRE(child != nullptr);
    w.embedChild(child);
    const auto childFillsClient = [&] {
        RECT client = w.clientArea();
        // The client rectangle is relative to the window and GetWindowRect gives screen
        // coordinates, so both corners are mapped to the screen before comparing.
        MapWindowPoints(w.handle(), nullptr, reinterpret_cast<POINT*>(&client), 2);
        return sameRect(windowRect(child), client);
    };
    WT_CHECK(childFillsClient());
    WT_CHECK(GetFocus() == child);
    SetWindowPos(w.handle(), nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER);
    WT_CHECK(childFillsClient());
    // Takes the focus away from the child first; otherwise it would still hold it from embedChild
    // and the check after WM_ACTIVATE would prove nothing.
    SetFocus(w.handle());
    SendMessageW(w.handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    WT_CHECK(GetFocus() == child);
}

WT_TEST(closingQuitsOnlyWhenAsked) {
    // Empties the whole queue rather than stopping at WM_QUIT, so nothing left from the first
    // close can be counted for the second.
    const auto quitPosted = [] {
        MSG m;
        bool quit = false;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) quit = quit || m.message == WM_QUIT;
        return quit;
    };
    Win32Window w;
    WT_REQUIRE(w.open(L"Velkaro", {30, 30}, {300, 200}));
    DestroyWindow(w.handle());
    WT_CHECK(!quitPosted());
    WT_REQUIRE(w.open(L"Velkaro", {30, 30}, {300, 200}));
    w.setQuitWhenClosed(true);
    DestroyWindow(w.handle());
    WT_CHECK(quitPosted());
}

WT_TEST(appsUseLightThemeIsReadAsADword) {
    HKEY key = nullptr;
    WT_REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                               nullptr) == ERROR_SUCCESS);
    // An earlier value may or may not exist, so the result is ignored; either way the value is
    // absent for the next check.
    RegDeleteValueW(key, L"AppsUseLightTheme");
    WT_CHECK(!host::readAppsUseLightTheme().has_value());
    // 0 has to come back as a present value, distinct from the empty optional of a missing one.
    for (DWORD v : {0u, 1u}) {
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        WT_CHECK(host::readAppsUseLightTheme() == std::optional<DWORD>(v));
    }
    // A value of the wrong type counts as unreadable, so the frame is left alone.
    const wchar_t text[] = L"0";
    RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    WT_CHECK(!host::readAppsUseLightTheme().has_value());
    // Creating a window and a colour change read it without harm.
    Win32Window w;
    WT_CHECK(w.open(L"Velkaro", {30, 30}, {300, 200}));
    WT_CHECK_EQ(SendMessageW(w.handle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), LRESULT(0));
    RegDeleteValueW(key, L"AppsUseLightTheme");
    RegCloseKey(key);
}

WT_TEST(argumentConversion) {
    WT_CHECK_EQ(host::utf8FromWide(nullptr), std::string());
    WT_CHECK_EQ(host::utf8FromWide(L""), std::string());
    WT_CHECK_EQ(host::utf8FromWide(L"组队"), std::string("\xE7\xBB\x84\xE9\x98\x9F"));
    // A lone high surrogate has no UTF-8 form. The whole conversion then gives an empty string,
    // not the leading "a" or a replacement character.
    WT_CHECK_EQ(host::utf8FromWide(L"a\xD800"), std::string());
}
