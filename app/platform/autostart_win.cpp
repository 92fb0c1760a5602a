// Launch at login through the Run and StartupApproved values of the user's registry.
#include <QString>

#include "platform/autostart.h"
#include "platform/platform_error.h"
#include "platform/startup_registry_win.h"

namespace {

// Both enable() and isEnabled() build the command here, so the text that is checked is made the
// same way as the text that was registered.
std::wstring runCommandOf(const AutostartEntry& entry) {
    std::vector<std::wstring> args;
    for (const QString& a : entry.arguments) args.push_back(a.toStdWString());
    return startup_registry::runCommand(entry.executable.toStdWString(), args);
}

}  // namespace

namespace autostart {

// A non-zero result means failure, and the text left in error becomes the exception's message.
void enable(const AutostartEntry& entry) {
    std::wstring error;
    if (startup_registry::enable(entry.name.toStdWString(), runCommandOf(entry), &error) != 0)
        throw PlatformError(QString::fromStdWString(error));
}

// Only the name identifies the registration, so the executable and arguments in entry play no part
// here.
void disable(const AutostartEntry& entry) {
    std::wstring error;
    if (startup_registry::disable(entry.name.toStdWString(), &error) != 0)
        throw PlatformError(QString::fromStdWString(error));
}

bool isEnabled(const AutostartEntry& entry) {
    return startup_registry::isEnabled(entry.name.toStdWString(), runCommandOf(entry));
}

}  // namespace autostart
