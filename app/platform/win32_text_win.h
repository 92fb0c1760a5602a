#pragma once

// Texts of Win32 results. Plain Win32 and the standard library only.

#include <string>

namespace win32_text {

// The system's description of a Win32 error code, without the trailing line break, followed by
// the code itself ("拒绝访问。 (5)").
std::wstring errorText(unsigned long code);

}  // namespace win32_text
