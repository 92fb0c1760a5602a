/*
 * Fetches win rates for the selected community, turns them into a table of proposed score changes,
 * and sends that table as one batch once the administrator confirms. The fetched rows stay in
 * rows_ and the table is recomputed from them and the five fields at each render(), so typing a
 * new threshold changes the table without another fetch. rowsCommunity_ ties the rows to the
 * community they came from, and apply() refuses to run when it differs from the selection. The
 * coroutines hold a QPointer to the screen and test it after a wait before touching members,
 * because the page may be closed meanwhile.
 */
#include "screens/admin/batch_winrate_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "api/apis.h"
#include "base/zone.h"
#include "json/reply_text.h"
#include "screens/admin/admin_kit.h"
#include "state/app_scope.h"
#include "state/community_provider.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_dialogs.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {

const QString kNoCommunityText = QStringLiteral("请先选择群体");

// The input hint only advises on-screen keyboards; it rejects nothing, so the text can still be
// something other than a number when it is read.
QLineEdit* batchField(QWidget* parent, const QString& name, const QString& value) {
    QLineEdit* e = admin::field(parent, name);
    e->setText(value);
    Kit::setFont(e, 12.5);
    e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return e;
}

// Callers compare the optional as a whole, so losing the selection counts as a change too: an
// empty value never equals the id that rows were fetched for.
std::optional<qint64> selectedCommunityId() {
    const auto& c = AppScope::current().communities().selected();
    if (!c) return std::nullopt;
    return c->id;
}

}  // namespace

BatchWinrateScreen::BatchWinrateScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("batchWinrate"));
    auto* column = new QWidget();
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(16, 12, 16, 24);
    col->setSpacing(10);
    col->addWidget(new KitLabel(QStringLiteral("按近期胜率批量加减固定分（与网页后台同源，留痕）"), 12, 400,
                                Kit::themed(&ThemeGradientExt::subText), column));

    auto* card = new AppCard(nullptr, AppCardOptions{QMargins(14, 12, 14, 12), 14, {}, {}, {}}, column);
    auto* fieldsRow = new QHBoxLayout();
    fieldsRow->setSpacing(8);
    // The fields start with the texts of a default BatchFields. batchField() sets them before
    // textChanged is connected below, which matters because render() uses applyButton_ and list_,
    // and neither exists yet at this point.
    const admin::BatchFields d;
    high_ = batchField(card, QStringLiteral("high"), d.high);
    raise_ = batchField(card, QStringLiteral("raise"), d.raise);
    low_ = batchField(card, QStringLiteral("low"), d.low);
    lower_ = batchField(card, QStringLiteral("lower"), d.lower);
    minGames_ = batchField(card, QStringLiteral("minGames"), d.minGames);
    const QList<std::pair<QString, QLineEdit*>> labelled = {{QStringLiteral("胜率≥(%) 加分"), high_},
                                                            {QStringLiteral("加"), raise_},
                                                            {QStringLiteral("胜率≤(%) 减分"), low_},
                                                            {QStringLiteral("减"), lower_},
                                                            {QStringLiteral("最少场次"), minGames_}};
    for (const auto& [label, e] : labelled) {
        fieldsRow->addWidget(admin::labelled(label, e, card), 1);
        connect(e, &QLineEdit::textChanged, this, [this] { render(); });
    }
    card->contentLayout()->addLayout(fieldsRow);
    auto* buttons = new QHBoxLayout();
    previewButton_ = new KitButton(KitButton::Variant::Outlined, QStringLiteral("统计胜率并预览"),
                                   QStringLiteral("calculate"), card);
    previewButton_->setObjectName(QStringLiteral("previewButton"));
    connect(previewButton_, &QPushButton::clicked, this, [this] { previewPressed(); });
    applyButton_ =
        new KitButton(KitButton::Variant::Raised, QStringLiteral("应用(0人)"), QStringLiteral("check_circle"), card);
    applyButton_->setObjectName(QStringLiteral("applyButton"));
    connect(applyButton_, &QPushButton::clicked, this, [this] { zone::launch(apply()); });
    // The outlined style pads less than the raised one: side by side, both take the row's height.
    for (QPushButton* b : {static_cast<QPushButton*>(previewButton_), static_cast<QPushButton*>(applyButton_)})
        b->setSizePolicy(b->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    buttons->addWidget(previewButton_, 1);
    buttons->addWidget(applyButton_, 1);
    card->contentLayout()->addLayout(buttons);
    col->addWidget(card);

    auto* listHolder = new QWidget(column);
    list_ = new QVBoxLayout(listHolder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(6);
    col->addWidget(listHolder);
    col->addStretch(1);

    QScrollArea* scroll = kitScrollArea(new DesktopBody(column, 860));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AdaptivePageScaffold(QStringLiteral("胜率调分"), scroll, {}, this));
    // The provider is shared through AppScope; passing this as the context ends the connection
    // when the screen is destroyed.
    connect(&AppScope::current().communities(), &CommunityProvider::changed, this, [this] { communityChanged(); });
    render();
}

