// The Win32 side of launch at login, of starting the install script and of the version
// information, against Wine's own registry and processes.
#include <windows.h>

#include <shellapi.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/process_launch_win.h"
#include "platform/startup_registry_win.h"
#include "platform/version_info_win.h"
#include "wintest.h"

namespace {

// Names of this test's own, so that nothing another test wrote is touched.
const std::wstring kName = L"VelkaroStartupTest";
const std::wstring kExe = L"C:\\Program Files\\Velkaro Test\\velkaro.exe";

std::wstring runValue(const std::wstring& name) {
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, startup_registry::kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return L"<none>";
    return data;
}

std::vector<BYTE> approvedValue(const std::wstring& name) {
    BYTE data[64] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, startup_registry::kApprovedKey, name.c_str(), RRF_RT_REG_BINARY, nullptr, data,
                     &size) != ERROR_SUCCESS)
        return {};
    return std::vector<BYTE>(data, data + size);
}

void setApproved(const std::wstring& name, std::vector<BYTE> bytes) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, startup_registry::kApprovedKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                    nullptr);
    RegSetValueExW(key, name.c_str(), 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

bool approvedKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, startup_registry::kApprovedKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::wstring tempFile(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + name;
}

// Started as "--echo-args FILE ...", this program is the child of the launcher test: it writes
// its working folder and its arguments, one a line, and ends before any test runs.
const bool kEchoChild = [] {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3 || std::wstring(argv[1]) != L"--echo-args") {
        LocalFree(argv);
        return false;
    }
    std::wofstream out(argv[2]);
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    out << cwd << L'\n';
    for (int i = 1; i < argc; ++i) out << argv[i] << L'\n';
    out.close();
    ExitProcess(0);
}();

}  // namespace

WT_TEST(runCommandQuotesThePath) {
    WT_CHECK_EQ(startup_registry::runCommand(kExe, {L"--hidden"}),
                std::wstring(L"\"C:\\Program Files\\Velkaro Test\\velkaro.exe\" --hidden"));
    WT_CHECK_EQ(startup_registry::runCommand(L"C:\\v.exe", {L"a b", L"say \"hi\"", L"C:\\dir\\"}),
                std::wstring(L"\"C:\\v.exe\" \"a b\" \"say \\\"hi\\\"\" C:\\dir\\"));
    WT_CHECK_EQ(process_launch::quoteArgument(L"C:\\dir with space\\"), std::wstring(L"\"C:\\dir with space\\\\\""));
    WT_CHECK_EQ(process_launch::quoteArgument(L""), std::wstring(L"\"\""));
}

// The Windows that was never set up by hand has no StartupApproved key yet: enabling makes it and
// reports success, and the query reads what was written, also in a later run.
WT_TEST(enableQueryDisable) {
    RegDeleteKeyW(HKEY_CURRENT_USER, startup_registry::kApprovedKey);  // only when empty
    const std::wstring command = startup_registry::runCommand(kExe, {L"--hidden"});
    WT_CHECK(!startup_registry::isEnabled(kName, command));

    std::wstring error;
    WT_CHECK_EQ(startup_registry::enable(kName, command, &error), 0L);
    WT_CHECK(error.empty());
    WT_CHECK(approvedKeyExists());
    WT_CHECK_EQ(runValue(kName), command);
    const std::vector<BYTE> approved = approvedValue(kName);
    WT_REQUIRE(approved.size() == 12);
    WT_CHECK_EQ(int(approved[0]), 2);
    for (size_t i = 1; i < approved.size(); ++i) WT_CHECK_EQ(int(approved[i]), 0);
    WT_CHECK(startup_registry::isEnabled(kName, command));

    // The old unquoted form, or another program, is not this registration.
    WT_CHECK(!startup_registry::isEnabled(kName, kExe + L" --hidden"));
    WT_CHECK(!startup_registry::isEnabled(kName, startup_registry::runCommand(L"C:\\other.exe", {L"--hidden"})));

    WT_CHECK_EQ(startup_registry::disable(kName, &error), 0L);
    WT_CHECK_EQ(runValue(kName), std::wstring(L"<none>"));
    WT_CHECK(approvedValue(kName).empty());
    WT_CHECK(!startup_registry::isEnabled(kName, command));
    WT_CHECK_EQ(startup_registry::disable(kName, &error), 0L);  // nothing left to delete
}

// The system's startup list switches an entry off by setting bit 0 of the first byte.
WT_TEST(userDisabledInTheStartupList) {
    const std::wstring command = startup_registry::runCommand(kExe, {L"--hidden"});
    WT_REQUIRE(startup_registry::enable(kName, command) == 0);
    setApproved(kName, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    WT_CHECK(!startup_registry::isEnabled(kName, command));
    setApproved(kName, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    WT_CHECK(startup_registry::isEnabled(kName, command));
    setApproved(kName, {3});  // too short to say anything
    WT_CHECK(startup_registry::isEnabled(kName, command));
    // Enabling again switches it back on.
    setApproved(kName, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    WT_REQUIRE(startup_registry::enable(kName, command) == 0);
    WT_CHECK(startup_registry::isEnabled(kName, command));
    startup_registry::disable(kName);
    RegDeleteKeyW(HKEY_CURRENT_USER, startup_registry::kApprovedKey);
}

// A child started detached with arguments that need quoting gets each one back unchanged.
WT_TEST(startDetachedPassesArgumentsUnchanged) {
    const std::wstring out = tempFile(L"velkaro_args.txt");
    DeleteFileW(out.c_str());
    const std::vector<std::wstring> args{L"--echo-args", out, L"a b", L"say \"hi\"", L"C:\\dir with space\\", L""};
    std::wstring error;
    const unsigned long pid = process_launch::startDetached(version_info::runningExecutable(), args, L"C:\\", &error);
    WT_REQUIRE(pid != 0);
    HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, pid);
    WT_REQUIRE(child != nullptr);
    WT_CHECK_EQ(WaitForSingleObject(child, 20000), DWORD(WAIT_OBJECT_0));
    CloseHandle(child);

    std::wifstream in(out.c_str());
    std::vector<std::wstring> got;
    for (std::wstring line; std::getline(in, line);) got.push_back(line);
    in.close();
    DeleteFileW(out.c_str());
    WT_REQUIRE(got.size() == args.size() + 1);
    WT_CHECK_EQ(got[0], std::wstring(L"C:\\"));  // the working folder
    for (size_t i = 0; i < args.size(); ++i) WT_CHECK_EQ(got[i + 1], args[i]);

    WT_CHECK(process_launch::startDetached(L"C:\\nowhere\\missing.exe", {}, L"", &error) == 0);
    WT_CHECK(!error.empty());
}

WT_TEST(systemPowerShellIsTheWindowsOne) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    WT_CHECK_EQ(process_launch::systemPowerShell(),
                std::wstring(system) + L"\\WindowsPowerShell\\v1.0\\powershell.exe");
}

// The program's version block, as the update check and the launch-at-login name read it.
WT_TEST(versionInformation) {
    const std::wstring program = wintest::programFolder() + L"velkaro.exe";
    WT_CHECK_EQ(version_info::stringValue(program, L"ProductName"), std::wstring(L"Velkaro"));
    const std::wstring version = version_info::stringValue(program, L"ProductVersion");
    WT_CHECK(version.find(L'+') != std::wstring::npos);
    WT_CHECK(version_info::stringValue(version_info::runningExecutable(), L"ProductName").empty());
    WT_CHECK(version_info::stringValue(L"C:\\nowhere.exe", L"ProductName").empty());
}
