#pragma once

// The version information of an executable. Plain Win32 and the standard library only.

#include <string>

namespace version_info {

// The full path of the running executable.
std::wstring runningExecutable();
// A text of the version information of `file` ("ProductName", "ProductVersion", ...), in the
// first language the file lists; empty when the file has none.
std::wstring stringValue(const std::wstring& file, const std::wstring& name);

}  // namespace version_info
