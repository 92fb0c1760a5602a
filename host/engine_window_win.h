#pragma once

// The main window: hosts the app's view, registers the native plug-ins and shows itself when the
// app has drawn its first frame.

#include <string>
#include <vector>

#include "app_library_win.h"
#include "win32_window_win.h"

namespace host {

// What the app needs to run, relative to the data folder beside the program.
struct EngineProject {
    std::wstring assetFolder;
    std::wstring appLibraryPath;
    std::string entryPoint;
    std::vector<std::string> arguments;  // UTF-8, without the program name
};

// The project for a program in `programFolder` (with its trailing backslash).
EngineProject projectForProgramFolder(const std::wstring& programFolder, std::vector<std::string> arguments);

// Switches on the native plug-ins in their fixed order. False when the app lacks one: the program
// does not start without all of them.
bool registerNativePlugins(const VelkaroEntry& entry, VelkaroEngine* engine);

class EngineWindow : public Win32Window {
public:
    EngineWindow(EngineProject project, bool startedHidden, AppLibrary& library);
    ~EngineWindow() override;

    // Runs the message loop until the program ends: the app's own (the toolkit's loop delivers its
    // window system events, its input and the first paint of its other windows: dialogs, menus,
    // the tray's menu), or a plain Win32 loop when there is no app. Returns the exit code.
    int run();

protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool afterCreate() override;
    void beforeDestroy() override;

private:
    static void onFirstFrame(void* self);
    void dropEngine();

    EngineProject project_;
    bool startedHidden_;
    AppLibrary& library_;
    const VelkaroEntry* entry_ = nullptr;
    VelkaroEngine* engine_ = nullptr;  // the view controller: owned, null until afterCreate
};

}  // namespace host
