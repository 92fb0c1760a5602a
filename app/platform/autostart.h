#pragma once

#include <QString>
#include <QStringList>

// Starting the program when the user logs in: on Windows the Run value of the user's registry
// with its StartupApproved twin, elsewhere an XDG autostart entry. The entry names the program by
// its full path and the arguments it is started with.
struct AutostartEntry {
    QString name;        // the registration name (the product name)
    QString executable;  // the full path of the program
    QStringList arguments;
};

namespace autostart {

// Registers `entry`; a registration the user had switched off in the system's startup list is
// switched on again. Throws PlatformError; after a failure nothing of the registration changed.
void enable(const AutostartEntry& entry);
// Removes the registration; nothing to remove is success. Throws PlatformError.
void disable(const AutostartEntry& entry);
// True when exactly what enable() writes is in place and the user has not switched it off.
// Throws PlatformError when the registration cannot be read.
bool isEnabled(const AutostartEntry& entry);

}  // namespace autostart
