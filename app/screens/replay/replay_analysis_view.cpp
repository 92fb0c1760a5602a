/*
 * Lays out a decoded replay analysis as a column of cards: game information, resignations, the
 * minimap, an age comparison, one card per human player and the chat. The helpers in the replay
 * namespace turn the JSON into lines, chips and series, and the code here only arranges and draws
 * them. Most optional sections are left out, title included, when their helper returns nothing.
 * Text from the analysis mostly passes through cutReplyText() first, so that an overlong value
 * cannot stretch the page. Everything is built once in the constructor; another analysis needs
 * another view.
 */
#include "screens/replay/replay_analysis_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "base/safe_number.h"
#include "helpers/minimap_data.h"
#include "helpers/replay_analysis.h"
#include "json/json_readers.h"
#include "json/reply_text.h"
#include "screens/replay/minimap_replay.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_style.h"
#include "widgets/line_chart.h"
#include "widgets/page_kit.h"
#include "widgets/wrap_layout.h"

namespace {

// Green marks a win; red marks a loss and the card of resignations.
constexpr QRgb kReplayGreen = 0xFF3DDC84;
constexpr QRgb kReplayRed = 0xFFFF5C72;

// Server text, cut and shown as plain text.
KitLabel* replayText(const QString& text, double px, QWidget* parent, int weight = 400,
                     std::optional<KitColor> color = std::nullopt) {
    auto* l =
        new KitLabel(cutReplyText(text), px, weight, color ? *color : Kit::themed(&ThemeGradientExt::text), parent);
    l->setWordWrap(true);
    return l;
}

// A small tinted pill: the text in `color` (or the text colour) on a light tint of `color`.
KitLabel* replayChip(const QString& text, const KitColor& tint, QWidget* parent, bool coloredText = false) {
    auto* l = new KitLabel(cutReplyText(text, 80, 1), 12, 500,
                           coloredText ? tint : Kit::themed(&ThemeGradientExt::text), parent);
    // The style sheet below selects by this name, which keeps the pill's background and padding
    // from applying to other widgets.
    l->setObjectName(QStringLiteral("replayChip"));
    // Both callbacks work out the tint when they run instead of capturing a finished colour, so a
    // themed tint gives the current theme's colour. They must use the same opacity, as both
    // describe the same background.
    Kit::markFilled(l, [tint] { return Kit::withOpacity(tint.get(), 0.12); });
    Kit::setThemedStyleSheet(l, [tint] {
        const QColor bg = Kit::withOpacity(tint.get(), 0.12);
        return QStringLiteral("QLabel#replayChip{background:rgba(%1,%2,%3,%4);border-radius:10px;padding:3px 9px;}")
            .arg(bg.red())
            .arg(bg.green())
            .arg(bg.blue())
            .arg(bg.alpha());
    });
    return l;
}

QWidget* replayChipRow(const QList<ReplayChip>& chips, const KitColor& tint, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* wrap = new WrapLayout(6, 6, row);
    wrap->setContentsMargins(0, 0, 0, 0);
    for (const ReplayChip& c : chips) wrap->addWidget(replayChip(c.label + QStringLiteral(": ") + c.value, tint, row));
    return row;
}

// A card whose left edge is a bar in `color`.
AppCard* replayFramedCard(const QColor& color, QVBoxLayout** body) {
    // The left and top margins are zero so that the bar touches the card's edge; the text column
    // brings its own top margin of 14 instead. The card has no parent yet and belongs to the
    // layout's widget once the caller adds it. `*body` is part of the card and lives as long as it
    // does.
    auto* card = new AppCard(nullptr, AppCardOptions{QMargins(0, 0, 14, 14), 16, std::nullopt, {}, std::nullopt});
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* bar = new QWidget(card);
    bar->setFixedWidth(4);
    // A plain child widget does not paint its palette's background by itself; without this the bar
    // would be invisible.
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, color);
    bar->setPalette(pal);
    row->addWidget(bar);
    auto* col = new QVBoxLayout;
    col->setContentsMargins(0, 14, 0, 0);
    col->setSpacing(8);
    row->addLayout(col, 1);
    card->contentLayout()->addLayout(row);
    *body = col;
    return card;
}

// The filled share of one action type.
class ReplayActionBar : public QWidget {
public:
    // `fraction` is the filled part from 0 to 1. It is not limited here, so the caller passes a
    // value already in that range.
    ReplayActionBar(double fraction, QColor color, QWidget* parent)
        : QWidget(parent), fraction_(fraction), color_(color) {
        setFixedHeight(8);
        setMinimumWidth(60);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor track = color_;
        // The track is the same colour at alpha 38 of 255, about 15 percent, so the full length
        // stays visible behind a short bar.
        track.setAlpha(38);
        p.setBrush(track);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        p.setBrush(color_);
        // A bar 200 pixels wide with a fraction of 0.25 is filled for 50 pixels; at 0 nothing is
        // filled.
        p.drawRoundedRect(QRectF(0, 0, width() * fraction_, height()), 4, 4);
    }

private:
    double fraction_;
    QColor color_;
};

