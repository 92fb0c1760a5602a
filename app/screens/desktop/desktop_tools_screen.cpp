/*
 * Builds the desktop tools page from a fixed table of cards and the selected community's feature
 * flags. Whenever the community provider reports a change, the whole content is thrown away and
 * built anew: a hint when no community is selected, otherwise a scrolling column of titled
 * sections with wrapping cards. Each card joins a painted face, which only draws, to a hover card
 * that carries the click action. A tool the community has not enabled keeps its card, but a click
 * answers with a toast instead of opening it.
 */
#include "screens/desktop/desktop_tools_screen.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <optional>

#include "models/community.h"
#include "screens/desktop/desktop_hover_card.h"
#include "screens/desktop/desktop_nav.h"
#include "screens/desktop/desktop_settings_screen.h"
#include "screens/desktop/desktop_widgets.h"
#include "screens/tournament/tournament_screens.h"
#include "state/app_scope.h"
#include "state/community_provider.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"
#include "widgets/wrap_layout.h"

namespace {

enum class ToolGate { Always, Winrate, Leaderboard, Replay };
enum class ToolOpen { Route, Tournaments, Voice };

// One row of the card table. route is read only when open is Route, so the other kinds leave it
// null. accent is ARGB and is read with its alpha, so a colour written without the leading FF
// would come out transparent.
struct ToolCardDef {
    const char* section;
    const char* title;
    const char* subtitle;
    const char* icon;
    bool outlinedIcon;
    QRgb accent;
    ToolGate gate;
    ToolOpen open;
    const char* route;
    bool dimmed;
};

// Order matters: cards appear in table order, and a heading is started wherever section differs
// from the row before. Rows of one section must stay together, or its heading would appear twice.
constexpr ToolCardDef kToolCards[] = {
    {"分析与统计", "胜率查询", "房间搜索·对局胜率", "query_stats", false, 0xFF42A5F5, ToolGate::Winrate,
     ToolOpen::Route, "/winrate", false},
    {"分析与统计", "社区排行榜", "玩家分数排名", "sort", false, 0xFFFFA726, ToolGate::Leaderboard, ToolOpen::Route,
     "/ranking", false},
    {"分析与统计", "等级表", "等级·特效·胜率配色", "leaderboard", false, 0xFFAB47BC, ToolGate::Leaderboard,
     ToolOpen::Route, "/levels", false},
    {"分析与统计", "动态分", "固定分+近期胜率修正", "military_tech", false, 0xFF26A69A, ToolGate::Leaderboard,
     ToolOpen::Route, "/elo", false},
    {"分析与统计", "官方排行榜", "官方 ELO 天梯", "emoji_events", false, 0xFFFFCA28, ToolGate::Leaderboard,
     ToolOpen::Route, "/official-leaderboard", false},
    {"分析与统计", "活跃度统计", "近 N 天参与对局", "local_fire_department", false, 0xFFEF5350, ToolGate::Leaderboard,
     ToolOpen::Route, "/activity", false},
    {"分析与统计", "对局时长", "平均时长·平局·分布", "schedule", false, 0xFF5C6BC0, ToolGate::Leaderboard,
     ToolOpen::Route, "/match-duration", false},
    {"分析与统计", "玩家分析", "队友/对手/文明统计", "analytics", false, 0xFF29B6F6, ToolGate::Winrate, ToolOpen::Route,
     "/player-analytics", false},
    {"分析与统计", "赛事中心", "赛程·积分榜·赛果", "emoji_events", true, 0xFFFF7043, ToolGate::Always,
     ToolOpen::Tournaments, nullptr, false},
    {"其他", "分数上报", "搜索ID上报分数", "edit_note", false, 0xFF66BB6A, ToolGate::Always, ToolOpen::Route,
     "/score-submit", false},
    {"其他", "录像分析", "上传/分析 .skarn2record", "movie", false, 0xFF8D6E63, ToolGate::Replay, ToolOpen::Route,
     "/replay", false},
    {"其他", "语音房间 · 实验性", "存在问题·暂不推荐，待优化", "headphones", false, 0xFF78909C, ToolGate::Always,
     ToolOpen::Voice, nullptr, true},
    {"管理", "管理后台", "登录后改分/管玩家/审批/公告", "admin_panel_settings", false, 0xFFEC407A, ToolGate::Always,
     ToolOpen::Route, "/admin", false},
};

// Reads the flags of the community passed in, so the answer holds only for that selection. The
// return after the switch keeps a card closed for a value that no case handles.
bool toolGateOpen(ToolGate gate, const Community& c) {
    switch (gate) {
        case ToolGate::Always:
            return true;
        case ToolGate::Winrate:
            return c.featureWinrate;
        case ToolGate::Leaderboard:
            return c.featureLeaderboard;
        case ToolGate::Replay:
            return c.featureReplayAnalysis;
    }
    return false;
}

// The content of a tool card: the icon on a tint of the accent, title over subtitle, a chevron.
class ToolCardFace : public QWidget {
public:
    // Keeps a reference to def, not a copy, so def must outlive the face. The rows of kToolCards
    // do, having static storage.
    ToolCardFace(const ToolCardDef& def, QWidget* parent = nullptr) : QWidget(parent), def_(def) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        Kit::followTextScale(this);
    }
    // Requests no repaint, so set it before the face is first shown, as rebuild() does.
    void setOpacity(double o) { opacity_ = o; }

