#pragma once

// The Windows sound layer: WAVs through PlaySound, the MP3 through MCI command strings, straight
// from winmm.dll. The command strings and paths are plain functions built on every platform; the
// calls live in win_audio_win.cpp and take and return only standard types.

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
std::wstring assetPathIn(const std::wstring& exeFolder, const std::wstring& assetPath);
std::wstring mciCloseCommand();
// The path between double quotes, every double quote of the path removed.
std::wstring mciOpenCommand(const std::wstring& file);
std::wstring mciPlayCommand();

// The calls (Windows only).
// False without the file (nothing else happens) or when PlaySound refused it (its path is then
// put in `refusedFile`, for the caller's log).
bool playWavAsset(const std::wstring& assetPath, std::wstring* refusedFile = nullptr);
bool playMp3Asset();
void stopAlerts();

}  // namespace win_audio
