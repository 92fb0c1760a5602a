#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// A community (a player group) of the server.
struct Community {
    qint64 id = 0;
    QString name;
    std::optional<QString> displayName;
    QString slug;                     // the community key of URLs, preferences and the request scope
    std::optional<QString> roomName;  // the community's lobby room name
    qint64 themeId = 1;
    bool featureSmartGroup = false;
    bool featureManualGroup = false;
    bool featureLeaderboard = false;
    bool featureWinrate = false;
    QString defaultGroupMode = QStringLiteral("score");  // "score" or "dynamic"
    QString defaultSortMode = QStringLiteral("slot");    // "slot" or "score"
    bool featureReplayAnalysis = false;

    static Community fromJson(const QJsonObject& map);

    QString shownName() const;

    friend bool operator==(const Community&, const Community&) = default;
};

// The feature switches of the check-auth reply. Nothing keeps them: every feature gate reads the
// switches of the selected Community.
struct CommunityFeatures {
    bool smartGroup = false;
    bool manualGroup = false;
    bool leaderboard = false;
    bool winrate = false;
    bool replayAnalysis = false;

    static CommunityFeatures fromJson(const QJsonObject& map);
};
