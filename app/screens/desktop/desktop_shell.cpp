#include "screens/desktop/desktop_shell.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "skarn_app.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/page_kit.h"

namespace {

struct RouteCard {
    const char* route;
    const char* label;
    const char* icon;
};

// Every named route, so each page can be reached until the desktop shell is built.
constexpr RouteCard kCards[] = {
    {"/auto-group", "一键分组", "bolt"},
    {"/manual-group", "手动分组", "group_add"},
    {"/ranking", "社区排行", "leaderboard"},
    {"/official-leaderboard", "官方天梯", "military_tech"},
    {"/winrate", "胜率查询", "insights"},
    {"/levels", "等级", "stairs"},
    {"/elo", "动态分", "trending_up"},
    {"/activity", "活跃度", "local_fire_department"},
    {"/match-duration", "对局时长", "timer"},
    {"/player-analytics", "玩家分析", "analytics"},
    {"/replay", "录像分析", "movie"},
    {"/score-submit", "评分提交", "rate_review"},
    {"/admin", "管理后台", "admin_panel_settings"},
    {"/about", "关于", "info"},
};

}  // namespace

DesktopShell::DesktopShell(QWidget* parent) : QWidget(parent) {
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(20);
    column->addWidget(new SectionTitle(QStringLiteral("Velkaro"), QStringLiteral("sports_esports")));

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    int i = 0;
    for (const RouteCard& card : kCards) {
        const QString route = QString::fromLatin1(card.route);
        auto* button = new GradientButton(QString::fromUtf8(card.label), QString::fromLatin1(card.icon), [route] {
            if (auto* nav = Navigator::root()) nav->pushNamed(route);
        }, true);
        button->setObjectName(route);
        grid->addWidget(button, i / 3, i % 3);
        ++i;
    }
    column->addLayout(grid);
    column->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GradientScaffold(body));
}