// The series must have at least one point, because the first and last are read without a check.
// They also set the ends of the horizontal axis, so the points have to be in ascending order of x.
QWidget* replayApmChart(const ReplayApmSeries& s, const QColor& color, QWidget* parent) {
    LineChartData d;
    d.points = s.points;
    d.curve = LineChartData::Curve::Curved;
    d.lineColor = color;
    d.lineWidth = 2;
    d.areaColor = Kit::withOpacity(color, 0.15);
    double minX = s.points.front().x(), maxX = s.points.back().x();
    // A single point, or several at the same x, would give an axis of no width. It is widened by
    // one: a lone point at minute 5 gets an axis from 5 to 6.
    if (maxX <= minX) maxX = minX + 1;
    d.x.min = minX;
    d.x.max = maxX;
    // The values come from the analysis: held to qint64 rather than converted out of its range.
    d.x.label = [](double v) { return QString::number(safe::clampInt64(v)) + QStringLiteral("m"); };
    d.y.min = 0;
    d.y.max = s.yMax;
    d.y.interval = s.interval;
    d.y.grid = true;
    d.y.label = [](double v) { return QString::number(safe::clampInt64(v)); };
    auto* chart = new LineChart(d, parent);
    chart->setObjectName(QStringLiteral("apmChart"));
    chart->setFixedHeight(120);
    return chart;
}

QWidget* replayTitle(const QString& text, QWidget* parent) {
    return new KitLabel(text, 13, 700, Kit::themed(&ThemeGradientExt::text), parent);
}

}  // namespace

// The values are read from the JSON once, here; painting then uses them by axis index, in the
// order of replay::kRadarAxes.
ReplayRadar::ReplayRadar(const QJsonObject& radar, QColor lineColor, QWidget* parent)
    : QWidget(parent), values_(replay::radarValues(radar)), line_(lineColor) {
    setObjectName(QStringLiteral("replayRadar"));
    setFixedHeight(200);
}

// Paints from back to front: the rings, the spokes, the player's shape and the axis names. Every
// corner comes from replay::radarPoint() with the same centre and axis index, which keeps the
// shape lined up with the grid.
void ReplayRadar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double r = replay::radarRadius(width(), height());
    const QColor grid = Kit::colors().subText;
    const int n = static_cast<int>(replay::kRadarAxes.size());

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Kit::withOpacity(grid, 0.18), 1));
    // Four rings at 25, 50, 75 and 100 percent of the radius, each a polygon with one corner per
    // axis.
    for (int ring = 1; ring <= 4; ++ring) {
        QPolygonF poly;
        for (int i = 0; i < n; ++i) poly << replay::radarPoint(centre, r, i, ring / 4.0);
        p.drawPolygon(poly);
    }
    p.setPen(QPen(Kit::withOpacity(grid, 0.12), 1));
    for (int i = 0; i < n; ++i) p.drawLine(centre, replay::radarPoint(centre, r, i, 1.0));

    QPolygonF data;
    // Values run to 100 at the outer ring, so 75 lies on the third ring and 50 on the second.
    for (int i = 0; i < n; ++i) data << replay::radarPoint(centre, r, i, values_[static_cast<std::size_t>(i)] / 100.0);
    p.setBrush(Kit::withOpacity(line_, 0.28));
    p.setPen(QPen(line_, 2));
    p.drawPolygon(data);

    p.setFont(Kit::font(9 * 4.0 / 3.0));
    p.setPen(grid);
    const QFontMetricsF fm(p.font());
    for (int i = 0; i < n; ++i) {
        const QString label = QString::fromUtf8(replay::kRadarAxes[static_cast<std::size_t>(i)].label);
        // The names are centred on points 14 pixels outside the outer ring. The box is 80 wide, 40
        // to each side of the point, so a name stays centred on its axis whatever its length.
        const QPointF at = replay::radarPoint(centre, r + 14, i, 1.0);
        const QRectF box(at.x() - 40, at.y() - fm.height() / 2, 80, fm.height());
        p.drawText(box, Qt::AlignCenter, label);
    }
}

