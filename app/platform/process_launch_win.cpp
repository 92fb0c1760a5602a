/*
 * Builds a Windows command line as one string and starts a hidden process with it. startDetached
 * passes the program twice, as the file to run and as the first word of the line, so no search
 * takes place and the child still finds its own name first. The arguments after it go through
 * quoteArgument.
 */
#include "platform/process_launch_win.h"

#include <windows.h>

#include "platform/win32_text_win.h"

namespace process_launch {

std::wstring quoteArgument(const std::wstring& arg) {
    // An empty argument needs the quotes, or it would vanish from the line. Backslashes alone need
    // none, as they are special only in front of a double quote.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    for (auto it = arg.begin();; ++it) {
        size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            // Backslashes before the closing quote would escape it: double them.
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Doubles the backslashes and adds one to escape the quote itself: one backslash and a
            // quote become three backslashes and the quote.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        out.push_back(*it);
    }
    out.push_back(L'"');
    return out;
}

std::wstring commandLine(const std::wstring& program, const std::vector<std::wstring>& args) {
    // The program's own name is read up to the closing quote without escapes, so it is only
    // enclosed (a Windows path holds no double quote).
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& a : args) line += L" " + quoteArgument(a);
    return line;
}

std::wstring systemPowerShell() {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // A result of MAX_PATH or more is the size that would have been needed, and the buffer then
    // holds no usable path.
    const std::wstring system = n > 0 && n < MAX_PATH ? std::wstring(dir, n) : std::wstring(L"C:\\Windows\\System32");
    return system + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

unsigned long startDetached(const std::wstring& program, const std::vector<std::wstring>& args,
                            const std::wstring& workingDir, std::wstring* error) {
    // CreateProcessW may write into this buffer, so it has to be a modifiable string.
    std::wstring line = commandLine(program, args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    const BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                                   CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                   workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &info);
    if (!ok) {
        if (error) *error = win32_text::errorText(GetLastError());
        return 0;
    }
    // Closing the handles does not end the process; it only gives up this side's hold on it.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return info.dwProcessId;
}

}  // namespace process_launch
