#pragma once

// The Windows program's folder, as the user unpacks it and the update replaces it. This is the one
// place that says where each file lies: the program (host/) hands these paths to the app, the sound
// layer plays from them, the update's install script checks a package against them and the staging
// step of the Windows build (win/stage.cmake) assembles the folder from them.
//
// The staging step reads this file with a regular expression: keep every path a line of its own in
// the form   inline constexpr char kName[] = "relative/path";
// Paths are relative to the program's folder (the asset names to the asset folder), "/"-separated
// and plain ASCII, so that Qt, CMake and Win32 read them alike.

#include <array>
#include <string>
#include <string_view>

namespace win_layout {

inline constexpr char kProgram[] = "velkaro.exe";
inline constexpr char kDataFolder[] = "data";
inline constexpr char kAppLibrary[] = "data/app.so";
// The toolkit: its DLLs, the app's modules and the compiler's run-time lie in the data folder too
// (the program adds it to the library search); its plug-ins and translations below it, where the
// app library's qt.conf resource (win/qt.conf) tells the toolkit to look.
inline constexpr char kToolkitPlugins[] = "data/plugins";
inline constexpr char kToolkitTranslations[] = "data/translations";
// GStreamer's plug-ins, for the voice module; GStreamer's DLLs lie in the data folder.
inline constexpr char kMediaPlugins[] = "data/gstreamer-1.0";
// Holds the app's assets under the names the app gives them (its resource paths below ":/"), so an
// asset name leads to the same file on disk as in the library's resources.
inline constexpr char kAssetFolder[] = "data/app_assets";

// Inside the asset folder.
inline constexpr char kAlertSound[] = "assets/sounds/alert.wav";
inline constexpr char kRecruitingSound[] = "assets/sounds/recruiting.mp3";
inline constexpr char kSubscribedRecruitingSound[] = "assets/sounds/subscribed_recruiting.wav";
inline constexpr char kIconFont[] = "assets/fonts/MaterialIcons-Regular.ttf";
// The font's licence asks for its notice to travel with it.
inline constexpr char kIconFontNotice[] = "assets/fonts/MaterialIcons-NOTICE.txt";

inline constexpr std::array<const char*, 3> kSounds = {kAlertSound, kRecruitingSound, kSubscribedRecruitingSound};
inline constexpr std::array<const char*, 2> kFonts = {kIconFont, kIconFontNotice};

// What an installation cannot start without: an update package lacking one of them is not copied
// over a working installation.
inline constexpr std::array<const char*, 2> kRequired = {kProgram, kAppLibrary};

// The update. In the temporary folder: the package "update_<build>.zip", unpacked into
// "update_<build>", the replaced files kept in "update_<build>_backup" until the copy succeeded, and
// the install script "skarn2_update_<ms>.ps1". The script's log lies in the program's folder.
inline constexpr char kUpdateStem[] = "update_";
inline constexpr char kUpdatePackageSuffix[] = ".zip";
inline constexpr char kUpdateBackupSuffix[] = "_backup";
inline constexpr char kUpdateScriptStem[] = "skarn2_update_";
inline constexpr char kUpdateScriptSuffix[] = ".ps1";
inline constexpr char kUpdateLog[] = "update.log";

// `relative` with Windows separators. The paths above are ASCII, so each byte is one character.
inline std::wstring windowsRelative(std::string_view relative) {
    std::wstring out;
    out.reserve(relative.size());
    for (const char c : relative) out += c == '/' ? L'\\' : wchar_t(static_cast<unsigned char>(c));
    return out;
}

// `relative` inside `folder` (with or without its trailing backslash), with Windows separators.
inline std::wstring windowsPath(std::wstring_view folder, std::string_view relative) {
    std::wstring out(folder);
    if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out += L'\\';
    return out + windowsRelative(relative);
}

}  // namespace win_layout
