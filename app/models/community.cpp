/*
 * Reads a community and its feature switches from server maps, putting defaults where most values
 * are absent and narrowing the group and sort modes to the values the app knows.
 */
#include "models/community.h"

#include "models/model_readers.h"

using model::i2;
using model::s2;

Community Community::fromJson(const QJsonObject& map) {
    Community c;
    c.id = J::i(map, QStringLiteral("id")).value_or(0);
    c.name = J::s(map, QStringLiteral("name")).value_or(QString());
    c.displayName = s2(map, QStringLiteral("display_name"), QStringLiteral("displayName"));
    c.slug = J::s(map, QStringLiteral("slug")).value_or(QString());
    c.roomName = s2(map, QStringLiteral("room_name"), QStringLiteral("roomName"));
    // Only an absent theme becomes 1; a 0 that was sent stays 0.
    c.themeId = i2(map, QStringLiteral("theme_id"), QStringLiteral("themeId")).value_or(1);
    c.featureSmartGroup = J::b(map, QStringLiteral("feature_smart_group"));
    c.featureManualGroup = J::b(map, QStringLiteral("feature_manual_group"));
    c.featureLeaderboard = J::b(map, QStringLiteral("feature_leaderboard"));
    c.featureWinrate = J::b(map, QStringLiteral("feature_winrate"));
    const auto group = s2(map, QStringLiteral("default_group_mode"), QStringLiteral("defaultGroupMode"));
    // An absent or unknown mode compares unequal and so becomes "score".
    c.defaultGroupMode = group == QLatin1String("dynamic") ? QStringLiteral("dynamic") : QStringLiteral("score");
    // The server's "score-desc" is the one sort the app distinguishes from seat order.
    const auto sort = s2(map, QStringLiteral("default_sort_mode"), QStringLiteral("defaultSortMode"));
    // The stored word differs from the server's: "score-desc" becomes "score", while a sent
    // "score" falls to "slot".
    c.defaultSortMode = sort == QLatin1String("score-desc") ? QStringLiteral("score") : QStringLiteral("slot");
    c.featureReplayAnalysis = J::b(map, QStringLiteral("feature_replay_analysis"));
    return c;
}

QString Community::shownName() const {
    // An empty display name counts as none.
    return displayName && !displayName->isEmpty() ? *displayName : name;
}

CommunityFeatures CommunityFeatures::fromJson(const QJsonObject& map) {
    // Filled by position, all bools: a swapped pair would still compile. These keys lack the
    // "feature_" prefix of Community's.
    return {J::b(map, QStringLiteral("smart_group")), J::b(map, QStringLiteral("manual_group")),
            J::b(map, QStringLiteral("leaderboard")), J::b(map, QStringLiteral("winrate")),
            J::b(map, QStringLiteral("replay_analysis"))};
}
