// The Windows sound layer under Wine: missing files play nothing, a file next to the program is
// handed to PlaySound (played, or refused and reported), and the MP3 commands close the alias
// before each new file and when stopping.
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "services/win_audio.h"
#include "wintest.h"

namespace {

// A short silent WAV at the asset path below the test program's folder.
void writeAsset(const std::wstring& assetPath) {
    const std::wstring folder = wintest::programFolder();
    const std::filesystem::path file(win_audio::assetPathIn(folder.substr(0, folder.size() - 1), assetPath));
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    const unsigned samples = 800;
    const unsigned dataBytes = samples * 2;
    const auto u32 = [&out](unsigned v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&out](unsigned short v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (unsigned i = 0; i < samples; ++i) u16(0);
}

}  // namespace

WT_TEST(missingFilesPlayNothing) {
    std::wstring refused;
    WT_CHECK(!win_audio::playWavAsset(L"assets/sounds/none.wav", &refused));
    WT_CHECK(refused.empty());
    WT_CHECK(!win_audio::playMp3Asset());
    win_audio::stopAlerts();  // nothing playing: fine
}

WT_TEST(aFileNextToTheProgramIsPlayedOrReported) {
    writeAsset(L"assets/sounds/alert.wav");
    std::wstring refused;
    const bool played = win_audio::playWavAsset(L"assets/sounds/alert.wav", &refused);
    // Without a sound device PlaySound may refuse: then the caller learns which file.
    WT_CHECK(played || refused.find(L"alert.wav") != std::wstring::npos);
    win_audio::stopAlerts();
}

WT_TEST(commandStrings) {
    WT_CHECK(win_audio::mciCloseCommand() == L"close \"skarnmp3\"");
    WT_CHECK(win_audio::mciOpenCommand(L"C:\\a\"b.mp3") == L"open \"C:\\ab.mp3\" type mpegvideo alias \"skarnmp3\"");
    WT_CHECK(win_audio::mciPlayCommand() == L"play \"skarnmp3\"");
}