void BatchWinrateScreen::communityChanged() {
    // A preview belongs to the community it was fetched for: its player ids applied under
    // another community's scope would change that community's scores.
    if (!rowsCommunity_ || selectedCommunityId() == rowsCommunity_) return;
    rows_.clear();
    rowsCommunity_.reset();
    previewShown_ = false;
    render();
}

// Hands over the raw texts. They are read as numbers when the preview is computed, so a half-typed
// value is passed on as it stands.
admin::BatchFields BatchWinrateScreen::fields() const {
    return {high_->text(), raise_->text(), low_->text(), lower_->text(), minGames_->text()};
}

void BatchWinrateScreen::previewPressed() {
    if (loading_) return;
    // Without a community the preview would show one community while the write, which the
    // server applies to the administrator's own, could land on another.
    if (!selectedCommunityId()) {
        toast(this, kNoCommunityText);
        return;
    }
    // The order matters: a QCoro task runs at once up to its first wait, and in that stretch
    // load() sets previewShown_ to false. Setting it to true before the launch would be undone,
    // and the table would stay hidden when the rows arrive.
    zone::launch(load());
    previewShown_ = true;
    render();
}

QCoro::Task<> BatchWinrateScreen::load() {
    QPointer<BatchWinrateScreen> self(this);
    // Remembered before the wait, so that the answer can be matched against whatever is selected
    // when it arrives.
    const auto community = selectedCommunityId();
    if (!community) {
        toast(this, kNoCommunityText);
        co_return;
    }
    loading_ = true;
    previewShown_ = false;
    render();
    WinrateQuery query;
    query.maxMatches = 50;
    query.forceRefresh = true;
    try {
        QList<QJsonObject> rows = co_await AppScope::current().apis().communityWinrate(*community, query);
        if (!self) co_return;
        if (selectedCommunityId() == community) {
            rows_ = std::move(rows);
            rowsCommunity_ = community;
        } else {
            // The selection moved on while this was on its way: these rows are nobody's preview.
            rows_.clear();
            rowsCommunity_.reset();
            previewShown_ = false;
        }
    } catch (...) {
        // A failed fetch leaves rows_ and rowsCommunity_ as they were, so an earlier preview of
        // the same community can still be shown and applied.
        const QString message = shownErrorText(std::current_exception());
        if (!self) co_return;
        toast(this, message);
    }
    // Reached after success, a discarded answer and an error alike; if one of these skipped it,
    // both buttons would stay disabled.
    loading_ = false;
    render();
}

QCoro::Task<> BatchWinrateScreen::apply() {
    QPointer<BatchWinrateScreen> self(this);
    // The rows of a fetch still on its way are the previous ones: applying them now would not be
    // what the preview is about to show.
    if (loading_) co_return;
    if (!selectedCommunityId()) {
        toast(this, kNoCommunityText);
        co_return;
    }
    if (!rowsCommunity_ || selectedCommunityId() != rowsCommunity_) co_return;
    // Kept for the check after the question. Switching to another community and back makes the
    // selection equal again, but communityChanged() has emptied rowsCommunity_ by then, so
    // comparing that as well catches the detour.
    const std::optional<qint64> community = rowsCommunity_;
    // Computed once before the question, so the number of players in the question is the number of
    // rows that are sent.
    const QList<admin::BatchPreviewRow> rows = preview();
    if (rows.isEmpty()) co_return;
    const bool yes = co_await askConfirm(this, QStringLiteral("确认调整 %1 名玩家？").arg(rows.size()),
                                         QStringLiteral("将按预览表批量调整固定分（留痕：后台手动统计胜率调分）。"),
                                         QStringLiteral("应用"));
    if (!yes || !self) co_return;
    // The selection may have changed while the question was open.
    if (loading_ || selectedCommunityId() != community || rowsCommunity_ != community) co_return;
    QJsonArray adjustments;
    // Each entry carries the finished score, not a step to add. The reason is built from the same
    // row: a win rate of 62.4 over 15 games becomes "胜率62%（15场）".
    for (const admin::BatchPreviewRow& r : rows)
        adjustments.append(
            QJsonObject{{QStringLiteral("playerId"), r.pid},
                        {QStringLiteral("newScore"), r.newScore},
                        {QStringLiteral("winrate"), r.winrate},
                        {QStringLiteral("reason"),
                         QStringLiteral("胜率%1%（%2场）").arg(QString::number(r.winrate, 'f', 0)).arg(r.games)}});
    BatchAdjustOptions options;
    options.highThreshold = admin::readReal(high_->text());
    options.lowThreshold = admin::readReal(low_->text());
    options.highAdjustment = admin::readReal(raise_->text());
    options.lowAdjustment = admin::readReal(lower_->text());
    qsizetype adjusted = 0;
    try {
        const QList<QJsonObject> result = co_await AppScope::current().apis().batchAdjustScores(adjustments, options);
        // The toast reports how many entries the reply holds, which need not equal the number of
        // rows sent.
        adjusted = result.size();
    } catch (...) {
        const QString message = shownErrorText(std::current_exception());
        if (self) toast(this, message);
        co_return;
    }
    if (!self) co_return;
    toast(this, QStringLiteral("已调整 %1 名玩家").arg(adjusted));
    // The old rows still carry the scores from before the batch, so they are fetched anew. load()
    // also hides the table, and nothing here shows it again, so a second batch needs another press
    // of the preview button.
    co_await load();
}

