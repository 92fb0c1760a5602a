// winmm.dll and msacm32.dll, loaded by name at the first sound; their functions are looked up
// once and kept.
#include <windows.h>

#include <mmreg.h>
#include <mmsystem.h>
#include <msacm.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>

#include "platform/version_info_win.h"
#include "services/win_audio.h"

namespace win_audio {

namespace {

using PlaySoundFn = BOOL(WINAPI*)(LPCWSTR, HMODULE, DWORD);
using MciSendStringFn = DWORD(WINAPI*)(LPCWSTR, LPWSTR, UINT, HWND);

// Looks up one export; the result is null when the library did not load or lacks the name, so
// callers test pointers instead of handling errors. The cast goes through void* because FARPROC
// and Fn are unrelated function types.
template <typename Fn>
Fn function(HMODULE lib, const char* name) {
    return lib ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, name))) : nullptr;
}

struct Winmm {
    PlaySoundFn playSound = nullptr;
    MciSendStringFn mciSendString = nullptr;
    decltype(&waveOutOpen) open = nullptr;
    decltype(&waveOutPrepareHeader) prepare = nullptr;
    decltype(&waveOutWrite) write = nullptr;
    decltype(&waveOutReset) reset = nullptr;
    decltype(&waveOutUnprepareHeader) unprepare = nullptr;
    decltype(&waveOutClose) close = nullptr;
    // All six or none: a device is opened only after this holds, so closeDevice needs no pointer
    // check of its own.
    bool waveOut() const { return open && prepare && write && reset && unprepare && close; }
};

// The static's initialiser runs once, even when two threads ask at the same moment. A failed load
// is kept too: the pointers stay null and no later call tries again.
const Winmm& winmm() {
    static const Winmm fns = [] {
        const HMODULE lib = LoadLibraryW(L"winmm.dll");
        Winmm w;
        w.playSound = function<PlaySoundFn>(lib, "PlaySoundW");
        w.mciSendString = function<MciSendStringFn>(lib, "mciSendStringW");
        w.open = function<decltype(&waveOutOpen)>(lib, "waveOutOpen");
        w.prepare = function<decltype(&waveOutPrepareHeader)>(lib, "waveOutPrepareHeader");
        w.write = function<decltype(&waveOutWrite)>(lib, "waveOutWrite");
        w.reset = function<decltype(&waveOutReset)>(lib, "waveOutReset");
        w.unprepare = function<decltype(&waveOutUnprepareHeader)>(lib, "waveOutUnprepareHeader");
        w.close = function<decltype(&waveOutClose)>(lib, "waveOutClose");
        return w;
    }();
    return fns;
}

struct Acm {
    decltype(&acmStreamOpen) open = nullptr;
    decltype(&acmStreamSize) size = nullptr;
    decltype(&acmStreamPrepareHeader) prepare = nullptr;
    decltype(&acmStreamConvert) convert = nullptr;
    decltype(&acmStreamUnprepareHeader) unprepare = nullptr;
    decltype(&acmStreamClose) close = nullptr;
    bool usable() const { return open && size && prepare && convert && unprepare && close; }
};

const Acm& acm() {
    static const Acm fns = [] {
        const HMODULE lib = LoadLibraryW(L"msacm32.dll");
        Acm a;
        a.open = function<decltype(&acmStreamOpen)>(lib, "acmStreamOpen");
        a.size = function<decltype(&acmStreamSize)>(lib, "acmStreamSize");
        a.prepare = function<decltype(&acmStreamPrepareHeader)>(lib, "acmStreamPrepareHeader");
        a.convert = function<decltype(&acmStreamConvert)>(lib, "acmStreamConvert");
        a.unprepare = function<decltype(&acmStreamUnprepareHeader)>(lib, "acmStreamUnprepareHeader");
        a.close = function<decltype(&acmStreamClose)>(lib, "acmStreamClose");
        return a;
    }();
    return fns;
}

