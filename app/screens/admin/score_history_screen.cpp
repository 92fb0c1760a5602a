/*
 * Two administrator pages work alike here: each fetches a list of JSON rows, keeps it in rows_ and
 * draws one card per row. A constructor builds the frame and renders once before data exists; the
 * refresh button calls reload(), load() puts its request between beginLoad() and endLoad(), and
 * render() turns the kept rows into cards or an empty notice. The history page only displays,
 * while the reports page can also send a score adjustment after a confirmation. Each coroutine
 * that uses its page after a wait holds a QPointer to it, because the page may be destroyed
 * meanwhile.
 */
#include "screens/admin/score_history_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "api/apis.h"
#include "base/zone.h"
#include "json/json_readers.h"
#include "screens/admin/admin_kit.h"
#include "screens/admin/admin_rules.h"
#include "state/app_scope.h"
#include "widgets/kit_dialogs.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {

// The frame both pages share: title, a refresh button, the state body under it.
admin::StateBody* recordsFrame(QWidget* page, const QString& title, std::function<void()> refresh) {
    // The visible margins belong to the inner body; the page's own layout has none, so the
    // scaffold fills the page to its edges. The returned state body is what the caller's render()
    // fills later.
    auto* body = new QWidget(page);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(16, 10, 16, 10);
    auto* state = new admin::StateBody(body);
    col->addWidget(state, 1);
    QWidget* button = admin::refreshButton(page, std::move(refresh), false);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AdaptivePageScaffold(title, body, {button}, page));
    return state;
}

// A small badge of fixed size: the text on a 15 % tint of its colour.
class HistoryBadge : public QWidget {
public:
    HistoryBadge(const QString& text, const QColor& color, QWidget* parent)
        : QWidget(parent), text_(text), color_(color) {
        // The size is measured with the same font that paintEvent() draws with: text width plus
        // 12, text height plus 6. Change both fonts together, or the text no longer matches its
        // box.
        kitfit::painted(this, QSize(44, 26), [this] {
            const QFontMetrics fm(Kit::font(12.5, 700));
            return QSize(fm.horizontalAdvance(text_) + 12, fm.height() + 6);
        });
        setObjectName(QStringLiteral("changeBadge"));
        // The text is painted rather than held by a label, so this property is how it can be read
        // from outside the class.
        setProperty("text", text);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The tint is filled without an outline; the pen is then set to the full colour, because
        // drawText() draws with the pen.
        p.setPen(Qt::NoPen);
        p.setBrush(Kit::withOpacity(color_, 0.15));
        p.drawRoundedRect(QRectF(rect()), 7, 7);
        p.setPen(color_);
        p.setFont(Kit::font(12.5, 700));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QColor color_;
};

}  // namespace

// ---------------------------------------------------------------- score history

ScoreHistoryScreen::ScoreHistoryScreen(QWidget* parent) : admin::AdminPage(parent) {
    setObjectName(QStringLiteral("scoreHistory"));
    // body_ has to be set before render(), which passes it to showLoadState() at once.
    body_ = recordsFrame(this, QStringLiteral("分数调整历史"), [this] { reload(); });
    render();
}

QCoro::Task<> ScoreHistoryScreen::load() {
    // The pointer turns null when the page is destroyed during the wait. It is tested before rows_
    // or endLoad() is touched, since both belong to the page.
    QPointer<ScoreHistoryScreen> self(this);
    beginLoad();
    std::optional<QList<QJsonObject>> rows = co_await fetch(AppScope::current().apis().scoreHistory(150));
    if (!self) co_return;
    // No value and an empty list differ: without a value the earlier rows stay, while an empty
    // list replaces them and leads to the empty notice.
    if (rows) rows_ = std::move(*rows);
    endLoad();
}

// Absent fields count as empty text. Without an operator the joined string would start with the
// separating blank, which trimmed() takes off.
QString ScoreHistoryScreen::whoWhen(const QJsonObject& row) {
    return (J::s(row, QStringLiteral("operator")).value_or(QString()) + u' ' +
            admin::dateTimeText(J::s(row, QStringLiteral("timestamp")).value_or(QString())))
        .trimmed();
}

void ScoreHistoryScreen::render() {
    // This comes before the empty test because rows_ is also empty before the first load, when a
    // "no records" notice would be premature.
    if (showLoadState(body_)) return;
    if (rows_.isEmpty()) return body_->showEmpty(QStringLiteral("暂无调整记录"), QStringLiteral("history"));
    auto* grid = new admin::CardGrid(520, 52, 6, 8);
    QList<QWidget*> cards;
    for (const QJsonObject& r : rows_) {
        auto* card = new AppCard(nullptr, AppCardOptions{QMargins(10, 4, 10, 4), 12, {}, {}, {}});
        card->setObjectName(QStringLiteral("historyTile"));
        auto* row = new QHBoxLayout();
        row->setSpacing(10);  // the badge must not touch the name
        // An absent change counts as 0. The rule returns both the badge's text and its direction,
        // and the direction alone picks green or red.
        const admin::ChangeBadge badge = admin::changeBadge(J::d(r, QStringLiteral("change")).value_or(0));
        row->addWidget(new HistoryBadge(badge.text, QColor(badge.raise ? admin::kGreen : admin::kRed), card));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        auto* name = new KitLabel(admin::shown(J::s(r, QStringLiteral("playerName")).value_or(QStringLiteral("?")), 80),
                                  13.5, 700, std::nullopt, card);
        name->setObjectName(QStringLiteral("historyName"));
        // With the width hint ignored, a long name cannot force the card wider; the label takes
        // whatever width the layout leaves.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(name);
        // A long reason ends in an ellipsis instead of being cut off at the tile's edge.
        auto* line = new ElidedLabel(QStringLiteral("%1→%2 · %3")
                                         .arg(admin::oneDecimal(J::d(r, QStringLiteral("oldScore")).value_or(0)),
                                              admin::oneDecimal(J::d(r, QStringLiteral("newScore")).value_or(0)),
                                              admin::shown(J::s(r, QStringLiteral("reason")).value_or(QString()), 120)),
                                     11.5, 400, Kit::themed(&ThemeGradientExt::subText), card);
        line->setObjectName(QStringLiteral("historyLine"));
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(line);
        // The stretch gives the spare width to the two text lines, so the badge and the operator
        // text keep to their own widths.
        row->addLayout(texts, 1);
        auto* who =
            new KitLabel(admin::shown(whoWhen(r), 80), 10.5, 400, Kit::themed(&ThemeGradientExt::subText), card);
        who->setObjectName(QStringLiteral("whoWhen"));
        row->addWidget(who);
        card->contentLayout()->addLayout(row);
        cards.append(card);
    }
    body_->showCards(grid, cards);
}

