// The Windows sound layer under Wine: missing files play nothing and the MP3 commands close the
// alias before each new file and when stopping. The sounds on disk are found and played from the
// staged program's folder (tests/host/tst_program_win.cpp), where the build put them.
#include <windows.h>

#include "services/win_audio.h"
#include "wintest.h"

WT_TEST(missingFilesPlayNothing) {
    std::wstring refused;
    WT_CHECK(win_audio::assetFile(L"assets/sounds/none.wav").empty());
    WT_CHECK(!win_audio::playWavAsset(L"assets/sounds/none.wav", &refused));
    WT_CHECK(refused.empty());
    WT_CHECK(!win_audio::playMp3Asset(L"assets/sounds/none.mp3"));
    WT_CHECK(win_audio::decodeMp3File(L"C:\\none.mp3").empty());
    win_audio::stopAlerts();  // nothing playing: fine
}

WT_TEST(commandStrings) {
    WT_CHECK(win_audio::mciCloseCommand() == L"close \"skarnmp3\"");
    WT_CHECK(win_audio::mciOpenCommand(L"C:\\a\"b.mp3") == L"open \"C:\\ab.mp3\" type mpegvideo alias \"skarnmp3\"");
    WT_CHECK(win_audio::mciPlayCommand() == L"play \"skarnmp3\"");
}
