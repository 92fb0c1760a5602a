/*
 * Finds the running program's path and reads single texts from a file's version resource.
 * stringValue loads the whole resource, takes the first language and code page it lists and builds
 * the path of the wanted text from them. Each failure ends in an empty string.
 */
#include "platform/version_info_win.h"

#include <windows.h>

#include <vector>

namespace version_info {

std::wstring runningExecutable() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A path that was cut off fills the buffer and gives n equal to its size, so only a
        // smaller n means the whole path.
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(buffer.size() * 2);  // cut off: try again with more room
    }
}

std::wstring stringValue(const std::wstring& file, const std::wstring& name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return {};

    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT bytes = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &bytes) ||
        bytes < sizeof(Translation))
        return {};
    wchar_t block[64];
    // Language 0x0409 with code page 1200 (0x04b0) gives the block name 040904b0.
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].codePage);
    const std::wstring path = block + name;
    wchar_t* text = nullptr;
    UINT chars = 0;
    if (!VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&text), &chars) || !text) return {};
    // The pointer leads into `data`, so the text is copied before that goes; the count can include
    // the terminating null, which is stripped next.
    std::wstring value(text, chars);
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
}

}  // namespace version_info
