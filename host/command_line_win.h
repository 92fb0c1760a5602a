#pragma once

#include <string>
#include <vector>

namespace host {

// Strict conversion of a command-line argument: null, empty or invalid UTF-16 gives "".
std::string utf8FromWide(const wchar_t* text);
// The process's arguments after the program name, as UTF-8; empty when the command line cannot be split.
std::vector<std::string> commandLineArguments();
// A console of the program's own for a debugger session; false when none could be made.
bool openDebugConsole();

}  // namespace host
