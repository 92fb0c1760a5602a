// The Start-menu shortcut, written from the documented shell link format (a header, the target as
// an item id list and as a local path, the working folder, and a property store holding
// System.AppUserModel.ID) rather than through the shell's link object: Wine's link object, which
// the build check runs the tests on, keeps no properties at all, so a test of the id would not be
// a test of what ships. The shell itself still turns the path into the item id list.
#include "services/toast_shortcut_win.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <cstdint>
#include <cstring>

#include "platform/version_info_win.h"

namespace toast_shortcut {

namespace {

struct Guid {
    std::uint32_t a;
    std::uint16_t b, c;
    unsigned char d[8];
};

// The shell link class, and the property set of System.AppUserModel.ID (property 5).
constexpr Guid kShellLinkClass{0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kAppUserModelSet{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}};
constexpr std::uint32_t kAppUserModelIdProperty = 5;

constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr std::uint32_t kHasTargetIdList = 0x01;
constexpr std::uint32_t kHasLinkInfo = 0x02;
constexpr std::uint32_t kHasName = 0x04;
constexpr std::uint32_t kHasRelativePath = 0x08;
constexpr std::uint32_t kHasWorkingDir = 0x10;
constexpr std::uint32_t kHasArguments = 0x20;
constexpr std::uint32_t kHasIconLocation = 0x40;
constexpr std::uint32_t kIsUnicode = 0x80;
constexpr std::uint32_t kLinkInfoHeaderWithUnicode = 0x24;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x01;
constexpr std::uint32_t kPropertyStoreBlock = 0xA0000009;
constexpr std::uint32_t kPropertyStorageVersion = 0x53505331;  // "1SPS"
constexpr std::uint16_t kTypeWideString = 0x1F;                // VT_LPWSTR

class Writer {
public:
    void u8(unsigned v) { bytes_.push_back(static_cast<unsigned char>(v)); }
    void u16(std::uint32_t v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void guid(const Guid& g) {
        u32(g.a);
        u16(g.b);
        u16(g.c);
        for (const unsigned char x : g.d) u8(x);
    }
    void raw(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
    }
    void wide(const std::wstring& text) {
        for (const wchar_t c : text) u16(static_cast<std::uint16_t>(c));
    }
    void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    std::size_t size() const { return bytes_.size(); }
    // Writes a 32-bit value over the placeholder at `at`.
    void patch32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    }
    std::vector<unsigned char> take() { return std::move(bytes_); }

private:
    std::vector<unsigned char> bytes_;
};

// Every read is checked against the end: a damaged or foreign file reads as "not a shell link".
class Reader {
public:
    Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    std::size_t at() const { return at_; }
    std::size_t left() const { return ok_ ? size_ - at_ : 0; }
    bool seek(std::size_t to) {
        if (to > size_) ok_ = false;
        if (ok_) at_ = to;
        return ok_;
    }
    bool skip(std::size_t n) { return n <= left() ? seek(at_ + n) : (ok_ = false); }
    std::uint32_t u8() {
        if (!skip(1)) return 0;
        return data_[at_ - 1];
    }
    std::uint32_t u16() {
        if (!skip(2)) return 0;
        return data_[at_ - 2] | (std::uint32_t(data_[at_ - 1]) << 8);
    }
    std::uint32_t u32() {
        const std::uint32_t low = u16();
        return low | (u16() << 16);
    }
    bool guidIs(const Guid& g) {
        Writer w;
        w.guid(g);
        const std::vector<unsigned char> want = w.take();
        if (!skip(want.size())) return false;
        return std::memcmp(data_ + at_ - want.size(), want.data(), want.size()) == 0;
    }
    std::wstring wide(std::size_t chars) {
        std::wstring out;
        if (chars > left() / 2) {
            ok_ = false;
            return out;
        }
        out.reserve(chars);
        for (std::size_t i = 0; i < chars; ++i) out += static_cast<wchar_t>(u16());
        return out;
    }
    // A NUL-terminated text at the current place, wide or in the system's code page.
    std::wstring terminated(bool wideText) {
        std::wstring out;
        if (wideText) {
            while (ok_) {
                const wchar_t c = static_cast<wchar_t>(u16());
                if (!ok_ || c == 0) break;
                out += c;
            }
            return out;
        }
        const std::size_t start = at_;
        while (ok_ && u8() != 0) {
        }
        if (!ok_) return out;
        const int n = int(at_ - start - 1);
        if (n <= 0) return out;
        const char* text = reinterpret_cast<const char*>(data_ + start);
        const int chars = MultiByteToWideChar(CP_ACP, 0, text, n, nullptr, 0);
        out.resize(chars > 0 ? chars : 0);
        if (chars > 0) MultiByteToWideChar(CP_ACP, 0, text, n, out.data(), chars);
        return out;
    }
    const unsigned char* here() const { return data_ + at_; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

std::wstring folderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    // "C:\" keeps its backslash; any other folder is named without one.
    return path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash);
}

bool onLocalDrive(const std::wstring& path) {
    return path.size() > 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

// `text` in the system's code page, "?" for what it lacks: readers of the wide path never see it.
std::string systemCodePage(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The shell's item id list of `path`, or empty: the link then names its target by path alone.
std::vector<unsigned char> itemIdList(const std::wstring& path) {
    std::vector<unsigned char> out;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (PIDLIST_ABSOLUTE list = ILCreateFromPathW(path.c_str())) {
        const UINT size = ILGetSize(list);
        const auto* p = reinterpret_cast<const unsigned char*>(list);
        if (size >= 2 && size <= 0xFFFF) out.assign(p, p + size);
        ILFree(list);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return out;
}

// The target as a local path: a volume id of the path's drive and the path in both encodings.
void writeLinkInfo(Writer& w, const std::wstring& program) {
    const std::wstring root = program.substr(0, 3);
    DWORD serial = 0;
    GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0);
    const std::string ansiPath = systemCodePage(program);

    const std::uint32_t volumeOffset = kLinkInfoHeaderWithUnicode;
    const std::uint32_t volumeSize = 0x11;  // its header and an empty label
    const std::uint32_t basePathOffset = volumeOffset + volumeSize;
    const std::uint32_t suffixOffset = basePathOffset + std::uint32_t(ansiPath.size() + 1);
    const std::uint32_t basePathUnicodeOffset = suffixOffset + 1;
    const std::uint32_t suffixUnicodeOffset = basePathUnicodeOffset + std::uint32_t(2 * (program.size() + 1));
    const std::uint32_t size = suffixUnicodeOffset + 2;

    w.u32(size);
    w.u32(kLinkInfoHeaderWithUnicode);
    w.u32(kVolumeIdAndLocalBasePath);
    w.u32(volumeOffset);
    w.u32(basePathOffset);
    w.u32(0);  // no network share
    w.u32(suffixOffset);
    w.u32(basePathUnicodeOffset);
    w.u32(suffixUnicodeOffset);
    w.u32(volumeSize);
    w.u32(GetDriveTypeW(root.c_str()));
    w.u32(serial);
    w.u32(0x10);  // the label follows the volume id's header
    w.u8(0);
    w.raw(ansiPath.data(), ansiPath.size());
    w.u8(0);
    w.u8(0);  // the common path suffix, empty
    w.wide(program);
    w.u16(0);
    w.u16(0);  // the suffix again, wide
}

// One property storage of the set of System.AppUserModel.ID holding the id as a wide string, then
// the end of the storages.
void writePropertyStore(Writer& w, const std::wstring& id) {
    const std::uint32_t chars = std::uint32_t(id.size() + 1);
    const std::uint32_t textBytes = (2 * chars + 3) & ~3u;  // wide text, NUL included, padded to 4
    const std::uint32_t valueSize = 4 + 4 + 1 + 2 + 2 + 4 + textBytes;
    const std::uint32_t storageSize = 4 + 4 + 16 + valueSize + 4;
    const std::uint32_t blockSize = 4 + 4 + storageSize + 4;
    w.u32(blockSize);
    w.u32(kPropertyStoreBlock);
    w.u32(storageSize);
    w.u32(kPropertyStorageVersion);
    w.guid(kAppUserModelSet);
    w.u32(valueSize);
    w.u32(kAppUserModelIdProperty);
    w.u8(0);
    w.u16(kTypeWideString);
    w.u16(0);
    w.u32(chars);
    w.wide(id);
    w.zeros(textBytes - 2 * id.size());
    w.u32(0);  // the end of this storage's values
    w.u32(0);  // the end of the storages
}

// System.AppUserModel.ID in one property store block, or empty.
std::wstring appUserModelIdIn(Reader block) {
    for (;;) {
        const std::size_t storageStart = block.at();
        const std::uint32_t storageSize = block.u32();
        if (!block.ok() || storageSize == 0) return {};
        if (storageSize < 24 || storageSize - 4 > block.left()) return {};
        const std::size_t storageEnd = storageStart + storageSize;
        const bool version = block.u32() == kPropertyStorageVersion;
        if (version && block.guidIs(kAppUserModelSet)) {
            for (;;) {
                const std::size_t valueStart = block.at();
                const std::uint32_t valueSize = block.u32();
                if (!block.ok() || valueSize == 0 || valueSize < 9 || valueStart + valueSize > storageEnd) break;
                const std::uint32_t id = block.u32();
                block.u8();
                if (id == kAppUserModelIdProperty && block.u16() == kTypeWideString) {
                    block.u16();
                    const std::uint32_t chars = block.u32();
                    if (!block.ok() || chars == 0 || 2 * std::size_t(chars) > valueStart + valueSize - block.at())
                        return {};
                    std::wstring text = block.wide(chars);
                    if (!text.empty() && text.back() == L'\0') text.pop_back();
                    return block.ok() ? text : std::wstring();
                }
                if (!block.seek(valueStart + valueSize)) return {};
            }
        }
        if (!block.seek(storageEnd)) return {};
    }
}

// The shell walks an item id list by the items' own sizes until an empty one: each must end
// inside the list, and the empty one must be there.
bool wholeIdList(const std::vector<unsigned char>& list) {
    std::size_t at = 0;
    while (at + 2 <= list.size()) {
        const std::size_t item = list[at] | (std::size_t(list[at + 1]) << 8);
        if (item == 0) return at > 0;
        if (item < 2 || item > list.size() - at) return false;
        at += item;
    }
    return false;
}

}  // namespace

std::optional<Shortcut> parseShortcut(const std::vector<unsigned char>& bytes) {
    Reader r(bytes.data(), bytes.size());
    if (r.u32() != kHeaderSize || !r.guidIs(kShellLinkClass)) return std::nullopt;
    const std::uint32_t flags = r.u32();
    if (!r.seek(kHeaderSize)) return std::nullopt;
    Shortcut link;

    std::wstring fromIdList;
    if (flags & kHasTargetIdList) {
        const std::uint32_t size = r.u16();
        if (size > r.left()) return std::nullopt;
        // Copied: an item id list is read in place by the shell and must be aligned.
        const std::vector<unsigned char> list(r.here(), r.here() + size);
        wchar_t path[MAX_PATH] = {};
        if (wholeIdList(list) && SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(list.data()), path))
            fromIdList = path;
        r.skip(size);
    }
    if (flags & kHasLinkInfo) {
        const std::size_t start = r.at();
        const std::uint32_t size = r.u32();
        const std::uint32_t headerSize = r.u32();
        const std::uint32_t infoFlags = r.u32();
        r.u32();  // the volume id
        const std::uint32_t basePath = r.u32();
        r.u32();  // a network share
        const std::uint32_t suffix = r.u32();
        std::uint32_t basePathUnicode = 0;
        std::uint32_t suffixUnicode = 0;
        if (headerSize >= kLinkInfoHeaderWithUnicode) {
            basePathUnicode = r.u32();
            suffixUnicode = r.u32();
        }
        if (!r.ok() || size < 0x1C || start + size > bytes.size()) return std::nullopt;
        if (infoFlags & kVolumeIdAndLocalBasePath) {
            Reader info(bytes.data() + start, size);
            const bool wide = basePathUnicode != 0;
            info.seek(wide ? basePathUnicode : basePath);
            std::wstring path = info.terminated(wide);
            info.seek(wide ? suffixUnicode : suffix);
            path += info.terminated(wide);
            if (info.ok()) link.target = path;
        }
        r.seek(start + size);
    }
    // The item id list is what the shell itself follows; the local path is for links without one.
    if (!fromIdList.empty()) link.target = fromIdList;

    const bool unicode = flags & kIsUnicode;
    for (const std::uint32_t present : {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation}) {
        if (!(flags & present)) continue;
        const std::uint32_t chars = r.u16();
        if (!unicode) {
            r.skip(chars);
            continue;
        }
        std::wstring text = r.wide(chars);
        if (present == kHasWorkingDir) link.workingFolder = std::move(text);
    }
    if (!r.ok()) return std::nullopt;

    while (r.left() >= 4) {
        const std::size_t start = r.at();
        const std::uint32_t size = r.u32();
        if (size < 8 || size - 4 > r.left()) break;
        if (r.u32() == kPropertyStoreBlock && link.appUserModelId.empty())
            link.appUserModelId = appUserModelIdIn(Reader(bytes.data() + start + 8, size - 8));
        r.seek(start + size);
    }
    return link;
}

namespace {

bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

bool writeWhole(const std::wstring& path, const std::vector<unsigned char>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size() &&
                    FlushFileBuffers(file);
    CloseHandle(file);
    return ok;
}

}  // namespace

std::vector<unsigned char> shortcutBytes(const std::wstring& program, const std::wstring& appUserModelId) {
    const std::vector<unsigned char> idList = itemIdList(program);
    const bool local = onLocalDrive(program);
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (!GetFileAttributesExW(program.c_str(), GetFileExInfoStandard, &facts)) facts = {};

    Writer w;
    w.u32(kHeaderSize);
    w.guid(kShellLinkClass);
    w.u32((idList.empty() ? 0 : kHasTargetIdList) | (local ? kHasLinkInfo : 0) | kHasWorkingDir | kIsUnicode);
    w.u32(facts.dwFileAttributes ? facts.dwFileAttributes : FILE_ATTRIBUTE_NORMAL);
    for (const FILETIME& t : {facts.ftCreationTime, facts.ftLastAccessTime, facts.ftLastWriteTime}) {
        w.u32(t.dwLowDateTime);
        w.u32(t.dwHighDateTime);
    }
    w.u32(facts.nFileSizeLow);
    w.u32(0);  // icon index
    w.u32(SW_SHOWNORMAL);
    w.u16(0);  // no hot key
    w.zeros(10);
    if (!idList.empty()) {
        w.u16(std::uint32_t(idList.size()));
        w.raw(idList.data(), idList.size());
    }
    if (local) writeLinkInfo(w, program);
    const std::wstring folder = folderOf(program);
    w.u16(std::uint32_t(folder.size()));
    w.wide(folder);
    writePropertyStore(w, appUserModelId);
    w.u32(0);  // the end of the extra data
    return w.take();
}

std::optional<Shortcut> readShortcut(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    std::vector<unsigned char> bytes;
    // A shortcut is a few hundred bytes; anything over a megabyte is not ours to read.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= 1024 * 1024) {
        bytes.resize(std::size_t(size.QuadPart));
        DWORD read = 0;
        if (!ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr) || read != bytes.size()) bytes.clear();
    }
    CloseHandle(file);
    if (bytes.empty()) return std::nullopt;
    return parseShortcut(bytes);
}

