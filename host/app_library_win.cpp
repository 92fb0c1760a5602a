/*
 * Fixes where the process looks for libraries, then loads the app library and checks its entry
 * table. programFolder supplies the base path, restrictLibrarySearch has to run before the first
 * load to have an effect on it, and load keeps the checked table for later calls.
 */
#include "app_library_win.h"

#include "services/win_layout.h"

namespace host {

const VelkaroEntry* AppLibrary::load(const std::wstring& path) {
    if (entry_) return entry_;
    // The flags refuse a relative path, and the library's own dependencies come from its folder and
    // the system folder only.
    module_ =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module_) return nullptr;
    auto entryFunction =
        reinterpret_cast<VelkaroEntryFunction>(reinterpret_cast<void*>(GetProcAddress(module_, VELKARO_ENTRY_SYMBOL)));
    if (!entryFunction) return nullptr;
    const VelkaroEntry* entry = entryFunction(VELKARO_ENTRY_VERSION);
    // EngineWindow calls these pointers without testing them, so a table lacking one is refused
    // here. run and resync_output_streams may be null and are tested where they are used.
    if (!entry || entry->version < VELKARO_ENTRY_VERSION || !entry->create_engine || !entry->create_view ||
        !entry->view_window || !entry->register_plugin || !entry->handle_top_level_message ||
        !entry->reload_system_fonts || !entry->set_next_frame_callback || !entry->force_redraw ||
        !entry->destroy_engine)
        return nullptr;
    if (consoleOpened_ && entry->resync_output_streams) entry->resync_output_streams();
    entry_ = entry;
    return entry_;
}

std::wstring programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut off, so the buffer doubles, 260
        // to 520 and so on, until the path fits.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void restrictLibrarySearch(const std::wstring& programFolder) {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                             LOAD_LIBRARY_SEARCH_USER_DIRS);
    // The added folder is searched only because LOAD_LIBRARY_SEARCH_USER_DIRS is among the
    // defaults set above.
    if (!programFolder.empty())
        AddDllDirectory(win_layout::windowsPath(programFolder, win_layout::kDataFolder).c_str());
}

}  // namespace host
