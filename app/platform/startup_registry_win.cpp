/*
 * Writes, deletes and checks two registry values of the same name, one with the command and one
 * with its on/off state. enable writes the command first and keeps the old bytes, so that it can
 * undo that step when the state cannot be written. isEnabled compares the stored command with the
 * caller's, so both calls need the same text, as runCommand builds it. Failures in enable and
 * disable go through failWith, which puts the failed step in front of the system's text.
 */
#include "platform/startup_registry_win.h"

#include <windows.h>

#include "platform/process_launch_win.h"
#include "platform/win32_text_win.h"

namespace startup_registry {

const wchar_t* const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

namespace {

// What a value held before it was overwritten, so that a failed second step can put it back.
struct RegistryValueBackup {
    bool existed = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Hands back the code it was given, so that a caller can report and return in one statement.
long failWith(long code, const wchar_t* step, std::wstring* error) {
    if (error) *error = std::wstring(step) + L"：" + win32_text::errorText(static_cast<unsigned long>(code));
    return code;
}

// Reads the raw bytes of a value. ERROR_FILE_NOT_FOUND when the key or the value is missing.
long readRawValue(const wchar_t* key, const std::wstring& name, DWORD* type, std::vector<BYTE>* data) {
    // The first call passes no buffer and only asks for the size. RRF_NOEXPAND keeps environment
    // variables in the text unexpanded, so a backup can be written back as it was.
    DWORD size = 0;
    long rc = RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    data->assign(size, 0);
    rc = RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, type,
                      size ? data->data() : nullptr, &size);
    // The second call may report fewer bytes than the first asked for; the vector keeps only those
    // really read.
    if (rc == ERROR_SUCCESS) data->resize(size);
    return rc;
}

long openForWriting(const wchar_t* key, HKEY* handle) {
    return RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, handle,
                           nullptr);
}

// A missing key and a missing value both count as success, so disabling twice is no error.
long deleteValueIfPresent(const wchar_t* key, const std::wstring& name) {
    HKEY handle = nullptr;
    long rc = RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &handle);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegDeleteValueW(handle, name.c_str());
    RegCloseKey(handle);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

}  // namespace

std::wstring runCommand(const std::wstring& exePath, const std::vector<std::wstring>& args) {
    return process_launch::commandLine(exePath, args);
}

long enable(const std::wstring& name, const std::wstring& command, std::wstring* error) {
    HKEY run = nullptr;
    long rc = openForWriting(kRunKey, &run);
    if (rc != ERROR_SUCCESS) return failWith(rc, L"无法打开启动项注册表", error);

    RegistryValueBackup before;
    // Has to be read before the write below replaces it; the type is kept too, since the undo
    // writes the value back with it.
    before.existed = readRawValue(kRunKey, name, &before.type, &before.data) == ERROR_SUCCESS;

    // The registry counts bytes and includes the terminating null: a command of 10 characters
    // gives 11 * 2 = 22.
    const DWORD bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    rc = RegSetValueExW(run, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()), bytes);
    if (rc != ERROR_SUCCESS) {
        RegCloseKey(run);
        return failWith(rc, L"无法写入启动项", error);
    }

    HKEY approved = nullptr;
    rc = openForWriting(kApprovedKey, &approved);
    if (rc == ERROR_SUCCESS) {
        // isEnabled tests bit 0 of the first byte; it is clear in 2, so the entry counts as on.
        const BYTE on[12] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        rc = RegSetValueExW(approved, name.c_str(), 0, REG_BINARY, on, sizeof on);
        RegCloseKey(approved);
    }
    if (rc != ERROR_SUCCESS) {
        // Undo the first write: the caller is told it failed, so nothing may have changed.
        if (before.existed)
            RegSetValueExW(run, name.c_str(), 0, before.type, before.data.empty() ? nullptr : before.data.data(),
                           static_cast<DWORD>(before.data.size()));
        else
            RegDeleteValueW(run, name.c_str());
        RegCloseKey(run);
        return failWith(rc, L"无法写入启动项的启用状态", error);
    }
    RegCloseKey(run);
    return ERROR_SUCCESS;
}

long disable(const std::wstring& name, std::wstring* error) {
    // The Run value goes first: once it is gone isEnabled gives false, even if the second deletion
    // fails.
    long rc = deleteValueIfPresent(kRunKey, name);
    if (rc != ERROR_SUCCESS) return failWith(rc, L"无法删除启动项", error);
    rc = deleteValueIfPresent(kApprovedKey, name);
    if (rc != ERROR_SUCCESS) return failWith(rc, L"无法删除启动项的启用状态", error);
    return ERROR_SUCCESS;
}

bool isEnabled(const std::wstring& name, const std::wstring& command) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (readRawValue(kRunKey, name, &type, &data) != ERROR_SUCCESS || type != REG_SZ) return false;
    // The byte count usually includes the terminating null, which would make the comparison with
    // the command fail, so nulls at the end are stripped next.
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    // The comparison is exact: an entry of the same name with another path or other arguments
    // counts as not enabled.
    if (text != command) return false;

    const long rc = readRawValue(kApprovedKey, name, &type, &data);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    // A first byte of 2 or 6 gives true, 3 gives false. Data too short to hold a state counts as
    // on.
    return data.size() < 2 || (data[0] & 1) == 0;
}

}  // namespace startup_registry
