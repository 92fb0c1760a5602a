/*
 * Turns a Win32 error code into the system's text with the number behind it.
 */
#include "platform/win32_text_win.h"

#include <windows.h>

namespace win32_text {

std::wstring errorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    // FormatMessageW allocated this buffer itself, and LocalFree is the call that releases it.
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    // A code the system has no text for gives the bare number, such as "(5)", without a leading
    // blank.
    if (!text.empty()) text += L' ';
    return text + L'(' + std::to_wstring(code) + L')';
}

}  // namespace win32_text