void BatchWinrateScreen::render() {
    previewButton_->setText(loading_ ? QStringLiteral("统计中…") : QStringLiteral("统计胜率并预览"));
    previewButton_->setEnabled(!loading_);
    // A hidden preview counts as no rows, which puts 0 on the apply button and disables it even
    // while rows_ still holds data from an earlier fetch.
    const QList<admin::BatchPreviewRow> rows = previewShown_ ? preview() : QList<admin::BatchPreviewRow>{};
    applyButton_->setText(QStringLiteral("应用(%1人)").arg(rows.size()));
    applyButton_->setEnabled(previewShown_ && !rows.isEmpty() && !loading_ && rowsCommunity_ &&
                             selectedCommunityId() == rowsCommunity_);

    // takeAt() hands over the layout item but not its widget, so both have to be disposed of. The
    // widget is hidden first because deleteLater() only takes effect once control is back in the
    // event loop, and until then it would show beneath the new rows.
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    renderRows(rows);
}

void BatchWinrateScreen::renderRows(const QList<admin::BatchPreviewRow>& rows) {
    if (!previewShown_) return;
    QWidget* holder = list_->parentWidget();
    // While a first fetch is running there are no rows yet; testing loading_ keeps the "nobody to
    // adjust" text from appearing before the answer is known.
    if (rows.isEmpty() && !loading_) {
        list_->addWidget(new EmptyState(QStringLiteral("当前阈值/场次下没有需要调整的玩家"),
                                        QStringLiteral("check_circle_outline"), holder));
        return;
    }
    for (const admin::BatchPreviewRow& r : rows) {
        auto* card = new AppCard(nullptr, AppCardOptions{QMargins(14, 8, 14, 8), 12, {}, {}, {}}, holder);
        card->setObjectName(QStringLiteral("previewRow"));
        // The card's own hint leaves out its margins; a squeezed row would cut its text.
        const auto fit = [card] { card->setFixedHeight(std::max(40, QFontMetrics(Kit::font(14, 600)).height() + 20)); };
        // With a font height of 18 the row takes max(40, 38) = 40 pixels; at a larger text scale
        // with a height of 25 it takes 45. Hence it is set now and again at each scale change.
        fit();
        Kit::onTextScaleChange(card, fit);
        auto* line = new QHBoxLayout();
        auto* name = new KitLabel(admin::shown(r.name, 80), 14, 600, std::nullopt, card);
        // The name gives up its own width and takes what is left, so a long one cannot push the
        // figures out of the row.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(name, 1);
        line->addWidget(
            new KitLabel(QStringLiteral("%1场 · 胜率%2%").arg(r.games).arg(QString::number(r.winrate, 'f', 0)), 12.5,
                         400, Kit::themed(&ThemeGradientExt::subText), card));
        line->addSpacing(12);
        line->addWidget(
            new KitLabel(admin::oneDecimal(r.oldScore) + QStringLiteral(" → "), 13, 400, std::nullopt, card));
        auto* next = new KitLabel(admin::oneDecimal(r.newScore), 14, 700,
                                  QColor(r.newScore > r.oldScore ? admin::kGreen : admin::kRed), card);
        next->setObjectName(QStringLiteral("newScore"));
        line->addWidget(next);
        card->contentLayout()->addLayout(line);
        list_->addWidget(card);
    }
}
