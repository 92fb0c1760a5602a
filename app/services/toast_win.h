#pragma once

// The Windows toast facility, reached through its Windows Runtime interfaces. mingw-w64 has no
// headers for them, so toast_win.cpp declares the few it calls itself, and it finds the runtime's
// entry points at run time: a Windows (or Wine) without the facility makes the program fall back
// to the tray's balloon instead of failing to start. Pure Win32, standard types only.

#include <string>

namespace toast_win {

enum class Outcome {
    Shown,
    // No toast facility here (no runtime, no notification manager): another way must show it.
    Unavailable,
    // The facility is there but refused this toast.
    Failed,
};

struct Result {
    Outcome outcome = Outcome::Unavailable;
    // What went wrong, for the log; empty when shown.
    std::wstring detail;
};

// Whether the toast facility can be reached at all. Asked once per process and remembered.
bool available();

// Shows the toast document `xml` for the program with `appUserModelId`, tagged `tag` (at most
// 16 characters).
Result show(const std::wstring& appUserModelId, const std::wstring& xml, const std::wstring& tag);

}  // namespace toast_win