// The decoded MP3 and the wave-out device playing it. The samples stay until the device is closed:
// the device reads them while it plays.
struct Mp3Player {
    // Held by playMp3Asset and stopAlerts while they use the player. closeDevice and playPcm run
    // under it and must not take it again, since a std::mutex is not recursive.
    std::mutex lock;
    std::wstring file;
    std::string wav;  // the decoded file, kept: the one MP3 is played again and again
    HWAVEOUT device = nullptr;
    // Points into wav while the device is open, so wav must not be reassigned or resized until
    // closeDevice has run.
    WAVEHDR header{};

    // The order matters: the reset hands the buffer back, and without it winmm refuses to
    // unprepare the header or close the device as still playing. With no device open this does
    // nothing, so it can be called twice.
    void closeDevice() {
        const Winmm& w = winmm();
        if (!device) return;
        w.reset(device);
        w.unprepare(device, &header, sizeof header);
        w.close(device);
        device = nullptr;
    }
};

Mp3Player& mp3Player() {
    static Mp3Player player;
    return player;
}

// Empty stands for every failure: no such file, a size of zero, a size of 64 MiB (67108864 bytes)
// or more, or a failed read. The limit also keeps the size within the DWORD that ReadFile takes.
std::string readFile(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (64 << 20)) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD read = 0;
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
        bytes.resize(read);
    }
    CloseHandle(file);
    return bytes;
}

