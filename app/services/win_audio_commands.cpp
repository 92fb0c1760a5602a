/*
 * Builds the asset path and the MCI command strings as plain text, without a system call. Open,
 * play and close quote the same alias, so play and close reach the device that open named.
 */
#include "services/win_audio.h"

namespace win_audio {

namespace {
std::wstring quotedAlias() {
    return L"\"" + kMp3Alias + L"\"";
}
}  // namespace

std::wstring assetPathIn(const std::wstring& exeFolder, const std::wstring& assetPath) {
    return exeFolder + L"\\data\\" + kAssetFolder + L"\\" + assetPath;
}

std::wstring mciCloseCommand() {
    return L"close " + quotedAlias();
}

std::wstring mciOpenCommand(const std::wstring& file) {
    std::wstring clean;
    clean.reserve(file.size());
    for (const wchar_t c : file)
        if (c != L'"') clean += c;
    return L"open \"" + clean + L"\" type mpegvideo alias " + quotedAlias();
}

std::wstring mciPlayCommand() {
    return L"play " + quotedAlias();
}

}  // namespace win_audio
