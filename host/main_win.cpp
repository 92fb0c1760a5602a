// The Windows program: prepares the process, opens the main window that hosts the app and runs the
// message loop until the window is gone.
#include <windows.h>

#include <objbase.h>

#include <memory>

#include "app_library_win.h"
#include "command_line_win.h"
#include "engine_window_win.h"
#include "host_core.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    using namespace host;
    // Before anything can load a library: the working folder is never searched.
    const std::wstring folder = programFolder();
    restrictLibrarySearch(folder);

    AppLibrary library;
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) library.setConsoleOpened(openDebugConsole());

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    std::vector<std::string> args = commandLineArguments();
    // The app's own rule, on the converted arguments: a longer word that merely contains
    // "--hidden" would keep a window hidden that the app never shows.
    const bool hidden = startedHidden(args);
    auto window = std::make_unique<EngineWindow>(projectForProgramFolder(folder, std::move(args)), hidden, library);
    if (!window->open(L"Velkaro", POINT{30, 30}, SIZE{1180, 780})) {
        window.reset();
        CoUninitialize();
        return 1;
    }
    if (hidden) ShowWindow(window->handle(), SW_HIDE);
    window->setQuitWhenClosed(true);

    // The toolkit's loop ends when the app quits, or when the window is gone (its WM_QUIT).
    const int code = window->run();

    window.reset();
    CoUninitialize();
    return code;
}
