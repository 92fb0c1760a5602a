// For the Wine test of the Windows program (win/program-test): asks the program's tray icon for
// its menu as the shell does after a right click, since no shell tray runs under a bare Wine.
//   velkaro_tray_poke.exe X Y     the menu opens at the physical screen point (X, Y)
// Exits 1 when no tray icon window of the toolkit is there.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const int x = int(std::wcstol(argv[1], nullptr, 10));
    const int y = int(std::wcstol(argv[2], nullptr, 10));
    // The toolkit's tray icon window and its callback message (the icon's own, WM_APP + 101).
    HWND tray = FindWindowW(nullptr, L"QTrayIconMessageWindow");
    if (!tray) return 1;
    constexpr UINT kNotifyIcon = WM_APP + 101;
    PostMessageW(tray, kNotifyIcon, MAKEWPARAM(x, y), MAKELPARAM(WM_CONTEXTMENU, 1));
    return 0;
}
