// The Start-menu shortcut under Wine: made once, left alone when right, replaced when wrong. The
// shell's own link object reads the target back; the id, which that object ignores under Wine, is
// checked against the property store's byte layout and read back by the shortcut's reader.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/toast_shortcut_win.h"
#include "wintest.h"

namespace {

using namespace toast_shortcut;

// A folder of its own for each case, with a copy of this program in it as the target.
struct Sandbox {
    std::wstring folder;
    std::wstring program;
    std::wstring link;

    std::filesystem::path root;

    Sandbox() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int counter = 0;
        root = std::wstring(temp) + L"velkaro-shortcut-" + std::to_wstring(++counter);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);  // left by an earlier run in this prefix
        folder = root.wstring() + L"\\组队 工具";
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        program = folder + L"\\velkaro.exe";
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        CopyFileW(self, program.c_str(), FALSE);
        link = folder + L"\\Velkaro.lnk";
    }
    ~Sandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
};

struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
};

// What the shell's own link object reads from the file: the target it follows (its item id list;
// Wine's GetPath spells the path in the system's code page only) and the working folder.
struct ShellReading {
    bool loaded = false;
    std::wstring target;
    std::wstring workingFolder;
};

ShellReading shellRead(const std::wstring& path) {
    ShellReading out;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)))) return out;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_PPV_ARGS(&file)))) {
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
            out.loaded = true;
            wchar_t text[MAX_PATH] = {};
            PIDLIST_ABSOLUTE list = nullptr;
            if (SUCCEEDED(link->GetIDList(&list)) && list && SHGetPathFromIDListW(list, text)) out.target = text;
            CoTaskMemFree(list);
            text[0] = 0;
            if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) out.workingFolder = text;
        }
        file->Release();
    }
    link->Release();
    return out;
}

// A link made by the shell's own link object: a target, no id.
void shellWrite(const std::wstring& path, const std::wstring& target) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)))) return;
    link->SetPath(target.c_str());
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_PPV_ARGS(&file)))) {
        file->Save(path.c_str(), TRUE);
        file->Release();
    }
    link->Release();
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::vector<unsigned char> fileBytes(const std::wstring& path) {
    std::vector<unsigned char> out;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return out;
    unsigned char buffer[4096];
    DWORD n = 0;
    while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0) out.insert(out.end(), buffer, buffer + n);
    CloseHandle(f);
    return out;
}

void writeBytes(const std::wstring& path, const std::vector<unsigned char>& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    CloseHandle(f);
}

FILETIME writeTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts);
    return facts.ftLastWriteTime;
}

}  // namespace