// ---------------------------------------------------------------- reports

ReportsScreen::ReportsScreen(QWidget* parent) : admin::AdminPage(parent) {
    setObjectName(QStringLiteral("reports"));
    // As on the history page, the frame must exist before the first render().
    body_ = recordsFrame(this, QStringLiteral("举报处理"), [this] { reload(); });
    render();
}

// Same pattern as the history page: a fetch without a value keeps the previous summary, and a page
// destroyed during the wait ends the coroutine before any member is used.
QCoro::Task<> ReportsScreen::load() {
    QPointer<ReportsScreen> self(this);
    beginLoad();
    std::optional<QList<QJsonObject>> rows = co_await fetch(AppScope::current().apis().reportSummary());
    if (!self) co_return;
    if (rows) rows_ = std::move(*rows);
    endLoad();
}

void ReportsScreen::render() {
    if (showLoadState(body_)) return;
    if (rows_.isEmpty()) return body_->showEmpty(QStringLiteral("暂无有效举报"), QStringLiteral("outlined_flag"));
    auto* grid = new admin::CardGrid(480, 128, 8, 8);
    QList<QWidget*> cards;
    for (const QJsonObject& r : rows_) {
        // The parsed row serves the display only; the button keeps the raw JSON, and apply()
        // parses it again by the same rule.
        const admin::ReportRow row = admin::ReportRow::fromJson(r);
        auto* card = new AppCard(nullptr, AppCardOptions{QMargins(12, 10, 12, 10), 12, {}, {}, {}});
        card->setObjectName(QStringLiteral("reportTile"));
        QVBoxLayout* col = card->contentLayout();
        col->setSpacing(4);
        auto* top = new QHBoxLayout();
        auto* name = new KitLabel(admin::shown(row.playerName, 80), 14, 700, std::nullopt, card);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        top->addWidget(name, 1);
        top->addWidget(new KitLabel(QStringLiteral("%1 次举报").arg(row.count), 12, 400,
                                    Kit::themed(&ThemeGradientExt::subText), card));
        col->addLayout(top);
        auto* line = new KitLabel(QStringLiteral("当前 %1 → 建议均分 %2")
                                      .arg(admin::oneDecimal(row.currentScore), admin::shortestReal(row.avgScore)),
                                  12.5, 400, Kit::themed(&ThemeGradientExt::subText), card);
        line->setObjectName(QStringLiteral("reportLine"));
        col->addWidget(line);
        // The stretch takes up the spare height and pushes the button to the bottom of the card.
        col->addStretch(1);
        auto* act =
            new KitButton(KitButton::Variant::Tonal, QStringLiteral("按均分调整"), QStringLiteral("gavel"), card);
        act->setObjectName(QStringLiteral("applyReport"));
        // A row that names no player has nobody to adjust; sending it would adjust player 0.
        act->setEnabled(row.playerId.has_value());
        // The row is captured by value: the loop's reference points into rows_, which a later
        // load() replaces. The slot cannot await, so the coroutine is launched on its own.
        connect(act, &QPushButton::clicked, this, [this, r] { zone::launch(apply(r)); });
        col->addWidget(act);
        cards.append(card);
    }
    body_->showCards(grid, cards);
}

// The parsed row lives in the coroutine, so a reload while the dialog is open does not change
// which player is adjusted. Only the player id goes into the request; the average in the dialog is
// there for the administrator to read.
QCoro::Task<> ReportsScreen::apply(QJsonObject r) {
    QPointer<ReportsScreen> self(this);
    const admin::ReportRow row = admin::ReportRow::fromJson(r);
    // The method is public and can be called without the button, so the disabled state is not
    // relied on; dereferencing an absent id below would be undefined.
    if (!row.playerId) co_return;
    const bool yes = co_await askConfirm(this, QStringLiteral("按举报均分调分"),
                                         QStringLiteral("将「%1」的固定分调整为举报均分 %2？")
                                             .arg(admin::shown(row.playerName, 80), admin::shortestReal(row.avgScore)),
                                         QStringLiteral("调整"));
    // A refusal and a page closed during the dialog both end here with nothing sent. The page must
    // still exist because write() is called on it.
    if (!yes || !self) co_return;
    co_await write(AppScope::current().apis().applyReportScore(*row.playerId), QStringLiteral("已调整"), true);
}
