/*
 * Maps route names to functions that create the pages, so a page is built only when a navigator
 * calls its function. appRoutes() holds the one ordered table, and routeTable() turns it, or one
 * pane's share of it, into a hash for look-up by name. A new page needs just its include and a row
 * in the table.
 */
#include "screens/desktop/app_routes.h"

#include "screens/admin/admin_panel_screen.h"
#include "screens/analytics/player_analytics_screen.h"
#include "screens/grouping/auto_group_screen.h"
#include "screens/grouping/manual_group_screen.h"
#include "screens/leaderboard/official_leaderboard_screen.h"
#include "screens/leaderboard/ranking_screen.h"
#include "screens/login/about_screen.h"
#include "screens/replay/replay_screen.h"
#include "screens/score_submit/score_submit_screen.h"
#include "screens/stats/activity_screen.h"
#include "screens/stats/duration_screen.h"
#include "screens/stats/dynamic_score_screen.h"
#include "screens/stats/levels_screen.h"
#include "screens/winrate/winrate_screen.h"

namespace {

// Gives a function that makes a new, parentless page at each call, so two openings of a route do
// not share state.
template <typename Page>
Navigator::Factory page() {
    return [] { return new Page(); };
}

}  // namespace

const QList<AppRoute>& appRoutes() {
    using P = AppRoute::Pane;
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<AppRoute> routes = {
        {QStringLiteral("/auto-group"), P::Group, page<AutoGroupScreen>()},
        {QStringLiteral("/manual-group"), P::Group, page<ManualGroupScreen>()},
        {QStringLiteral("/ranking"), P::Tools, page<RankingScreen>()},
        {QStringLiteral("/official-leaderboard"), P::Tools, page<OfficialLeaderboardScreen>()},
        {QStringLiteral("/winrate"), P::Tools, page<WinrateScreen>()},
        {QStringLiteral("/levels"), P::Tools, page<LevelsScreen>()},
        {QStringLiteral("/elo"), P::Tools, page<DynamicScoreScreen>()},
        {QStringLiteral("/activity"), P::Tools, page<ActivityScreen>()},
        {QStringLiteral("/match-duration"), P::Tools, page<DurationScreen>()},
        {QStringLiteral("/player-analytics"), P::Tools, page<PlayerAnalyticsScreen>()},
        {QStringLiteral("/replay"), P::Tools, page<ReplayScreen>()},
        {QStringLiteral("/about"), P::RootOnly, page<AboutScreen>()},
        {QStringLiteral("/admin"), P::Tools, page<AdminPanelScreen>()},
        {QStringLiteral("/score-submit"), P::Tools, page<ScoreSubmitScreen>()},
    };
    return routes;
}

QHash<QString, Navigator::Factory> routeTable(std::optional<AppRoute::Pane> pane) {
    QHash<QString, Navigator::Factory> table;
    for (const AppRoute& r : appRoutes())
        if (!pane || r.pane == *pane) table.insert(r.name, r.build);
    return table;
}
