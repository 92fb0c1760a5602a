#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Absent for a normal start; empty: run the update self-test against the saved server; any
// other text: the server address to test against. Written only by the entry.
extern std::optional<QString> updateSelftestArg;

// The value of the last argument that begins with "--update-selftest": the text after its first
// "=", or empty without one. Absent when there is no such argument.
std::optional<QString> parseUpdateSelftestArg(const QStringList& args);
// Whether one argument is exactly "--hidden".
bool isStartedHidden(const QStringList& args);

// The app's entry: brings up the services in their fixed order and runs the UI. `argc`/`argv`
// are the program's own (argv[0] is the program name).
int runApp(int argc, char** argv);