// The order of the calls is the order on the page. Game information, the minimap and the heading
// for the players appear for any analysis; the other sections depend on its content.
ReplayAnalysisView::ReplayAnalysisView(const QJsonObject& analysis, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("replayAnalysisView"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    col->addWidget(gameInfoCard(analysis));

    const QStringList resigned = replay::resignationLines(analysis);
    if (!resigned.isEmpty()) {
        // Filled in by replayFramedCard(); the lines go into this inner column, beside the
        // coloured bar, and not into the card's own layout.
        QVBoxLayout* body = nullptr;
        AppCard* card = replayFramedCard(Kit::argb(kReplayRed), &body);
        card->setObjectName(QStringLiteral("resignationsCard"));
        body->addWidget(new KitLabel(QStringLiteral("🏳 投降"), 14, 700, Kit::argb(kReplayRed), card));
        for (const QString& line : resigned) body->addWidget(replayText(line, 13, card));
        col->addWidget(card);
    }

    col->addWidget(new SectionTitle(QStringLiteral("小地图回放"), QStringLiteral("map"), this));
    auto* mapCard = new AppCard;
    // Added without a test for map data, because MinimapReplay shows a note of its own when the
    // analysis has none. It gets the analysis whole and decodes the part it needs.
    minimap_ = new MinimapReplay(analysis, mapCard);
    mapCard->contentLayout()->addWidget(minimap_);
    col->addWidget(mapCard);

    const QList<QJsonObject> humans = replayHumanPlayers(analysis);
    // Missing statistics become an empty object, so the player cards below can be built without a
    // special case.
    const QJsonObject allStats = replay::objectAt(analysis, QStringLiteral("playerStats")).value_or(QJsonObject());
    // The table compares players with each other, so a game with fewer than two human players goes
    // without it. The player cards further down still appear for a single one.
    if (humans.size() >= 2) {
        col->addWidget(new SectionTitle(QStringLiteral("时代升级对比"), QStringLiteral("trending_up"), this));
        auto* card = new AppCard;
        card->setObjectName(QStringLiteral("ageTable"));
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(6);
        const QStringList head{QStringLiteral("玩家"), QStringLiteral("封建"), QStringLiteral("城堡"),
                               QStringLiteral("帝王")};
        for (int c = 0; c < head.size(); ++c) {
            grid->addWidget(new KitLabel(head.at(c), 12, 700, Kit::themed(&ThemeGradientExt::subText), card), 0, c);
            // The name column gets 3 of 9 parts, a third of the spare width, and each of the three
            // ages gets 2.
            grid->setColumnStretch(c, c == 0 ? 3 : 2);
        }
        // Row 0 holds the headings, so the players start at row 1.
        int r = 1;
        for (const ReplayAgeRow& row : replay::ageRows(analysis)) {
            const QStringList cells{row.name, row.feudal, row.castle, row.imperial};
            for (int c = 0; c < cells.size(); ++c) {
                auto* l = new KitLabel(cutReplyText(cells.at(c), 60, 1), 13, c == 0 ? 600 : 400,
                                       Kit::themed(&ThemeGradientExt::text), card);
                grid->addWidget(l, r, c);
            }
            ++r;
        }
        card->contentLayout()->addLayout(grid);
        col->addWidget(card);
    }

    col->addWidget(new SectionTitle(QStringLiteral("玩家表现"), QStringLiteral("person"), this));
    for (const QJsonObject& p : humans) col->addWidget(playerCard(p, replayStatsFor(p, allStats)));

    const QStringList chat = replay::chatLines(analysis);
    if (!chat.isEmpty()) {
        col->addWidget(new SectionTitle(QStringLiteral("聊天记录"), QStringLiteral("chat"), this));
        auto* card = new AppCard;
        card->setObjectName(QStringLiteral("chatCard"));
        for (const QString& line : chat) card->contentLayout()->addWidget(replayText(line, 13, card));
        col->addWidget(card);
    }
}

QWidget* ReplayAnalysisView::gameInfoCard(const QJsonObject& analysis) {
    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("gameInfoCard"));
    QVBoxLayout* body = card->contentLayout();
    body->setSpacing(10);
    body->addWidget(new KitLabel(QStringLiteral("对局信息"), 15, 700, Kit::themed(&ThemeGradientExt::text), card));
    body->addWidget(replayChipRow(replay::gameInfoChips(analysis), Kit::themed(&ThemeGradientExt::primary), card));
    return card;
}

