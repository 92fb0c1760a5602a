#pragma once

#include <QWidget>

// The settings pane is built; pages that took it from here still find it.
#include "screens/desktop/desktop_settings_screen.h"

// Pages whose features are built later: each shows its title and a back button so that every
// route opens something real.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString& title, QWidget* parent = nullptr);
    QString title() const { return title_; }

private:
    QString title_;
};
