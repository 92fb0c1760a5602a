// A stand-in for the app library in the Windows program's tests: pure Win32, draws nothing, writes
// every call it gets to the file named by VELKARO_STUB_LOG, one line each, and reports its first
// frame from the message loop, as a real view does once it has drawn.
//   VELKARO_STUB_FAIL=engine|view|plugin   makes that step fail
//   VELKARO_STUB_CLAIM=<message number>    handles that top-level message with the result 42
//   VELKARO_STUB_PROBE=1                   looks for the files the real library reads: the ICU data
//                                          and fonts where the program said, and each sound through
//                                          the sound layer, as the app's sound service does
#include <windows.h>

#include <cstdio>
#include <string>

#include "entry_seam.h"
#include "services/win_audio.h"
#include "services/win_layout.h"

// The state behind the handle the program holds. createEngine allocates it, createView sets the
// windows, setNextFrameCallback the callback, and destroyEngine frees it. viewProc reaches it
// through the view's user data.
struct VelkaroEngine {
    HWND parent = nullptr;
    HWND view = nullptr;
    // Used for one frame only: viewProc clears it before calling it.
    VelkaroFrameCallback frame = nullptr;
    void* frameContext = nullptr;
};

namespace {

// From the WM_APP range, which Windows leaves to applications. forceRedraw posts it to the view,
// not to the top-level window.
constexpr UINT kFrameDrawn = WM_APP + 1;
const wchar_t* const kViewClass = L"VelkaroStubView";

// Gives an empty string for an unset variable and also for one that does not fit: the call then
// returns the needed size, which is at least 1024.
std::wstring envValue(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

// Opens and closes the file for every line, so the test can read the log while the program runs
// and an abrupt end loses no earlier line. Without a log path, or when the file cannot be opened,
// the line is dropped silently.
void logLine(const std::string& line) {
    const std::wstring path = envValue(L"VELKARO_STUB_LOG");
    if (path.empty()) return;
    // Append access puts each write at the end of the file. Full sharing lets the test read or
    // delete the log meanwhile.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Measures first, then converts. Empty text returns early because the API treats a length of 0 as
// an error. The explicit length keeps a terminator out of the count.
std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// With -1 the count includes the terminator: "abc" gives 4, so the string gets 3 characters and
// the second call writes the final zero onto the string's own. Failure (0) and empty text (1) both
// give an empty string.
std::wstring wide(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    return out;
}

bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// One line per file: "<what> <name> <path or missing>"; a WAV found is also handed to PlaySound:
// "played <name>" or "refused <file>" (a machine without a sound device may refuse).
void probeFiles(const VelkaroProject* project) {
    // Fonts are resolved against the folder the program passed in, whereas the sounds below go
    // through the sound layer's own lookup, so both ways are tested.
    for (const char* font : win_layout::kFonts) {
        const std::wstring path = win_layout::windowsPath(wide(project->asset_folder), font);
        logLine(std::string("file ") + font + " " + (isFile(path) ? utf8(path) : "missing"));
    }
    for (const char* sound : win_layout::kSounds) {
        const std::wstring name = wide(sound);
        const std::wstring file = win_audio::assetFile(name);
        logLine(std::string("sound ") + sound + " " + (file.empty() ? "missing" : utf8(file)));
        // Logs the size of the decoded data, so a test can tell real samples from an empty result.
        if (!file.empty() && std::string(sound).ends_with(".mp3"))
            logLine(std::string("decoded ") + sound + " " + std::to_string(win_audio::decodeMp3File(file).size()));
        if (file.empty() || !std::string(sound).ends_with(".wav")) continue;
        std::wstring refused;
        if (win_audio::playWavAsset(name, &refused))
            logLine(std::string("played ") + sound);
        else
            logLine("refused " + utf8(refused));
    }
    win_audio::stopAlerts();
}

// The match is exact, so one run can fail only one step; an unset variable matches none.
bool failing(const wchar_t* step) {
    return envValue(L"VELKARO_STUB_FAIL") == step;
}

// Asks about the top-level window, because the view has the visible style from its creation.
bool visible(HWND view) {
    return IsWindowVisible(GetAncestor(view, GA_ROOT)) != FALSE;
}

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case kFrameDrawn: {
            auto* engine = reinterpret_cast<VelkaroEngine*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            // The pointer is null until createView stores it, and the callback is null once used.
            // A later redraw then does nothing.
            if (!engine || !engine->frame) return 0;
            // One line before the callback and one after show whether the program reveals its
            // window inside it: 0 then 1 for a normal start, 0 both times for a hidden one.
            logLine(std::string("first_frame visible=") + (visible(window) ? "1" : "0"));
            const VelkaroFrameCallback frame = engine->frame;
            // Cleared before the call, so that a new callback registered from inside it is not
            // wiped out.
            engine->frame = nullptr;
            frame(engine->frameContext);
            logLine(std::string("after_first_frame visible=") + (visible(window) ? "1" : "0"));
            return 0;
        }
        case WM_SETFOCUS:
            logLine("view_focus");
            return 0;
        case WM_PAINT: {
            // Marks the area as painted; otherwise Windows would keep sending WM_PAINT.
            PAINTSTRUCT ps;
            BeginPaint(window, &ps);
            EndPaint(window, &ps);
            return 0;
        }
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Everything is logged, and the files probed, before the failure check, so a run told to fail here
// still leaves its record.
VelkaroEngine* createEngine(const VelkaroProject* project) {
    char line[128];
    std::snprintf(line, sizeof line, "create_engine hidden=%d args=%zu", project->started_hidden,
                  project->argument_count);
    logLine(line);
    // The brackets make an empty argument visible, as "arg []".
    for (size_t i = 0; i < project->argument_count; ++i) logLine(std::string("arg [") + project->arguments[i] + "]");
    logLine(std::string("asset_folder ") + project->asset_folder);
    logLine(std::string("icu_data ") + project->icu_data_path);
    logLine(std::string("app_library ") + project->app_library_path);
    if (!envValue(L"VELKARO_STUB_PROBE").empty()) probeFiles(project);
    if (failing(L"engine")) return nullptr;
    return new VelkaroEngine;
}

int createView(VelkaroEngine* engine, int width, int height, void* parent) {
    HWND top = static_cast<HWND>(parent);
    RECT r{};
    GetWindowRect(top, &r);
    char line[160];
    // The handle is printed in decimal so the test can read it back and send messages to the
    // window. Then come left, top, width and height, for example "at 30 30 1180 780".
    std::snprintf(line, sizeof line, "create_view %d %d top=%llu at %ld %ld %ld %ld", width, height,
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(top)), r.left, r.top, r.right - r.left,
                  r.bottom - r.top);
    logLine(line);
    if (failing(L"view")) return 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = viewProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kViewClass;
    RegisterClassW(&wc);
    engine->parent = top;
    // Created visible, but as a child it stays unseen while its parent is hidden.
    engine->view = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, top, nullptr,
                                   wc.hInstance, nullptr);
    if (!engine->view) return 0;
    // Stored only after creation, so messages sent during CreateWindowExW find a null pointer.
    SetWindowLongPtrW(engine->view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
    return 1;
}

void* viewWindow(VelkaroEngine* engine) {
    return engine->view;
}

int registerPlugin(VelkaroEngine*, const char* name) {
    logLine(std::string("register ") + name);
    // Only "webrtc" can be refused; the other plug-ins still succeed in that run. The call is
    // logged either way.
    return failing(L"plugin") && std::string(name) == "webrtc" ? 0 : 1;
}

int handleTopLevelMessage(VelkaroEngine*, void*, uint32_t message, uintptr_t, intptr_t, intptr_t* result) {
    const std::wstring claimed = envValue(L"VELKARO_STUB_CLAIM");
    // The setting is a decimal number: WM_APP + 7 is given as 32775. Any other message returns 0
    // and leaves the result untouched.
    if (claimed.empty() || std::stoul(claimed) != message) return 0;
    *result = 42;
    return 1;
}

void reloadSystemFonts(VelkaroEngine*) {
    logLine("reload_fonts");
}

void setNextFrameCallback(VelkaroEngine* engine, VelkaroFrameCallback callback, void* context) {
    logLine("frame_callback");
    engine->frame = callback;
    engine->frameContext = context;
}

void forceRedraw(VelkaroEngine* engine) {
    logLine("redraw");
    // Posted rather than called, so the frame waits in the queue until a message loop dispatches
    // it.
    PostMessageW(engine->view, kFrameDrawn, 0, 0);
}

void resyncOutputStreams() {
    logLine("resync_output_streams");
}

// The app's loop, as the toolkit's would run it: until the program's WM_QUIT.
int run(VelkaroEngine*) {
    logLine("run");
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

void destroyEngine(VelkaroEngine* engine) {
    logLine("destroy_engine");
    // The window goes before the engine is freed, since its messages still read the engine through
    // the user data. The view is null when createView failed.
    if (engine->view) DestroyWindow(engine->view);
    delete engine;
}

const VelkaroEntry kEntry = {
    .version = VELKARO_ENTRY_VERSION,
    .create_engine = createEngine,
    .create_view = createView,
    .view_window = viewWindow,
    .register_plugin = registerPlugin,
    .handle_top_level_message = handleTopLevelMessage,
    .reload_system_fonts = reloadSystemFonts,
    .set_next_frame_callback = setNextFrameCallback,
    .force_redraw = forceRedraw,
    .resync_output_streams = resyncOutputStreams,
    .run = run,
    .destroy_engine = destroyEngine,
};

}  // namespace

// A caller built for another version gets null instead of a table whose layout it might misread.
extern "C" VELKARO_ENTRY_EXPORT const VelkaroEntry* velkaro_entry(uint32_t version) {
    return version == VELKARO_ENTRY_VERSION ? &kEntry : nullptr;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    // Logged on load, ahead of any engine call, with the full path, so a test can tell which copy
    // of the library was loaded.
    if (reason == DLL_PROCESS_ATTACH) {
        std::wstring path(MAX_PATH, L'\0');
        // The call returns the length without the terminator, which trims the buffer to the real
        // path.
        path.resize(GetModuleFileNameW(module, path.data(), MAX_PATH));
        logLine("attach " + utf8(path));
    }
    return TRUE;
}
