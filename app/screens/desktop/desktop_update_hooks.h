#pragma once

#include <QString>

class QWidget;

// What the shell asks of the self-update: the running version's name for the status bar, the
// silent check after start and the self-test of the command line.
QString shellVersionName();
void runSilentUpdateCheck(QWidget* context);
void runUpdateSelfTest(QWidget* context, const QString& baseUrl);
