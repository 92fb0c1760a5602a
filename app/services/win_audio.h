#pragma once

// The Windows sound layer: WAVs through PlaySound, the MP3 through MCI command strings, straight
// from winmm.dll. The command strings and paths are plain inline functions, so they build and are
// tested on every platform; the calls live in win_audio_win.cpp and take and return only standard
// types.

#include <string>

namespace win_audio {

// SND_FILENAME | SND_NODEFAULT | SND_ASYNC: the file, no system sound instead, return at once.
constexpr unsigned kWavFlags = 0x20003;
// The one MCI alias of the MP3 player.
inline const std::wstring kMp3Alias = L"skarnmp3";
// The folder of the app's assets inside the program's "data" folder.
inline const std::wstring kAssetFolder = L"app_assets";
inline const std::wstring kRecruitingMp3 = L"assets/sounds/recruiting.mp3";

// <exe folder>\data\<asset folder>\<asset path> (the asset path's forward slashes kept).
inline std::wstring assetPathIn(const std::wstring& exeFolder, const std::wstring& assetPath) {
    return exeFolder + L"\\data\\" + kAssetFolder + L"\\" + assetPath;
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
// False without the file (nothing else happens) or when PlaySound refused it (its path is then
// put in `refusedFile`, for the caller's log).
bool playWavAsset(const std::wstring& assetPath, std::wstring* refusedFile = nullptr);
bool playMp3Asset();
void stopAlerts();

}  // namespace win_audio