WT_TEST(madeOnceAndLeftAloneWhenRight) {
    Com com;
    const Sandbox box;
    WT_CHECK(ensureShortcut(box.link, box.program, kAppUserModelId) == Outcome::Written);

    const ShellReading shell = shellRead(box.link);
    WT_REQUIRE(shell.loaded);
    WT_CHECK(samePath(shell.target, box.program));
    WT_CHECK(samePath(shell.workingFolder, box.folder));
    const std::optional<Shortcut> ours = readShortcut(box.link);
    WT_REQUIRE(ours.has_value());
    WT_CHECK(ours->target == box.program);  // the Chinese folder name survives whole
    WT_CHECK(ours->workingFolder == box.folder);
    WT_CHECK(ours->appUserModelId == std::wstring(kAppUserModelId));

    // A second start finds it right and does not touch the file.
    const FILETIME old{0x12345678, 0x01D00000};
    HANDLE f =
        CreateFileW(box.link.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(f, nullptr, nullptr, &old);
    CloseHandle(f);
    const std::vector<unsigned char> before = fileBytes(box.link);
    WT_CHECK(ensureShortcut(box.link, box.program, kAppUserModelId) == Outcome::AlreadyRight);
    const FILETIME after = writeTime(box.link);
    WT_CHECK(CompareFileTime(&old, &after) == 0);
    WT_CHECK(fileBytes(box.link) == before);
    // The target's case is the file system's business, not a reason to rewrite.
    std::wstring upper = box.program;
    CharUpperW(upper.data());
    WT_CHECK(ensureShortcut(box.link, upper, kAppUserModelId) == Outcome::AlreadyRight);
}

WT_TEST(aWrongShortcutIsReplaced) {
    Com com;
    struct Row {
        const char* what;
        void (*plant)(const Sandbox&);
        bool targetRight;  // the planted link already starts the program
    };
    const Row rows[] = {
        {"another program", [](const Sandbox& b) { ensureShortcut(b.link, b.folder + L"\\old.exe", kAppUserModelId); },
         false},
        {"another id", [](const Sandbox& b) { ensureShortcut(b.link, b.program, L"Velkaro.Old"); }, true},
        {"made by the shell, without an id", [](const Sandbox& b) { shellWrite(b.link, b.program); }, true},
        {"not a link",
         [](const Sandbox& b) {
             writeBytes(b.link, {'L', 'n', 'k', 0, 0});
         },
         false},
    };
    for (const Row& row : rows) {
        const Sandbox box;
        row.plant(box);
        // The reader reads what it did not write too, the shell's own links included.
        const std::optional<Shortcut> planted = readShortcut(box.link);
        const bool targetRead = planted && samePath(planted->target, box.program);
        if (targetRead != row.targetRight)
            wintest::fail(__FILE__, __LINE__, std::string("target misread: ") + row.what);
        const bool written = ensureShortcut(box.link, box.program, kAppUserModelId) == Outcome::Written;
        const std::optional<Shortcut> now = readShortcut(box.link);
        const bool right = now && now->target == box.program && now->appUserModelId == std::wstring(kAppUserModelId) &&
                           samePath(shellRead(box.link).target, box.program);
        if (!written || !right) wintest::fail(__FILE__, __LINE__, std::string("not replaced: ") + row.what);
        WT_CHECK(GetFileAttributesW((box.link + L".part").c_str()) == INVALID_FILE_ATTRIBUTES);
    }
}

WT_TEST(theIdFollowsThePropertyStoreLayout) {
    Com com;
    const Sandbox box;
    const std::vector<unsigned char> bytes = shortcutBytes(box.program, L"Velkaro");
    // The property store block, then the end of the extra data: one storage of the property set
    // {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} holding property 5 as VT_LPWSTR "Velkaro".
    // clang-format off
    std::vector<unsigned char> block = {
        0x49, 0, 0, 0, 0x09, 0, 0, 0xA0,                                                          // size, signature
        0x3D, 0, 0, 0, '1', 'S', 'P', 'S',                                                         // storage, version
        0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B, 0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3,  // set
        0x21, 0, 0, 0, 5, 0, 0, 0, 0,                                                              // value, id, reserved
        0x1F, 0, 0, 0, 8, 0, 0, 0,                                                                 // type, characters
    };
    // clang-format on
    for (const char c : std::string("Velkaro")) block.insert(block.end(), {static_cast<unsigned char>(c), 0});
    block.insert(block.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // NUL, three ends
    WT_REQUIRE(bytes.size() > block.size());
    WT_CHECK(std::vector<unsigned char>(bytes.end() - block.size(), bytes.end()) == block);

    // An id whose text needs padding to four bytes reads back whole.
    WT_CHECK(ensureShortcut(box.link, box.program, L"Velkaro.Test") == Outcome::Written);
    WT_CHECK(readShortcut(box.link)->appUserModelId == L"Velkaro.Test");

    // A link cut anywhere before its end carries no id: the reader stays inside what it was given.
    const std::vector<unsigned char> whole = fileBytes(box.link);
    for (std::size_t n = 0; n + 4 < whole.size(); ++n) {
        const std::optional<Shortcut> cut = parseShortcut(std::vector<unsigned char>(whole.begin(), whole.begin() + n));
        if (cut && !cut->appUserModelId.empty())
            wintest::fail(__FILE__, __LINE__, "an id read from a link cut at " + std::to_string(n));
    }
}

WT_TEST(theProgramsOwnShortcutIsInTheStartMenu) {
    Com com;
    const std::wstring folder = programsFolder();
    WT_REQUIRE(folder.size() > 10);
    WT_CHECK(folder.ends_with(L"\\Programs\\"));
    const std::wstring link = folder + kShortcutFile;
    DeleteFileW(link.c_str());
    WT_CHECK(ensureForThisProgram() == Outcome::Written);
    WT_CHECK(ensureForThisProgram() == Outcome::AlreadyRight);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    WT_CHECK(samePath(shellRead(link).target, self));
    WT_CHECK(readShortcut(link)->appUserModelId == std::wstring(kAppUserModelId));
    DeleteFileW(link.c_str());
}
