#pragma once

// The plain top-level window of the program: its class, its placement on a scaled monitor, its frame
// colour and an embedded child that fills it.

#include <windows.h>

#include <optional>
#include <string>

namespace host {

class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window, not yet visible, at a logical origin and size scaled by the DPI of the
    // monitor nearest to the origin. False when the class or the window cannot be created, or when
    // afterCreate refuses.
    bool open(const std::wstring& title, POINT origin, SIZE size);
    void destroy();
    // ShowWindow(SW_SHOWNORMAL); true when the window was visible before.
    bool show();

    HWND handle() const { return window_; }
    RECT clientArea() const;
    void setQuitWhenClosed(bool quit) { quitOnClose_ = quit; }
    void embedChild(HWND child);
    static void applyTheme(HWND window);

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static const wchar_t* className();
    static bool classRegistered() { return classRegistered_; }

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool afterCreate() { return true; }
    virtual void beforeDestroy() {}

private:
    bool registerClass();
    static void unregisterClass();

    bool quitOnClose_ = false;
    HWND window_ = nullptr;
    HWND child_ = nullptr;

    static int liveWindows_;
    static bool classRegistered_;
};

// The DPI of the monitor nearest to `point`; 96 when the system gives no answer.
unsigned dpiNearPoint(POINT point);

// The DWORD "AppsUseLightTheme" of the current user; nullopt when it cannot be read as a DWORD.
std::optional<DWORD> readAppsUseLightTheme();

}  // namespace host
