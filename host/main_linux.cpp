// The Linux program: the same start as on Windows through the app's C entry, without a window of
// its own: the app's view is the top-level window and the toolkit runs the event loop.
#include <string>
#include <vector>

#include "base/heap_trim.h"
#include "entry_seam.h"
#include "host_core.h"

int main(int argc, char** argv) {
    heap_trim::tuneAllocator();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(host::validUtf8OrEmpty(argv[i]));
    std::vector<const char*> argPointers;
    for (const std::string& a : args) argPointers.push_back(a.c_str());

    const VelkaroEntry* entry = velkaro_entry(VELKARO_ENTRY_VERSION);
    if (!entry) return 1;
    // The library is linked, not loaded from a data folder, and ships no separate assets.
    VelkaroProject project{};
    project.asset_folder = "";
    project.icu_data_path = "";
    project.app_library_path = "";
    project.entry_point = "";
    project.arguments = argPointers.data();
    project.argument_count = argPointers.size();
    project.started_hidden = host::startedHidden(args) ? 1 : 0;

    VelkaroEngine* engine = entry->create_engine(&project);
    if (!engine) return 1;
    bool started = entry->create_view(engine, 1180, 780, nullptr) != 0;
    for (const char* plugin : host::kNativePlugins) started = started && entry->register_plugin(engine, plugin) != 0;
    int code = 1;
    if (started) {
        entry->force_redraw(engine);
        code = entry->run(engine);
    }
    entry->destroy_engine(engine);
    return code;
}
