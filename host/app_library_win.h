#pragma once

// The app library, loaded from an absolute path only, and its one C entry.

#include <windows.h>

#include <string>

#include "entry_seam.h"

namespace host {

class AppLibrary {
public:
    // The library stays loaded until the process ends: the toolkit inside it does not support
    // being unloaded.
    AppLibrary() = default;
    AppLibrary(const AppLibrary&) = delete;
    AppLibrary& operator=(const AppLibrary&) = delete;

    // Loads the library at `path` (absolute) with its own folder and the system folder as the only
    // places for its dependencies, and returns its entry table; null when any step fails. Loads once:
    // later calls return the same table.
    const VelkaroEntry* load(const std::wstring& path);
    // Set before load when the program opened a console of its own: the library's C run-time then
    // reconnects its streams to it.
    void setConsoleOpened(bool opened) { consoleOpened_ = opened; }

private:
    HMODULE module_ = nullptr;
    const VelkaroEntry* entry_ = nullptr;
    bool consoleOpened_ = false;
};

// The folder of the running program, with a trailing backslash, from the program's own module path.
// Empty when it cannot be read.
std::wstring programFolder();

// The library search of the whole process: the program's folder, its data folder and the system
// folder; never the working folder or PATH.
void restrictLibrarySearch(const std::wstring& programFolder);

}  // namespace host
