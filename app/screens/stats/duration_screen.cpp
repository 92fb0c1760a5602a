/*
 * Shows match lengths over a fixed 30 days as four summary cells above a list of rows with bars.
 * load() fetches the points and the server's statistics together, and refresh() redraws all of it
 * from the stored fields. Changing the order needs no request: it flips a flag and redraws from
 * the points already held. Replies are matched to their load by generation, and the widgets
 * refresh() writes to must exist before the constructor calls it.
 */
#include "screens/stats/duration_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "base/zone.h"
#include "json/json_readers.h"
#include "json/reply_text.h"
#include "services/analytics_format.h"
#include "state/app_scope.h"
#include "state/community_provider.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"

namespace {

// A summary cell: the value and its unit on one baseline over the label.
QWidget* durationStatCell(const QString& caption, const QString& value, const QString& unit) {
    auto* box = new TintBox([] { return Kit::withOpacity(Kit::colors().primary, 0.08); });
    box->setObjectName(QStringLiteral("durationStat"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(8, 10, 8, 10);
    col->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(2);
    // This stretch and the one after the unit keep the pair centred as one group, whatever the
    // length of the value.
    line->addStretch(1);
    QLabel* v = kitLabel(value, 19, 700, Kit::themed(&ThemeGradientExt::primary), box);
    v->setObjectName(QStringLiteral("cellValue"));
    QLabel* u = kitLabel(unit, 11, 400, Kit::themed(&ThemeGradientExt::subText), box);
    u->setObjectName(QStringLiteral("cellUnit"));
    // Baseline alignment makes the size 19 value and the size 11 unit stand on one line; centring
    // them would let the unit float.
    line->addWidget(v, 0, Qt::AlignBaseline);
    line->addWidget(u, 0, Qt::AlignBaseline);
    line->addStretch(1);
    col->addLayout(line);
    QLabel* c = kitLabel(caption, 11, 400, Kit::themed(&ThemeGradientExt::subText), box);
    c->setAlignment(Qt::AlignCenter);
    col->addWidget(c);
    return box;
}

// The 'f' format avoids exponents and keeps the number of decimals constant: 12.34 with one
// decimal gives "12.3", and 41.6 with none gives "42".
QString fixed(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

}  // namespace

DurationScreen::DurationScreen(QWidget* parent) : stats::CommunityPage(parent) {
    setObjectName(QStringLiteral("durationScreen"));
    QVBoxLayout* col = nullptr;
    QWidget* body = scrolledDesktopColumn(1280, &col);
    summaryRow_ = new PartHolder;
    col->addWidget(summaryRow_);
    auto* toggleRow = new QHBoxLayout;
    // Created without text or icon, because refresh() sets both from byDuration_. The button must
    // therefore exist before the first refresh().
    sortToggle_ = new KitButton(KitButton::Variant::Text, QString(), QString());
    sortToggle_->setObjectName(QStringLiteral("sortToggle"));
    connect(sortToggle_, &QAbstractButton::clicked, this, [this] { setSortByDuration(!byDuration_); });
    toggleRow->addWidget(sortToggle_);
    toggleRow->addStretch(1);
    col->addLayout(toggleRow);
    body_ = new PartHolder;
    col->addWidget(body_);
    col->addStretch(1);

    auto* refreshAction = kitRefreshButton();
    connect(refreshAction, &QAbstractButton::clicked, this, &DurationScreen::reload);
    frame_ = installDesktopPage(this, title(), body, {refreshAction});
    refresh();
}

DurationScreen::~DurationScreen() = default;

// The 30 days are written out here and again in the query of load(); change both together, or the
// title will name a different period from the data.
QString DurationScreen::title() const {
    QString t = QStringLiteral("对局时长");
    const std::optional<Community>& c = AppScope::current().communities().selected();
    if (c) t += QStringLiteral("· ") + cutReplyLine(c->shownName());
    return t + QStringLiteral(" · 近30天");
}

// Setting the current order again returns early, without a redraw or a stateChanged signal. A real
// change sorts the stored points again and sends nothing to the server.
void DurationScreen::setSortByDuration(bool on) {
    if (byDuration_ == on) return;
    byDuration_ = on;
    refresh();
}

void DurationScreen::startLoad(int generation) {
    zone::launch(load(generation));
}

// Follows a fixed order: mark as loading and redraw, wait, check that the reply still counts,
// store it, redraw. The sort order is not touched, so it survives a reload.
QCoro::Task<> DurationScreen::load(int generation) {
    // Guards the code after the wait, when the page may already be gone.
    QPointer<DurationScreen> self(this);
    loading_ = true;
    error_.reset();
    refresh();
    const Query query{{QStringLiteral("days"), QStringLiteral("30")}};
    const stats::Fetched got = co_await stats::fetch(QStringLiteral("/api/matches/community-durations"), query,
                                                     QStringLiteral("community-durations"), stats::FetchShape::Object);
    // The null test has to stay on the left, since the right side calls a member of the page.
    // Returning here without clearing loading_ leaves the newer load's state intact.
    if (!self || !isCurrent(generation)) co_return;
    // On an error points_ and stats_ stay as they were; the summary cells go on showing the old
    // figures while the error takes the place of the list.
    if (got.error) {
        error_ = got.error;
    } else {
        // The server's summary sits under the key "stats". It is checked for being an object, so
        // any other type clears the stored summary.
        const QJsonValue summary = got.object.value(QLatin1StringView("stats"));
        points_ = J::list(got.object, QStringLiteral("points")).value_or(QList<QJsonObject>{});
        stats_ = summary.isObject() ? std::optional<QJsonObject>(summary.toObject()) : std::nullopt;
    }
    loading_ = false;
    refresh();
}

void DurationScreen::refresh() {
    frame_->setTitle(title());

    auto* cells = new QWidget;
    auto* row = new QHBoxLayout(cells);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // With no summary an empty object stands in, so the two readers below need no special case and
    // each cell falls back to 0.
    const QJsonObject s = stats_.value_or(QJsonObject{});
    const auto real = [&s](const char* key) { return J::d(s, QString::fromLatin1(key)).value_or(0); };
    const auto whole = [&s](const char* key) { return J::i(s, QString::fromLatin1(key)).value_or(0); };
    row->addWidget(durationStatCell(QStringLiteral("总场次"), QString::number(whole("count")), QStringLiteral("场")),
                   1);
    row->addWidget(durationStatCell(QStringLiteral("平均时长"), fixed(real("avgMinutes"), 1), QStringLiteral("分钟")),
                   1);
    // This cell carries two figures, the second one inside the unit: 3 draws averaging 41.6
    // minutes read as "3" followed by "场·均42分".
    row->addWidget(durationStatCell(QStringLiteral("平局"), QString::number(whole("drawCount")),
                                    QStringLiteral("场·均") + fixed(real("drawAvgMinutes"), 0) + QStringLiteral("分")),
                   1);
    row->addWidget(durationStatCell(QStringLiteral("最长"), fixed(real("maxMinutes"), 0), QStringLiteral("分钟")), 1);
    summaryRow_->set(cells);

    // The label names the order now in force, not the one a click would switch to.
    sortToggle_->setText(byDuration_ ? QStringLiteral("按时长降序") : QStringLiteral("按时间倒序"));
    sortToggle_->setIconName(byDuration_ ? QStringLiteral("timer") : QStringLiteral("history"));

    // The status view goes first; otherwise the first load would show the text for no matches
    // while still waiting.
    if (QWidget* state = stats::stateView(loading_, error_)) {
        body_->set(state);
    } else if (points_.isEmpty()) {
        body_->set(new EmptyState(QStringLiteral("暂无对局数据"), QStringLiteral("inbox")));
    } else {
        body_->set(buildRows());
    }
    emit stateChanged();
}

QWidget* DurationScreen::buildRows() {
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("durationRows"));
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    // One reading of the clock serves all rows, so their dates are formatted against the same
    // moment.
    const QDateTime now = this->now();
    for (const QJsonObject& p : durations::sorted(points_, byDuration_)) {
        const double minutes = J::d(p, QStringLiteral("minutes")).value_or(0);
        const bool draw = J::b(p, QStringLiteral("isDraw"));
        const qint64 started = J::i(p, QStringLiteral("started")).value_or(0);
        // A function rather than a fixed colour, so the theme's primary colour is looked up when
        // the colour is needed. It copies minutes and draw because it outlives this pass of the
        // loop, and the label and the bar share it.
        const KitColor color = [minutes, draw] { return durations::rowColor(minutes, draw, Kit::colors().primary); };

        auto* item = new QWidget(list);
        item->setObjectName(QStringLiteral("durationRow"));
        auto* itemCol = new QVBoxLayout(item);
        itemCol->setContentsMargins(4, 2, 4, 2);
        itemCol->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        QLabel* m = kitLabel(fixed(minutes, 0) + QStringLiteral("分"), 13, 700, color, item);
        m->setObjectName(QStringLiteral("minutes"));
        kitfit::columnWidth(m, 52);
        line->addWidget(m);
        QString room = cutReplyLine(J::s(p, QStringLiteral("roomName")).value_or(QString()));
        // The mark is added to the room text itself, so it is elided with it; a draw without a
        // room name shows the mark alone.
        if (draw) room += QStringLiteral(" · 平局");
        auto* roomLabel = new ElidedLabel(room, 12, 400, std::nullopt, item);
        roomLabel->setObjectName(QStringLiteral("room"));
        line->addWidget(roomLabel, 1);
        // A missing start time reads as 0 and gets no label, as does a negative one.
        if (started >= 1) {
            QLabel* when =
                kitLabel(durations::fmtDate(started, now), 11, 400, Kit::themed(&ThemeGradientExt::subText), item);
            when->setObjectName(QStringLiteral("started"));
            line->addWidget(when);
        }
        itemCol->addLayout(line);
        // The bar uses the unrounded minutes while the label rounds them: 47.6 is labelled "48分",
        // but the bar is still computed from 47.6.
        itemCol->addWidget(new RateBar(durations::barFraction(minutes), color, 3, item));
        col->addWidget(item);
    }
    return list;
}
