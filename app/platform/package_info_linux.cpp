/*
 * Answers both questions from constants compiled into the program, so nothing is read at run time.
 */
#include "build_config.h"
#include "platform/package_info.h"

namespace package_info {

QString productName() {
    return QStringLiteral("Velkaro");
}

QString productVersion() {
    return QStringLiteral(VELKARO_VERSION_NAME) + u'+' + QStringLiteral(VELKARO_BUILD_NUMBER);
}

}  // namespace package_info
