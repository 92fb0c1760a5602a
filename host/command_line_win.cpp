/*
 * Turns the wide command line of the process into UTF-8 arguments and can give a program without a
 * console one of its own, with the standard streams pointed at it.
 */
#include "command_line_win.h"

#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <string_view>

#include "host_core.h"

namespace host {

std::string utf8FromWide(const wchar_t* text) {
    if (!text || !*text) return {};
    const std::wstring_view view(text);
    return utf8FromUtf16(std::u16string(view.begin(), view.end()));
}

std::vector<std::string> commandLineArguments() {
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split) return {};
    std::vector<std::string> args;
    // Starts at 1 to leave out the program name. An argument that fails conversion stays as "", so
    // the ones after it keep their positions.
    for (int i = 1; i < count; ++i) args.push_back(utf8FromWide(split[i]));
    LocalFree(split);
    return args;
}

bool openDebugConsole() {
    if (!AllocConsole()) return false;
    FILE* ignored = nullptr;
    if (freopen_s(&ignored, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&ignored, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    return true;
}

}  // namespace host
