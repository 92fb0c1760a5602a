#pragma once

#include <QWidget>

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

class AdminPanelScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit AdminPanelScreen(QWidget* parent = nullptr) : PlaceholderPage(QStringLiteral("管理后台"), parent) {}
};

class AboutScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit AboutScreen(QWidget* parent = nullptr) : PlaceholderPage(QStringLiteral("关于"), parent) {}
};

// The shell's settings pane.
class DesktopSettingsScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit DesktopSettingsScreen(QWidget* parent = nullptr) : PlaceholderPage(QStringLiteral("设置"), parent) {}
};