    // The height is the taller of the 38 px icon square and the two text lines, plus 12 px above
    // and below. Line heights of 19 and 16 give 37 with the gap, so 38 + 24 = 62; 24 and 20 give
    // 46 + 24 = 70.
    QSize sizeHint() const override {
        const QFontMetrics ft(Kit::font(14, 700));
        const QFontMetrics fs(Kit::font(12));
        const int text = ft.height() + 2 + fs.height();
        return {DesktopToolsScreen::kCardWidth, std::max(38, text) + 24};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setOpacity(opacity_);
        const QColor accent = QColor::fromRgba(def_.accent);
        const QRectF square(12, (height() - 38) / 2.0, 38, 38);
        QPainterPath sq;
        sq.addRoundedRect(square, 10, 10);
        p.fillPath(sq, Kit::withOpacity(accent, 0.16));
        if (def_.outlinedIcon) {
            desk::drawOutlinedIcon(p, square, def_.icon, 22, accent);
        } else {
            Kit::drawIcon(p, square, def_.icon, 22, accent);
        }
        const double tx = square.right() + 12;
        const double chevron = 20;
        // At a width of 300 the text starts at 62 and gets 208, ending at 270; the chevron starts
        // at 272 and leaves 8 px at the right edge. Longer text is elided to this width.
        const double tw = width() - tx - chevron - 10;
        const QFont ft = Kit::font(14, 700);
        const QFont fs = Kit::font(12);
        const QFontMetrics mt(ft);
        const QFontMetrics ms(fs);
        const double block = mt.height() + 2 + ms.height();
        const double top = (height() - block) / 2.0;
        // A card held back (an experimental tool) is dimmed in its icon and frame, not its words:
        // at the dimmed opacity its subtitle read at 1.8:1.
        p.setOpacity(1.0);
        p.setFont(ft);
        p.setPen(Kit::inkOn(this, Kit::colors().text, Qt::transparent, ft));
        p.drawText(QRectF(tx, top, tw, mt.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   mt.elidedText(QString::fromUtf8(def_.title), Qt::ElideRight, static_cast<int>(tw)));
        p.setFont(fs);
        p.setPen(Kit::inkOn(this, Kit::colors().subText, Qt::transparent, fs));
        p.drawText(QRectF(tx, top + mt.height() + 2, tw, ms.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   ms.elidedText(QString::fromUtf8(def_.subtitle), Qt::ElideRight, static_cast<int>(tw)));
        // The chevron is dimmed again along with the icon. Its own 0.7 multiplies with this, so a
        // card at 0.62 shows it at about 0.43.
        p.setOpacity(opacity_);
        Kit::drawIcon(p, QRectF(width() - chevron - 8, 0, chevron, height()), "chevron_right", chevron,
                      Kit::withOpacity(Kit::colors().subText, 0.7));
    }

private:
    const ToolCardDef& def_;
    double opacity_ = 1.0;
};

}  // namespace

// The signal reports only later changes, so the first content is built by a direct call.
DesktopToolsScreen::DesktopToolsScreen(QWidget* parent) : QWidget(parent) {
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    connect(&AppScope::current().communities(), &CommunityProvider::changed, this, &DesktopToolsScreen::rebuild);
    rebuild();
}

// Relies on rebuild() storing the title as the card's object name; a null card gives an empty
// string.
QString DesktopToolsScreen::cardTitle(const DesktopHoverCard* card) {
    return card ? card->objectName() : QString();
}

// Starts from nothing each time, so card pointers and the scroll position do not survive a change
// of the provider.
void DesktopToolsScreen::rebuild() {
    cards_.clear();
    if (content_) {
        // Deletion waits for the event loop, so the old content is hidden first; otherwise it
        // would share the layout with its replacement until then.
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    const std::optional<Community> selected = AppScope::current().communities().selected();
    if (!selected) {
        auto* note = new desk::ShellText(QStringLiteral("请先在顶栏选择一个群体"), 15, 500,
                                         Kit::themed(&ThemeGradientExt::mutedOnBg));
        note->setObjectName(QStringLiteral("noCommunity"));
        note->setAlignment(Qt::AlignCenter);
        note->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        content_ = note;
        root_->addWidget(content_);
        return;
    }

    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(24, 20, 24, 28);
    col->setSpacing(0);

    const QString slug = selected->slug;
    QString section;
    WrapLayout* flow = nullptr;
    for (const ToolCardDef& def : kToolCards) {
        // section starts empty, so the first row always opens a heading and flow is set before any
        // card is added. The text is compared, not the pointers, since equal literals need not
        // share an address.
        if (section != QString::fromUtf8(def.section)) {
            if (flow) col->addSpacing(kSectionGap);
            section = QString::fromUtf8(def.section);
            col->addWidget(new DesktopSectionTitle(section));
            col->addSpacing(8);
            auto* cards = new QWidget;
            flow = new WrapLayout(kGap, kGap, cards);
            col->addWidget(cards);
        }
        std::function<void()> action;
        // The gate is tested before the kind of target: with featureWinrate off, 胜率查询 shows the
        // toast; with it on, the click pushes /winrate.
        if (!toolGateOpen(def.gate, *selected)) {
            action = [this] { toast(this, QStringLiteral("该群体未启用此功能")); };
        } else if (def.open == ToolOpen::Route) {
            const QString route = QString::fromLatin1(def.route);
            // The navigator is looked up at the click, not while building, when the page may not
            // yet sit inside one. Without one the click does nothing.
            action = [this, route] {
                if (Navigator* nav = Navigator::of(this)) nav->pushNamed(route);
            };
        } else if (def.open == ToolOpen::Tournaments) {
            action = [this] {
                if (Navigator* nav = Navigator::of(this)) nav->push(new TournamentListScreen());
            };
        } else {
            // Takes what is left, now only Voice; a new ToolOpen value needs its own branch above
            // or it would land here. slug is captured by value because selected ends with this
            // call.
            action = [slug] { goToVoiceRoom(slug); };
        }
        auto* face = new ToolCardFace(def);
        auto* card = new DesktopHoverCard(face, std::move(action), QColor::fromRgba(def.accent));
        card->setObjectName(QString::fromUtf8(def.title));
        card->setFixedWidth(kCardWidth);
        if (def.dimmed) {
            card->setOpacity(0.62);
            face->setOpacity(0.62);
        }
        flow->addWidget(card);
        cards_.append(card);
    }
    // Takes up spare height below the last section, so the sections stay at the top of a tall
    // window.
    col->addStretch(1);
    content_ = kitScrollArea(column);
    root_->addWidget(content_);
}
