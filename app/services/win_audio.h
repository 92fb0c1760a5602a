#pragma once

// The Windows sound layer: WAVs through PlaySound, the MP3 through MCI command strings, straight
// from winmm.dll. The command strings and paths are plain inline functions, so they build and are
// tested on every platform; the calls live in win_audio_win.cpp and take and return only standard
// types.

#include <string>

#include "services/win_layout.h"

namespace win_audio {

// SND_FILENAME | SND_NODEFAULT | SND_ASYNC: the file, no system sound instead, return at once.
constexpr unsigned kWavFlags = 0x20003;
// The one MCI alias of the MP3 player.
inline const std::wstring kMp3Alias = L"skarnmp3";

// The asset `assetPath` (an asset name such as "assets/sounds/alert.wav") of the program in
// `programFolder`: inside the layout's asset folder, with Windows separators.
inline std::wstring assetPathIn(const std::wstring& programFolder, const std::wstring& assetPath) {
    std::wstring path = win_layout::windowsPath(programFolder, win_layout::kAssetFolder) + L'\\';
    for (const wchar_t c : assetPath) path += c == L'/' ? L'\\' : c;
    return path;
}

inline std::wstring mciCloseCommand() {
    return L"close \"" + kMp3Alias + L"\"";
}

// The path between double quotes, every double quote of the path removed.
inline std::wstring mciOpenCommand(const std::wstring& file) {
    std::wstring clean;
    clean.reserve(file.size());
    for (const wchar_t c : file)
        if (c != L'"') clean += c;
    return L"open \"" + clean + L"\" type mpegvideo alias \"" + kMp3Alias + L"\"";
}

inline std::wstring mciPlayCommand() {
    return L"play \"" + kMp3Alias + L"\"";
}

// The calls (Windows only).
// The asset's file beside the running program, or empty when there is none.
std::wstring assetFile(const std::wstring& assetPath);
// False without the file (nothing else happens) or when PlaySound refused it (its path is then
// put in `refusedFile`, for the caller's log).
bool playWavAsset(const std::wstring& assetPath, std::wstring* refusedFile = nullptr);
bool playMp3Asset(const std::wstring& assetPath);
void stopAlerts();

}  // namespace win_audio
