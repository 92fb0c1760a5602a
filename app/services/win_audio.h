#pragma once

// The Windows sound layer: WAVs through PlaySound, the MP3 through MCI command strings, straight
// from winmm.dll, and where MCI refuses it, decoded by the system's MP3 codec (msacm32.dll) and
// played through a wave-out device of its own. The command strings, paths and formats are plain
// inline functions, so they build and are tested on every platform; the calls live in
// win_audio_win.cpp and take and return only standard types.

#include <cstdint>
#include <optional>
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

// What the system's MP3 codec is told about a file: the first MPEG audio layer III frame's
// format, found after an ID3v2 tag if there is one.
struct Mp3Format {
    int sampleRate = 0;
    int channels = 0;
    int bitrate = 0;     // bits per second
    int frameBytes = 0;  // of an unpadded frame
};

inline std::optional<Mp3Format> mp3Format(const std::string& bytes) {
    std::size_t at = 0;
    if (bytes.size() >= 10 && bytes.compare(0, 3, "ID3") == 0) {
        // Its size: four bytes of seven bits each, after the ten-byte header (and a footer).
        std::size_t size = 0;
        for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(bytes[i]) & 0x7F);
        at = 10 + size + ((static_cast<unsigned char>(bytes[5]) & 0x10) ? 10 : 0);
    }
    static constexpr int kBitrates[2][15] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},  // MPEG-1
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};     // MPEG-2 and 2.5
    static constexpr int kRates[3] = {44100, 48000, 32000};
    for (; at + 4 <= bytes.size(); ++at) {
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
        if (b(0) != 0xFF || (b(1) & 0xE0) != 0xE0) continue;
        const int version = (b(1) >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
        const int layer = (b(1) >> 1) & 3;    // 1: layer III
        const int bitrateIndex = b(2) >> 4;
        const int rateIndex = (b(2) >> 2) & 3;
        if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) continue;
        const bool mpeg1 = version == 3;
        Mp3Format f;
        f.sampleRate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
        f.channels = (b(3) >> 6) == 3 ? 1 : 2;
        f.bitrate = kBitrates[mpeg1 ? 0 : 1][bitrateIndex] * 1000;
        f.frameBytes = (mpeg1 ? 144 : 72) * f.bitrate / f.sampleRate;
        return f;
    }
    return std::nullopt;
}

// A WAV file in memory holding 16-bit PCM samples: its format block (a PCM WAVEFORMAT) at
// kWavFormatAt, the samples from kWavHeaderBytes on.
constexpr std::size_t kWavFormatAt = 20;
constexpr std::size_t kWavHeaderBytes = 44;
inline std::string wavImage(int sampleRate, int channels, const std::string& pcm) {
    std::string out;
    const auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    out += "RIFF";
    put(static_cast<std::uint32_t>(36 + pcm.size()), 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(channels, 2);
    put(sampleRate, 4);
    put(sampleRate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    out += "data";
    put(static_cast<std::uint32_t>(pcm.size()), 4);
    return out + pcm;
}

// The calls (Windows only).
// The asset's file beside the running program, or empty when there is none.
std::wstring assetFile(const std::wstring& assetPath);
// False without the file (nothing else happens) or when PlaySound refused it (its path is then
// put in `refusedFile`, for the caller's log).
bool playWavAsset(const std::wstring& assetPath, std::wstring* refusedFile = nullptr);
// Through MCI, or where MCI refuses it, decoded by the system's MP3 codec and played beside a WAV
// that may be playing. False without the file or when neither plays it.
bool playMp3Asset(const std::wstring& assetPath);
// The MP3 file as a WAV image of 16-bit PCM, decoded by the system's MP3 codec (an audio
// compression manager driver); empty without the file or when no codec decodes it.
std::string decodeMp3File(const std::wstring& file);
void stopAlerts();

}  // namespace win_audio