// Builds one player's card from the player's entry and the matching statistics. The parts after
// the heading and the chips are added only when the statistics contain them, so a player with few
// figures gets a short card and no empty headings.
QWidget* ReplayAnalysisView::playerCard(const QJsonObject& player, const QJsonObject& stats) {
    // One colour ties the card together: the side bar, the chips, the chart, the radar, the action
    // bars and the times in the timelines.
    const QColor color = QColor::fromRgba(replay::playerColor(player));
    QVBoxLayout* body = nullptr;
    AppCard* card = replayFramedCard(color, &body);
    card->setObjectName(QStringLiteral("playerCard"));

    auto* head = new QHBoxLayout;
    const QString civ = J::textOf(player.value(QStringLiteral("civName"))).value_or(QString());
    head->addWidget(replayText(replay::playerName(player) + QStringLiteral(" · ") + civ, 15, card, 700), 1);
    const bool won = replay::won(stats);
    head->addWidget(new StatusBadge(won ? QStringLiteral("胜利") : QStringLiteral("失败"),
                                    Kit::argb(won ? kReplayGreen : kReplayRed), card));
    body->addLayout(head);

    body->addWidget(replayChipRow(replay::statChips(stats), color, card));
    if (const auto age = replay::ageLine(stats))
        body->addWidget(replayText(*age, 12, card, 400, Kit::themed(&ThemeGradientExt::subText)));

    // The chart reads the first and last point of the series, so it is built only when apmSeries()
    // returned one.
    if (const auto apm = replay::apmSeries(stats)) {
        body->addWidget(replayTitle(QStringLiteral("APM 趋势"), card));
        body->addWidget(replayApmChart(*apm, color, card));
    }
    if (const auto radar = replay::objectAt(stats, QStringLiteral("radarData"))) {
        body->addWidget(replayTitle(QStringLiteral("综合能力"), card));
        body->addWidget(new ReplayRadar(*radar, color, card));
    }

    const QList<ReplayAction> actions = replay::topActions(stats);
    if (!actions.isEmpty()) {
        body->addWidget(replayTitle(QStringLiteral("操作分布 (Top %1)").arg(actions.size()), card));
        // The list was just found not to be empty, so front() is valid. Its count is the measure
        // for all the bars, which relies on topActions() putting the largest first.
        const double largest = actions.front().count;
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(4);
        int r = 0;
        for (const ReplayAction& a : actions) {
            auto* name = new KitLabel(cutReplyText(a.type, 40, 1), 12, 400, Kit::themed(&ThemeGradientExt::text), card);
            kitfit::columnWidth(name, 110);
            grid->addWidget(name, r, 0);
            grid->addWidget(new ReplayActionBar(replay::actionFraction(a.count, largest), color, card), r, 1);
            // Converting a double outside the range of qint64 is undefined, so the count is
            // limited first. 9e15 is also just below 2^53, up to which a double holds whole
            // numbers exactly. The conversion drops a fraction: 12.7 is shown as 12.
            grid->addWidget(new KitLabel(QString::number(static_cast<qint64>(std::clamp(a.count, -9e15, 9e15))), 12,
                                         500, Kit::themed(&ThemeGradientExt::subText), card),
                            r, 2);
            ++r;
        }
        // Only the bars stretch. The names and counts keep their width, so the bars of all rows
        // start and end at the same places and can be compared.
        grid->setColumnStretch(1, 1);
        body->addLayout(grid);
    }

    // Each entry holds a heading, the key of the list in the statistics and the key of the name
    // inside a list item, so one loop serves both timelines. The headings contain Chinese and are
    // read as UTF-8; the keys are plain ASCII, for which QLatin1String is enough.
    const std::pair<const char*, std::pair<const char*, const char*>> lines[] = {
        {"科技研究", {"researchTimeline", "techName"}}, {"建筑建造", {"buildTimeline", "buildingName"}}};
    for (const auto& [title, keys] : lines) {
        const QList<ReplayTimelineEntry> entries =
            replay::timeline(stats, QLatin1String(keys.first), QLatin1String(keys.second));
        // Checked before the heading is added, so that no heading stands without rows.
        if (entries.isEmpty()) continue;
        body->addWidget(replayTitle(QString::fromUtf8(title), card));
        for (const ReplayTimelineEntry& e : entries) {
            auto* row = new QHBoxLayout;
            auto* t = new KitLabel(cutReplyText(e.time, 20, 1), 12, 600, color, card);
            // The times share one column width, which makes the names beside them start at the
            // same place although each row has its own layout.
            kitfit::columnWidth(t, 56);
            row->addWidget(t);
            row->addWidget(
                new KitLabel(cutReplyText(e.name, 80, 1), 12, 400, Kit::themed(&ThemeGradientExt::text), card), 1);
            body->addLayout(row);
        }
    }

    const QStringList market = replay::marketLines(stats);
    if (!market.isEmpty()) {
        body->addWidget(replayTitle(QStringLiteral("市场交易"), card));
        for (const QString& m : market) body->addWidget(replayText(m, 12, card));
    }
    // Returned without a parent; the constructor adds it to the page's layout, which makes it a
    // child of the view.
    return card;
}
