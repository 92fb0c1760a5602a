// The Windows program as the user starts it, with the stand-in app library (stub_app_win.cpp) in
// its data folder: every case installs the program into a folder of its own, starts it and reads
// what the stand-in recorded. The last cases start the folder the build stages for users.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host_core.h"
#include "services/win_layout.h"
#include "wintest.h"

namespace {

using namespace std::chrono_literals;

std::wstring tempRoot() {
    wchar_t buffer[MAX_PATH];
    GetTempPathW(MAX_PATH, buffer);
    static int counter = 0;
    std::wstring dir = std::wstring(buffer) + L"velkaro-host-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(++counter) + L"\\";
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

// A folder with the program and, unless told otherwise, its data folder with the stand-in.
std::wstring install(bool withData = true) {
    const std::wstring dir = tempRoot();
    CopyFileW((wintest::programFolder() + L"velkaro.exe").c_str(), (dir + L"velkaro.exe").c_str(), FALSE);
    if (withData) {
        CreateDirectoryW(win_layout::windowsPath(dir, win_layout::kDataFolder).c_str(), nullptr);
        CopyFileW((wintest::programFolder() + L"app.so").c_str(),
                  win_layout::windowsPath(dir, win_layout::kAppLibrary).c_str(), FALSE);
    }
    return dir;
}

std::string readFile(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(f);
    return text;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Run {
    PROCESS_INFORMATION process{};
    std::wstring log;

    ~Run() {
        if (!process.hProcess) return;
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }

    std::vector<std::string> lines() const { return linesOf(readFile(log)); }

    // The first recorded line starting with `prefix`, waiting for it up to 20 s.
    std::string waitFor(const std::string& prefix) const {
        const auto until = std::chrono::steady_clock::now() + 20s;
        do {
            for (const std::string& l : lines())
                if (l.rfind(prefix, 0) == 0) return l;
            if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) break;
        } while (std::chrono::steady_clock::now() < until);
        for (const std::string& l : lines())
            if (l.rfind(prefix, 0) == 0) return l;
        return {};
    }

    bool has(const std::string& line) const {
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }

    HWND window() const {
        const std::string view = waitFor("create_view ");
        const std::size_t at = view.find("top=");
        return at == std::string::npos ? nullptr
                                       : reinterpret_cast<HWND>(std::strtoull(view.c_str() + at + 4, nullptr, 10));
    }

    // The exit code once the program ended, or -1 after 20 s.
    long exitCode() const {
        if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        return long(code);
    }
};

// Starts the installed program with `tail` after its name, in the working folder `cwd` (the install
// folder when empty), with the stand-in's settings; the stand-in's record goes to `log` (stub.log in
// the install folder when empty).
Run start(const std::wstring& dir, const std::wstring& tail, const std::wstring& fail = L"",
          const std::wstring& cwd = L"", const std::wstring& claim = L"", const std::wstring& log = L"",
          bool probe = false) {
    Run run;
    run.log = log.empty() ? dir + L"stub.log" : log;
    DeleteFileW(run.log.c_str());
    SetEnvironmentVariableW(L"VELKARO_STUB_LOG", run.log.c_str());
    SetEnvironmentVariableW(L"VELKARO_STUB_FAIL", fail.empty() ? nullptr : fail.c_str());
    SetEnvironmentVariableW(L"VELKARO_STUB_CLAIM", claim.empty() ? nullptr : claim.c_str());
    SetEnvironmentVariableW(L"VELKARO_STUB_PROBE", probe ? L"1" : nullptr);
    const std::wstring exe = dir + L"velkaro.exe";
    std::wstring commandLine = L"\"" + exe + L"\"" + (tail.empty() ? L"" : L" " + tail);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const std::wstring folder = cwd.empty() ? dir : cwd;
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                        &run.process))
        run.process = {};
    return run;
}

// Lets the program's message loop work off what is queued: a sent message returns only after.
void roundTrip(HWND window) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &ignored);
}

void setSystemDpi(DWORD dpi) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    RegCloseKey(key);
}

struct DpiForThisCase {
    explicit DpiForThisCase(DWORD dpi) { setSystemDpi(dpi); }
    ~DpiForThisCase() { setSystemDpi(96); }
};

