#pragma once

#include <QWidget>

// The home of the root view. Until the desktop shell is built it lists the named routes.
class DesktopShell : public QWidget {
    Q_OBJECT
public:
    explicit DesktopShell(QWidget* parent = nullptr);
};