Outcome ensureShortcut(const std::wstring& path, const std::wstring& program, const std::wstring& appUserModelId) {
    if (program.empty() || appUserModelId.empty()) return Outcome::Failed;
    if (const std::optional<Shortcut> now = readShortcut(path))
        if (samePath(now->target, program) && now->appUserModelId == appUserModelId) return Outcome::AlreadyRight;

    const std::wstring folder = folderOf(path);
    if (!folder.empty()) SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    // Written beside it and moved over it: the Start menu never sees half a link.
    const std::wstring part = path + L".part";
    if (!writeWhole(part, shortcutBytes(program, appUserModelId))) {
        DeleteFileW(part.c_str());
        return Outcome::Failed;
    }
    if (!MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(part.c_str());
        return Outcome::Failed;
    }
    // The shell caches the Start menu; tell it a link appeared or changed.
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, path.c_str(), nullptr);
    return Outcome::Written;
}

std::wstring programsFolder() {
    PWSTR folder = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_DEFAULT, nullptr, &folder)) && folder) {
        out = folder;
        if (!out.empty() && out.back() != L'\\') out += L'\\';
    }
    CoTaskMemFree(folder);
    return out;
}

Outcome ensureForThisProgram() {
    const std::wstring folder = programsFolder();
    const std::wstring program = version_info::runningExecutable();
    if (folder.empty() || program.empty()) return Outcome::Failed;
    return ensureShortcut(folder + kShortcutFile, program, kAppUserModelId);
}

}  // namespace toast_shortcut
