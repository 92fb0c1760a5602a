#ifndef VELKARO_ENTRY_SEAM_H
#define VELKARO_ENTRY_SEAM_H

/* The one C entry of the app library. The program (host/) finds `velkaro_entry` in the library and
 * drives the app through the table it returns: on Windows the pure Win32 program loads the library from
 * its data folder and hosts the app's view in its own window; on Linux the program links the library
 * and the view is its own top-level window. Plain C types only, so that the Win32 program builds
 * without Qt and no C++ ABI has to match across the boundary.
 *
 * Everything is called on the one UI thread. Texts are UTF-8. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VELKARO_ENTRY_EXPORT __declspec(dllexport)
#else
#define VELKARO_ENTRY_EXPORT __attribute__((visibility("default")))
#endif

#define VELKARO_ENTRY_VERSION 1u
#define VELKARO_ENTRY_SYMBOL "velkaro_entry"

typedef struct VelkaroEngine VelkaroEngine;

/* What the program knows before the app runs. The paths are absolute, taken from the program's own
 * location, never from the working folder. */
typedef struct VelkaroProject {
    const char* asset_folder;
    const char* icu_data_path;
    const char* app_library_path;
    /* "" runs the app's default entry. */
    const char* entry_point;
    /* The command line without the program name. An argument that was not valid text is "", in its
     * place. */
    const char* const* arguments;
    size_t argument_count;
    /* Nonzero when one argument is exactly "--hidden": the program keeps its window hidden and the
     * app starts in the tray. */
    int started_hidden;
} VelkaroProject;

typedef void (*VelkaroFrameCallback)(void* context);

typedef struct VelkaroEntry {
    uint32_t version;
    /* Brings up the toolkit and the app's services in their fixed order. Null when that fails. */
    VelkaroEngine* (*create_engine)(const VelkaroProject* project);
    /* Makes the app's view, width x height physical pixels. `parent` is the program's top-level window
     * (an HWND) the view is hosted in, or null: the view is then a top-level window of its own.
     * Zero when the view cannot be made. */
    int (*create_view)(VelkaroEngine* engine, int width, int height, void* parent);
    /* The view's native window (HWND on Windows); null before create_view. */
    void* (*view_window)(VelkaroEngine* engine);
    /* The registrar: switches on one native plug-in by name (host/host_core.h lists them in the order
     * the program registers them). Zero for a plug-in the app does not have. */
    int (*register_plugin)(VelkaroEngine* engine, const char* name);
    /* Offers a message of the program's top-level window to the app and its plug-ins first. Nonzero
     * when the app handled it; *result is then the message's result. */
    int (*handle_top_level_message)(VelkaroEngine* engine, void* window, uint32_t message, uintptr_t wparam,
                                    intptr_t lparam, intptr_t* result);
    /* The system's fonts changed. */
    void (*reload_system_fonts)(VelkaroEngine* engine);
    /* Called once, on the UI thread, when the view's next frame has been drawn. */
    void (*set_next_frame_callback)(VelkaroEngine* engine, VelkaroFrameCallback callback, void* context);
    void (*force_redraw)(VelkaroEngine* engine);
    /* The program opened a console after the library's C run-time had set up its streams. */
    void (*resync_output_streams)(void);
    /* Runs the toolkit's own event loop until the app quits, for a program without a message loop of
     * its own (Linux); returns the exit code. */
    int (*run)(VelkaroEngine* engine);
    /* Shuts the app down and frees the engine. */
    void (*destroy_engine)(VelkaroEngine* engine);
} VelkaroEntry;

/* The table for `version`, or null when the library cannot serve that version. */
typedef const VelkaroEntry* (*VelkaroEntryFunction)(uint32_t version);
VELKARO_ENTRY_EXPORT const VelkaroEntry* velkaro_entry(uint32_t version);

#ifdef __cplusplus
}
#endif

#endif
