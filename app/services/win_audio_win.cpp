// winmm.dll, loaded by name at the first sound; its two functions are looked up once and kept.
#include <windows.h>

#include <cwchar>
#include <memory>
#include <string>

#include "platform/version_info_win.h"
#include "services/win_audio.h"

namespace win_audio {

namespace {

using PlaySoundFn = BOOL(WINAPI*)(LPCWSTR, HMODULE, DWORD);
using MciSendStringFn = DWORD(WINAPI*)(LPCWSTR, LPWSTR, UINT, HWND);

struct Winmm {
    PlaySoundFn playSound = nullptr;
    MciSendStringFn mciSendString = nullptr;
};

const Winmm& winmm() {
    static const Winmm fns = [] {
        Winmm w;
        if (HMODULE lib = LoadLibraryW(L"winmm.dll")) {
            w.playSound = reinterpret_cast<PlaySoundFn>(reinterpret_cast<void*>(GetProcAddress(lib, "PlaySoundW")));
            w.mciSendString =
                reinterpret_cast<MciSendStringFn>(reinterpret_cast<void*>(GetProcAddress(lib, "mciSendStringW")));
        }
        return w;
    }();
    return fns;
}

// The string handed to winmm lives in memory of its own until the call has returned, also when
// the call fails.
std::unique_ptr<wchar_t[]> nativeCopy(const std::wstring& text) {
    auto copy = std::make_unique<wchar_t[]>(text.size() + 1);
    std::wmemcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

DWORD mci(const std::wstring& command) {
    const Winmm& w = winmm();
    if (!w.mciSendString) return 256;  // any MCI error code
    const auto native = nativeCopy(command);
    return w.mciSendString(native.get(), nullptr, 0, nullptr);
}

}  // namespace

std::wstring assetFile(const std::wstring& assetPath) {
    const std::wstring exe = version_info::runningExecutable();
    const std::wstring::size_type slash = exe.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    const std::wstring path = assetPathIn(exe.substr(0, slash + 1), assetPath);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return path;
}

bool playWavAsset(const std::wstring& assetPath, std::wstring* refusedFile) {
    const std::wstring file = assetFile(assetPath);
    if (file.empty()) return false;
    const Winmm& w = winmm();
    if (!w.playSound) return false;
    const auto native = nativeCopy(file);
    const BOOL ok = w.playSound(native.get(), nullptr, kWavFlags);
    if (!ok && refusedFile) *refusedFile = file;
    return ok != 0;
}

bool playMp3Asset(const std::wstring& assetPath) {
    const std::wstring file = assetFile(assetPath);
    if (file.empty()) return false;
    mci(mciCloseCommand());
    if (mci(mciOpenCommand(file)) != 0) return false;
    return mci(mciPlayCommand()) == 0;
}

void stopAlerts() {
    if (const Winmm& w = winmm(); w.playSound) w.playSound(nullptr, nullptr, 0);
    mci(mciCloseCommand());
}

}  // namespace win_audio
