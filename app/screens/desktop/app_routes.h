#pragma once

// The program's named routes: one table that the root view and the shell's pane navigators read.
// The shell holds every feature page, so the table lives with it.

#include <QList>
#include <QString>

#include "widgets/navigator.h"

struct AppRoute {
    // Which of the shell's pane navigators opens the page as well (the root view opens them all).
    enum class Pane { Group, Tools, RootOnly };
    QString name;
    Pane pane;
    Navigator::Factory build;
};

// "/auto-group", "/manual-group", "/ranking", "/official-leaderboard", "/winrate", "/levels",
// "/elo", "/activity", "/match-duration", "/player-analytics", "/replay", "/about", "/admin",
// "/score-submit", in that order.
const QList<AppRoute>& appRoutes();

// The routes a navigator opens: all of them, or the ones of one pane.
QHash<QString, Navigator::Factory> routeTable(std::optional<AppRoute::Pane> pane = std::nullopt);
