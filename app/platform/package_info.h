#pragma once

#include <QString>

// What the running program says about itself: on Windows the version information of the
// executable, elsewhere the values fixed at build time.
namespace package_info {

// The product's display name, "Velkaro"; empty when the executable carries none.
QString productName();
// The product version as "<version name>+<build number>", e.g. "2026.10.26+2026102601".
QString productVersion();

}  // namespace package_info
