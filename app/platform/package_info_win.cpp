// The product name and version from the running executable's version information.
#include <QString>

#include "platform/package_info.h"
#include "platform/version_info_win.h"

namespace package_info {

QString productName() {
    return QString::fromStdWString(version_info::stringValue(version_info::runningExecutable(), L"ProductName"));
}

QString productVersion() {
    return QString::fromStdWString(version_info::stringValue(version_info::runningExecutable(), L"ProductVersion"));
}

}  // namespace package_info
