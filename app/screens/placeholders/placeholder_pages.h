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

#define VELKARO_PLACEHOLDER(Name, Title)                                          \
    class Name : public PlaceholderPage {                                          \
    public:                                                                        \
        explicit Name(QWidget* parent = nullptr) : PlaceholderPage(Title, parent) {} \
    };

VELKARO_PLACEHOLDER(RankingScreen, QStringLiteral("社区排行"))
VELKARO_PLACEHOLDER(OfficialLeaderboardScreen, QStringLiteral("官方天梯"))
VELKARO_PLACEHOLDER(WinrateScreen, QStringLiteral("胜率查询"))
VELKARO_PLACEHOLDER(LevelsScreen, QStringLiteral("等级"))
VELKARO_PLACEHOLDER(DynamicScoreScreen, QStringLiteral("动态分"))
VELKARO_PLACEHOLDER(ActivityScreen, QStringLiteral("活跃度"))
VELKARO_PLACEHOLDER(DurationScreen, QStringLiteral("对局时长"))
VELKARO_PLACEHOLDER(PlayerAnalyticsScreen, QStringLiteral("玩家分析"))
VELKARO_PLACEHOLDER(ReplayScreen, QStringLiteral("录像分析"))
VELKARO_PLACEHOLDER(ScoreSubmitScreen, QStringLiteral("评分提交"))
VELKARO_PLACEHOLDER(TournamentListScreen, QStringLiteral("赛事中心"))
VELKARO_PLACEHOLDER(AdminPanelScreen, QStringLiteral("管理后台"))
VELKARO_PLACEHOLDER(AboutScreen, QStringLiteral("关于"))

#undef VELKARO_PLACEHOLDER