// The folder the build stages for users (win/stage.cmake), beside bin/ in the build folder.
std::wstring stagedFolder() {
    const std::wstring relative =
        wintest::programFolder() + L"..\\" + win_layout::windowsRelative(VELKARO_STAGE_RELATIVE) + L"\\";
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(relative.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(full, n) : relative;
}

// Every file below `folder`, relative to it.
void filesBelow(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& out) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + prefix + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            filesBelow(folder, prefix + name + L"\\", out);
        else
            out.push_back(prefix + name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

std::string versionString(const std::wstring& exe, const wchar_t* name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    std::vector<char> block(size);
    if (!size || !GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) return "<no version block>";
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return "<missing>";
    return wintest::narrow(value);
}

}  // namespace

WT_TEST(normalStartShowsTheWindowAfterTheFirstFrame) {
    const std::wstring dir = install();
    // The third argument is a lone surrogate: it reaches the app as "", in its place.
    Run run = start(dir, L"--flag \"组队 名单\" a\xD800 --hiddenX");
    WT_REQUIRE(!run.waitFor("after_first_frame").empty());
    WT_CHECK(run.has("first_frame visible=0"));
    WT_CHECK(run.has("after_first_frame visible=1"));
    HWND window = run.window();
    WT_CHECK(IsWindowVisible(window));

    // The start in its order: arguments and paths, the view in the window, the nine plug-ins, the
    // frame callback, the redraw.
    const std::string data = wintest::narrow(dir) + "data";
    const std::vector<std::string> expected = {
        "attach " + data + "\\app.so",
        "create_engine hidden=0 args=4",
        "arg [--flag]",
        "arg [\xE7\xBB\x84\xE9\x98\x9F \xE5\x90\x8D\xE5\x8D\x95]",
        "arg []",
        "arg [--hiddenX]",
        "asset_folder " + data + "\\app_assets",
        "icu_data ",
        "app_library " + data + "\\app.so",
    };
    const std::vector<std::string> lines = run.lines();
    WT_REQUIRE(lines.size() > expected.size() + 1 + host::kNativePlugins.size() + 3);
    for (std::size_t i = 0; i < expected.size(); ++i) WT_CHECK_EQ(lines[i], expected[i]);
    std::size_t at = expected.size();
    WT_CHECK(lines[at++].rfind("create_view ", 0) == 0);
    for (const char* plugin : host::kNativePlugins) WT_CHECK_EQ(lines[at++], std::string("register ") + plugin);
    WT_CHECK_EQ(lines[at++], std::string("view_focus"));
    WT_CHECK_EQ(lines[at++], std::string("frame_callback"));
    WT_CHECK_EQ(lines[at++], std::string("redraw"));

    PostMessageW(window, WM_CLOSE, 0, 0);
    WT_CHECK_EQ(run.exitCode(), 0L);
    WT_CHECK(run.has("destroy_engine"));
}

WT_TEST(hiddenStartNeverShowsTheWindow) {
    const std::wstring dir = install();
    Run run = start(dir, L"--hidden");
    WT_REQUIRE(!run.waitFor("after_first_frame").empty());
    WT_CHECK(run.has("create_engine hidden=1 args=1"));
    WT_CHECK(run.has("after_first_frame visible=0"));
    HWND window = run.window();
    roundTrip(window);
    WT_CHECK(IsWindow(window));
    WT_CHECK(!IsWindowVisible(window));
    PostMessageW(window, WM_CLOSE, 0, 0);
    WT_CHECK_EQ(run.exitCode(), 0L);
}

WT_TEST(windowPlacementFollowsTheMonitorDpi) {
    struct Row {
        DWORD dpi;
        const char* placement;
    };
    const std::wstring dir = install();
    for (const Row& row :
         {Row{96, "at 30 30 1180 780"}, Row{120, "at 37 37 1475 975"}, Row{144, "at 45 45 1770 1170"}}) {
        DpiForThisCase dpi(row.dpi);
        Run run = start(dir, L"");
        const std::string view = run.waitFor("create_view ");
        WT_CHECK(view.ends_with(row.placement));
        if (HWND window = run.window()) {
            RECT r{};
            GetWindowRect(window, &r);
            const std::string seen = "at " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                                     std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top);
            WT_CHECK_EQ(seen, std::string(row.placement));
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        WT_CHECK_EQ(run.exitCode(), 0L);
    }
}

WT_TEST(topLevelMessagesReachTheAppFirst) {
    const std::wstring dir = install();
    const UINT claimed = WM_APP + 7;
    Run run = start(dir, L"", L"", L"", std::to_wstring(claimed));
    HWND window = run.window();
    WT_REQUIRE(window != nullptr);
    WT_CHECK_EQ(SendMessageW(window, claimed, 0, 0), LRESULT(42));
    SendMessageW(window, WM_FONTCHANGE, 0, 0);
    WT_CHECK(run.has("reload_fonts"));
    PostMessageW(window, WM_CLOSE, 0, 0);
    WT_CHECK_EQ(run.exitCode(), 0L);
}

WT_TEST(aFailingStartEndsWithOne) {
    const std::wstring dir = install();
    for (const wchar_t* step : {L"engine", L"view", L"plugin"}) {
        Run run = start(dir, L"", step);
        WT_CHECK_EQ(run.exitCode(), 1L);
    }
    Run noData = start(install(false), L"");
    WT_CHECK_EQ(noData.exitCode(), 1L);
}

WT_TEST(aLibraryPlantedInTheWorkingFolderIsNeverLoaded) {
    const std::wstring planted = tempRoot();
    CopyFileW((wintest::programFolder() + L"app.so").c_str(), (planted + L"app.so").c_str(), FALSE);
    CreateDirectoryW((planted + L"data").c_str(), nullptr);
    CopyFileW((wintest::programFolder() + L"app.so").c_str(), (planted + L"data\\app.so").c_str(), FALSE);

    // Without a data folder of its own the program ends, loading nothing.
    Run bare = start(install(false), L"", L"", planted);
    WT_CHECK_EQ(bare.exitCode(), 1L);
    WT_CHECK(bare.lines().empty());

    // With one, the library beside the program is the one loaded.
    const std::wstring dir = install();
    Run run = start(dir, L"", L"", planted);
    HWND window = run.window();
    WT_CHECK(run.has("attach " + wintest::narrow(dir) + "data\\app.so"));
    for (const std::string& line : run.lines()) WT_CHECK(line.find(wintest::narrow(planted)) == std::string::npos);
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    WT_CHECK_EQ(run.exitCode(), 0L);
}

WT_TEST(programCarriesItsIconVersionAndManifest) {
    const std::wstring exe = wintest::programFolder() + L"velkaro.exe";
    WT_CHECK_EQ(versionString(exe, L"ProductName"), std::string("Velkaro"));
    WT_CHECK_EQ(versionString(exe, L"FileDescription"), std::string("Velkaro"));
    WT_CHECK_EQ(versionString(exe, L"InternalName"), std::string("velkaro"));
    WT_CHECK_EQ(versionString(exe, L"OriginalFilename"), std::string("velkaro.exe"));
    WT_CHECK_EQ(versionString(exe, L"CompanyName"), std::string("com.tindrel"));
    WT_CHECK_EQ(versionString(exe, L"FileVersion"), std::string(VELKARO_PRODUCT_VERSION));
    WT_CHECK_EQ(versionString(exe, L"ProductVersion"), std::string(VELKARO_PRODUCT_VERSION));

    HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    WT_REQUIRE(image != nullptr);
    WT_CHECK(FindResourceW(image, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)) != nullptr);  // RT_GROUP_ICON
    HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));        // RT_MANIFEST
    WT_REQUIRE(manifest != nullptr);
    const std::string text(static_cast<const char*>(LockResource(LoadResource(image, manifest))),
                           SizeofResource(image, manifest));
    for (const char* part :
         {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        WT_CHECK(text.find(part) != std::string::npos);
    FreeLibrary(image);
}

// The staged folder started from its own folder, as a user starts it: the program finds the app
// library where the staging put it, and from inside the program the sound layer finds every sound
// of the layout on disk, hands the WAVs to the system and has it decode the MP3. The folder holds
// the layout's files and nothing else, and the test writes nothing into it.
WT_TEST(theStagedFolderHasEverythingWhereTheProgramLooks) {
    using namespace win_layout;
    const std::wstring stage = stagedFolder();
    const std::wstring assets = windowsPath(stage, kAssetFolder);
    Run run = start(stage, L"", L"", L"", L"", tempRoot() + L"stub.log", true);
    HWND window = run.window();
    WT_REQUIRE(window != nullptr);
    const std::string root = wintest::narrow(stage);
    WT_CHECK(run.has("attach " + root + "data\\app.so"));
    WT_CHECK(run.has("app_library " + root + "data\\app.so"));
    for (const char* font : kFonts)
        WT_CHECK(run.has(std::string("file ") + font + " " + wintest::narrow(windowsPath(assets, font))));
    for (const char* sound : kSounds) {
        const std::string file = wintest::narrow(windowsPath(assets, sound));
        WT_CHECK(run.has(std::string("sound ") + sound + " " + file));
        if (std::string(sound).ends_with(".wav"))
            WT_CHECK(run.has(std::string("played ") + sound) || run.has("refused " + file));
        else {  // the MP3, decoded by the system's codec into samples
            const std::string decoded = run.waitFor(std::string("decoded ") + sound + " ");
            WT_CHECK(!decoded.empty() && std::stoul(decoded.substr(decoded.rfind(' ') + 1)) > 44);
        }
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    WT_CHECK_EQ(run.exitCode(), 0L);

    std::vector<std::wstring> staged;
    filesBelow(stage, L"", staged);
    std::vector<std::wstring> expected{windowsRelative(kProgram), windowsRelative(kAppLibrary)};
    for (const char* asset : kFonts) expected.push_back(windowsPath(assets, asset).substr(stage.size()));
    for (const char* asset : kSounds) expected.push_back(windowsPath(assets, asset).substr(stage.size()));
    std::sort(staged.begin(), staged.end());
    std::sort(expected.begin(), expected.end());
    WT_CHECK(staged == expected);
}
