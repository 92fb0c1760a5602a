/*
 * Joins the app's engine to the native window. Once the base class has created the window,
 * afterCreate loads the library, creates the engine and its view, registers the plug-ins and
 * embeds the view. From then on window messages go to the engine first, and the first drawn frame
 * shows the window. Every way of closing ends in dropEngine.
 */
#include "engine_window_win.h"

#include "host_core.h"
#include "services/win_layout.h"

namespace host {

namespace {

std::string utf8OfPath(const std::wstring& path) {
    return utf8FromUtf16(std::u16string(path.begin(), path.end()));
}

}  // namespace

EngineProject projectForProgramFolder(const std::wstring& programFolder, std::vector<std::string> arguments) {
    EngineProject project;
    project.assetFolder = win_layout::windowsPath(programFolder, win_layout::kAssetFolder);
    project.appLibraryPath = win_layout::windowsPath(programFolder, win_layout::kAppLibrary);
    project.arguments = std::move(arguments);
    return project;
}

bool registerNativePlugins(const VelkaroEntry& entry, VelkaroEngine* engine) {
    for (const char* name : kNativePlugins)
        if (!entry.register_plugin(engine, name)) return false;
    return true;
}

EngineWindow::EngineWindow(EngineProject project, bool startedHidden, AppLibrary& library)
    : project_(std::move(project)), startedHidden_(startedHidden), library_(library) {}

// The engine must go here: when the base destructor calls destroy, the virtual beforeDestroy no
// longer reaches this class.
EngineWindow::~EngineWindow() {
    dropEngine();
}

bool EngineWindow::afterCreate() {
    if (!Win32Window::afterCreate()) return false;

    entry_ = library_.load(project_.appLibraryPath);
    if (!entry_) return false;
    dropEngine();
    // VelkaroProject holds bare pointers into these strings and into args, so they must all
    // outlive the create_engine call.
    const std::string assets = utf8OfPath(project_.assetFolder);
    const std::string app = utf8OfPath(project_.appLibraryPath);
    std::vector<const char*> args;
    for (const std::string& a : project_.arguments) args.push_back(a.c_str());
    VelkaroProject project{};
    project.asset_folder = assets.c_str();
    // The toolkit brings its own Unicode data: there is no ICU data file to name.
    project.icu_data_path = "";
    project.app_library_path = app.c_str();
    project.entry_point = project_.entryPoint.c_str();
    project.arguments = args.data();
    project.argument_count = args.size();
    project.started_hidden = startedHidden_ ? 1 : 0;
    engine_ = entry_->create_engine(&project);
    if (!engine_) return false;
    const RECT frame = clientArea();
    // From here on a failure just returns false: engine_ is already set, so beforeDestroy or the
    // destructor releases it.
    if (!entry_->create_view(engine_, frame.right - frame.left, frame.bottom - frame.top, handle())) return false;
    auto* view = static_cast<HWND>(entry_->view_window(engine_));
    if (!view) return false;

    if (!registerNativePlugins(*entry_, engine_)) return false;
    embedChild(view);
    // A window shown before the app has drawn would flash empty; a hidden start stays in the tray
    // until the app shows the window itself.
    entry_->set_next_frame_callback(engine_, &EngineWindow::onFirstFrame, this);
    entry_->force_redraw(engine_);
    return true;
}

int EngineWindow::run() {
    if (engine_ && entry_ && entry_->run) return entry_->run(engine_);
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; testing for more than 0 ends the loop
    // on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

// A plain function pointer cannot carry an object, so the window comes back through the untyped
// argument given at registration.
void EngineWindow::onFirstFrame(void* self) {
    auto* window = static_cast<EngineWindow*>(self);
    if (!window->startedHidden_) window->show();
}

LRESULT EngineWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Messages sent while the window is being created arrive before there is an engine and go
    // straight to the base class.
    if (engine_) {
        intptr_t result = 0;
        // A message the engine claims ends here, and the base class does not see it.
        if (entry_->handle_top_level_message(engine_, window, message, wparam, lparam, &result)) return result;
        if (message == WM_FONTCHANGE) entry_->reload_system_fonts(engine_);
    }
    return Win32Window::handleMessage(window, message, wparam, lparam);
}

void EngineWindow::beforeDestroy() {
    dropEngine();
}

void EngineWindow::dropEngine() {
    if (!engine_) return;
    VelkaroEngine* engine = engine_;
    // Cleared before the engine is destroyed, so messages sent during the teardown skip the engine
    // and a nested call returns at once.
    engine_ = nullptr;
    entry_->destroy_engine(engine);
}

}  // namespace host
