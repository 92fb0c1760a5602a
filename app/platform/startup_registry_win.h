#pragma once

// Launch at login through the current user's registry: the Run value that starts the program and
// the StartupApproved value with which the system's startup list switches it on and off. Plain
// Win32 and the standard library only, so it builds and is tested without Qt.

#include <string>
#include <vector>

namespace startup_registry {

// The Run value's text: the program's path always in double quotes, so that a path with blanks
// starts that program, then each argument, quoted by the rules programs parse their command
// line with.
std::wstring runCommand(const std::wstring& exePath, const std::vector<std::wstring>& args);

// Writes the Run value `name` = `command` and marks it approved (first byte 2). A missing
// StartupApproved key is created. When the second write fails the first is undone, so a failure
// never leaves a change behind. Returns 0 or the Win32 error code; `error` gets its text.
long enable(const std::wstring& name, const std::wstring& command, std::wstring* error = nullptr);
// Deletes both values where they exist. Returns 0 or the Win32 error code.
long disable(const std::wstring& name, std::wstring* error = nullptr);
// True when the Run value holds exactly `command` and the StartupApproved value is missing,
// shorter than 2 bytes or has bit 0 of its first byte clear (the user did not switch it off).
bool isEnabled(const std::wstring& name, const std::wstring& command);

// The key paths under HKEY_CURRENT_USER.
extern const wchar_t* const kRunKey;
extern const wchar_t* const kApprovedKey;

}  // namespace startup_registry
