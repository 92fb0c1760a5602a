#pragma once

// Starting a program without a console window and without waiting for it, used to hand over to
// the install script. Plain Win32 and the standard library only.

#include <string>
#include <vector>

namespace process_launch {

// One argument quoted so that the started program's command-line parser gives it back unchanged
// (blanks, tabs, double quotes and the backslashes in front of them).
std::wstring quoteArgument(const std::wstring& arg);
// The program in quotes, then every argument quoted.
std::wstring commandLine(const std::wstring& program, const std::vector<std::wstring>& args);

// The system's own Windows PowerShell, found through the Windows folder rather than the search
// path, so that a powershell.exe lying next to the program or in the working folder is never run.
std::wstring systemPowerShell();

// Starts `program` detached, its window hidden, in `workingDir` (empty: the current one). Returns
// the new process id, or 0 with the cause in `error`.
unsigned long startDetached(const std::wstring& program, const std::vector<std::wstring>& args,
                            const std::wstring& workingDir, std::wstring* error = nullptr);

}  // namespace process_launch