// Plays the samples of the player's WAV image on a device of its own.
bool playPcm(Mp3Player& player) {
    const Winmm& w = winmm();
    // 44 bytes or fewer mean a header without samples; a failed decode leaves the image empty and
    // ends here.
    if (!w.waveOut() || player.wav.size() <= kWavHeaderBytes) return false;
    // The device of the last play still holds the header that is filled anew below, so it goes
    // first; the sound then starts from its beginning.
    player.closeDevice();
    WAVEFORMATEX format{};
    std::memcpy(&format, player.wav.data() + kWavFormatAt, 16);
    if (w.open(&player.device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        player.device = nullptr;
        return false;
    }
    player.header = WAVEHDR{};
    player.header.lpData = player.wav.data() + kWavHeaderBytes;
    player.header.dwBufferLength = static_cast<DWORD>(player.wav.size() - kWavHeaderBytes);
    if (w.prepare(player.device, &player.header, sizeof player.header) != MMSYSERR_NOERROR ||
        w.write(player.device, &player.header, sizeof player.header) != MMSYSERR_NOERROR) {
        player.closeDevice();
        return false;
    }
    return true;
}

// The string handed to winmm lives in memory of its own until the call has returned, also when
// the call fails.
std::unique_ptr<wchar_t[]> nativeCopy(const std::wstring& text) {
    auto copy = std::make_unique<wchar_t[]>(text.size() + 1);
    std::wmemcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

// Zero means success, as with mciSendString itself. With the function missing, the non-zero result
// sends playMp3Asset on to the codec.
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

// refusedFile is written only when the call itself failed: a missing file or a missing PlaySoundW
// returns false and leaves it as it was.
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

// Describes the first frame to the codec, asks for PCM of the same rate and channel count,
// converts the file piece by piece and puts a WAV header before the result. If the conversion
// breaks off midway, what was decoded until then is still returned.
std::string decodeMp3File(const std::wstring& file) {
    const std::string bytes = readFile(file);
    const Acm& a = acm();
    const std::optional<Mp3Format> f = mp3Format(bytes);
    if (!a.usable() || !f) return {};
    MPEGLAYER3WAVEFORMAT source{};
    source.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    source.wfx.nChannels = static_cast<WORD>(f->channels);
    source.wfx.nSamplesPerSec = static_cast<DWORD>(f->sampleRate);
    source.wfx.nAvgBytesPerSec = static_cast<DWORD>(f->bitrate / 8);
    source.wfx.nBlockAlign = 1;
    source.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    source.wID = MPEGLAYER3_ID_MPEG;
    source.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
    // For MPEG-1 at 128 kbit/s and 44100 Hz this is 144 * 128000 / 44100 = 417 bytes, rounded
    // down; the flag above tells the codec that padding is added where the bitrate needs it.
    source.nBlockSize = static_cast<WORD>(f->frameBytes);
    source.nFramesPerBlock = 1;
    source.nCodecDelay = 0;
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = source.wfx.nChannels;
    pcm.nSamplesPerSec = source.wfx.nSamplesPerSec;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = static_cast<WORD>(pcm.nChannels * 2);
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    HACMSTREAM stream = nullptr;
    if (a.open(&stream, nullptr, &source.wfx, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
        return {};
    // In pieces: a codec may take only part of what it is given in one call.
    constexpr std::size_t kPiece = 16 * 1024;
    DWORD outSize = 0;
    // Without an answer from the codec, 16 times the piece is set aside: 262144 bytes.
    if (a.size(stream, kPiece, &outSize, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR) outSize = kPiece * 16;
    std::string input = bytes;  // the codec is handed a writable source
    std::string buffer(outSize, '\0');
    std::string out;
    // Moves on by what the codec took, not by what it was given: if it takes 39 frames of 417
    // bytes out of 16384, the next round starts at 16263 and offers the remaining 121 bytes again.
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t piece = std::min(kPiece, input.size() - at);
        const bool last = at + piece == input.size();
        ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header;
        header.pbSrc = reinterpret_cast<LPBYTE>(input.data() + at);
        header.cbSrcLength = static_cast<DWORD>(piece);
        header.pbDst = reinterpret_cast<LPBYTE>(buffer.data());
        header.cbDstLength = static_cast<DWORD>(buffer.size());
        // START goes with the first piece and END with the one that reaches the end of the file,
        // so the codec gives out what it still holds. A file that fits in one piece gets both.
        const DWORD flags =
            (at == 0 ? ACM_STREAMCONVERTF_START : 0) | (last ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN);
        if (a.prepare(stream, &header, 0) != MMSYSERR_NOERROR) break;
        const bool converted = a.convert(stream, &header, flags) == MMSYSERR_NOERROR;
        out.append(buffer.data(), header.cbDstLengthUsed);
        // Unprepared before the result is looked at, so that a failed conversion leaves no
        // prepared header on the stream when it is closed.
        a.unprepare(stream, &header, 0);
        // A codec that takes nothing would keep the loop at the same position forever.
        if (!converted || header.cbSrcLengthUsed == 0) break;
        at += header.cbSrcLengthUsed;
    }
    a.close(stream, 0);
    return out.empty() ? std::string() : wavImage(f->sampleRate, f->channels, out);
}

bool playMp3Asset(const std::wstring& assetPath) {
    const std::wstring file = assetFile(assetPath);
    if (file.empty()) return false;
    // The alias may still be open from the last play, and MCI refuses to open one name twice. With
    // nothing open the close fails, which is ignored.
    mci(mciCloseCommand());
    if (mci(mciOpenCommand(file)) == 0 && mci(mciPlayCommand()) == 0) return true;
    // MCI plays MP3s through the system's media framework, which may have no MP3 decoder (a Wine
    // without its GStreamer, Windows editions without media features): the audio compression
    // manager's MP3 codec decodes it instead.
    mci(mciCloseCommand());
    Mp3Player& player = mp3Player();
    const std::lock_guard<std::mutex> guard(player.lock);
    // The same file asked for again is not decoded again. A failed decode is kept as well, as an
    // empty image, and playPcm then returns false for that path without a new attempt.
    if (player.file != file) {
        player.closeDevice();
        player.file = file;
        player.wav = decodeMp3File(file);
    }
    return playPcm(player);
}

// Silences the three ways a sound is started here: PlaySound, the wave-out device and MCI. The
// decoded image is kept, so the next play needs no new decoding.
void stopAlerts() {
    if (const Winmm& w = winmm(); w.playSound) w.playSound(nullptr, nullptr, 0);
    {
        Mp3Player& player = mp3Player();
        const std::lock_guard<std::mutex> guard(player.lock);
        player.closeDevice();
    }
    mci(mciCloseCommand());
}

}  // namespace win_audio
