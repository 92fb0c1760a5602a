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

class ReplayScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ReplayScreen(QWidget* parent = nullptr) : PlaceholderPage(QStringLiteral("录像分析"), parent) {}
};

class ScoreSubmitScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ScoreSubmitScreen(QWidget* parent = nullptr) : PlaceholderPage(QStringLiteral("评分提交"), parent) {}
};

class TournamentListScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit TournamentListScreen(QWidget* parent = nullptr) : PlaceholderPage(QStringLiteral("赛事中心"), parent) {}
};
