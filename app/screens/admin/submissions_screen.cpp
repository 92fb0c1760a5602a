/*
 * Administrators review reported scores here in two lists, pending and approved, switched by
 * chips. load() fills both lists, and render() rebuilds the chips and cards from them and tab_, so
 * changing tabs needs no request. Only pending cards get buttons, which launch approve() or
 * reject() with a copy of their record. Both stop when the record yields no actionable id, and a
 * rejection first asks for a reason. render() uses chips_ and body_, so the constructor creates
 * both before calling it.
 */
#include "screens/admin/submissions_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "api/apis.h"
#include "base/zone.h"
#include "json/json_readers.h"
#include "screens/admin/admin_kit.h"
#include "screens/admin/admin_rules.h"
#include "state/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {

// Low buttons, so that a two-line reason still fits the card's fixed height. The theme's padding
// and minimum height come back whenever a button is polished, so a fixed height set in code would
// not hold; the button's own style sheet does.
const QString kSubmissionButtonStyle = QStringLiteral(" padding: 2px 14px; min-height: 20px; border-radius: 12px;");

}  // namespace

SubmissionsScreen::SubmissionsScreen(QWidget* parent) : admin::AdminPage(parent) {
    setObjectName(QStringLiteral("submissions"));
    auto* body = new QWidget(this);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(16, 10, 16, 10);
    col->setSpacing(10);
    // The row starts empty; render() fills it and refills it on each later call.
    chips_ = new QHBoxLayout();
    chips_->setSpacing(8);
    col->addLayout(chips_);
    body_ = new admin::StateBody(body);
    col->addWidget(body_, 1);

    QWidget* refresh = admin::refreshButton(this, [this] { reload(); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AdaptivePageScaffold(QStringLiteral("分数上报审批"), body, {refresh}, this));
    render();
}

void SubmissionsScreen::setTab(int tab) {
    // Any value but 1 selects the pending tab, so setTab(7) gives 0 and tab_ always matches one of
    // the two chips.
    tab_ = tab == 1 ? 1 : 0;
    render();
}

QCoro::Task<> SubmissionsScreen::load() {
    QPointer<SubmissionsScreen> self(this);
    beginLoad();
    Apis& apis = AppScope::current().apis();
    // The approved list is asked for only once the pending one has come.
    std::optional<QList<QJsonObject>> pending = co_await fetch(apis.scoreSubmissions(QStringLiteral("pending")));
    // Each wait is followed by its own test, because the page can be destroyed during either
    // request.
    if (!self) co_return;
    // If the pending request brings no value, both lists keep their old contents. If only the
    // approved one fails, the new pending list stands beside the old approved one. endLoad() runs
    // in both cases.
    if (pending) {
        pending_ = std::move(*pending);
        std::optional<QList<QJsonObject>> approved = co_await fetch(apis.scoreSubmissions(QStringLiteral("approved")));
        if (!self) co_return;
        if (approved) approved_ = std::move(*approved);
    }
    endLoad();
}

QString SubmissionsScreen::changeLine(const QJsonObject& r) {
    const double delta = J::d(r, QStringLiteral("delta")).value_or(0);
    // The plus sign is added for zero and above, as a negative number brings its own minus: 0.5
    // reads "+0.5". The delta comes from its own field and is not worked out from the two ratings.
    // All five values go into one arg() call, so a "%2" inside a community name is not taken for a
    // placeholder.
    return QStringLiteral("%1 · %2 → %3（%4%5）")
        .arg(admin::shown(J::s(r, QStringLiteral("community_name")).value_or(QString()), 40),
             admin::oneDecimal(J::d(r, QStringLiteral("rating_before")).value_or(0)),
             admin::oneDecimal(J::d(r, QStringLiteral("rating_after")).value_or(0)),
             delta >= 0 ? QStringLiteral("+") : QString(), admin::oneDecimal(delta));
}

void SubmissionsScreen::render() {
    // takeAt() hands over the layout item but does not delete its widget. The chips go through
    // deleteLater() because render() may be running inside the click of one of them, by way of
    // setTab(). The trailing stretch has no widget, hence the test.
    while (QLayoutItem* item = chips_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // The labels carry the list sizes, so the chips are rebuilt on every render, even while the
    // load state fills the body below.
    const QStringList labels = {QStringLiteral("待审 %1").arg(pending_.size()),
                                QStringLiteral("已通过 %1").arg(approved_.size())};
    for (int i = 0; i < 2; ++i) {
        auto* chip = new admin::Chip(labels[i], tab_ == i, this);
        connect(chip, &QAbstractButton::clicked, this, [this, i] { setTab(i); });
        chips_->addWidget(chip);
        // A child added to a parent already on screen starts hidden, as happens on later renders;
        // show() makes it appear at once.
        chip->show();
    }
    chips_->addStretch(1);

    if (showLoadState(body_)) return;
    // tile() reads tab_ as well, so the list chosen here and the buttons on its cards follow the
    // same value.
    const QList<QJsonObject>& list = tab_ == 0 ? pending_ : approved_;
    if (list.isEmpty()) {
        body_->showEmpty(tab_ == 0 ? QStringLiteral("没有待审的上报") : QStringLiteral("暂无已通过记录"),
                         QStringLiteral("checklist"));
        return;
    }
    auto* grid = new admin::CardGrid(460, 118, 7, 8);
    grid->setObjectName(QStringLiteral("submissionGrid"));
    QList<QWidget*> cards;
    for (const QJsonObject& r : list) cards.append(tile(r));
    body_->showCards(grid, cards);
}

QWidget* SubmissionsScreen::tile(const QJsonObject& r) {
    auto* card = new AppCard(nullptr, AppCardOptions{QMargins(12, 6, 12, 6), 12, {}, {}, {}});
    card->setObjectName(QStringLiteral("submissionTile"));
    QVBoxLayout* col = card->contentLayout();
    col->setSpacing(2);
    auto* first = new QHBoxLayout();
    auto* name = new KitLabel(admin::shown(J::s(r, QStringLiteral("name")).value_or(QStringLiteral("?")), 80), 14, 700,
                              std::nullopt, card);
    name->setObjectName(QStringLiteral("tileName"));
    // A long name takes the width left beside the profile number instead of widening the card.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(name, 1);
    first->addWidget(new KitLabel(QStringLiteral("#%1").arg(J::i(r, QStringLiteral("profile_id")).value_or(0)), 12, 400,
                                  Kit::themed(&ThemeGradientExt::subText), card));
    col->addLayout(first);
    auto* change = new KitLabel(changeLine(r), 12.5, 400, Kit::themed(&ThemeGradientExt::subText), card);
    change->setObjectName(QStringLiteral("tileChange"));
    col->addWidget(change);
    const QString reason = J::s(r, QStringLiteral("reason")).value_or(QString());
    // Without a reason no label is added, so the card has no bare "理由：" line.
    if (!reason.isEmpty()) {
        auto* why = new KitLabel(QStringLiteral("理由：") + admin::shown(reason, 160), 12, 400,
                                 Kit::themed(&ThemeGradientExt::subText), card);
        why->setObjectName(QStringLiteral("tileReason"));
        // Whole, on as many lines as it takes: lines cut off at a fixed height were lost unseen.
        why->setWordWrap(true);
        col->addWidget(why);
    }
    // The spare height gathers here, which keeps the buttons at the bottom with or without a
    // reason.
    col->addStretch(1);
    if (tab_ == 0) {
        auto* buttons = new QHBoxLayout();
        // A soft green on the card; its label and tick held to the tint, which a dark card darkens.
        auto* ok = new KitButton(KitButton::Variant::Raised, QStringLiteral("通过"), QString(), card);
        ok->setObjectName(QStringLiteral("approve"));
        ok->setIconSize(QSize(18, 18));
        Kit::followTheme(ok, [ok] {
            const QColor tint = Kit::withOpacity(QColor(34, 160, 90), 40 / 255.0);
            // The tint is translucent, so the ink is chosen against the tint laid over the
            // surface, which is the colour seen behind the label.
            const QColor ink = legibleOn(QColor(0x1b, 0x7f, 0x47), Kit::over(tint, Kit::surface()), 4.5);
            // The style sheet colours the label but not the pixmap, so the tick is redrawn in the
            // same ink whenever this runs.
            ok->setIcon(QIcon(Kit::iconPixmap(QStringLiteral("check"), 18, ink, ok->devicePixelRatioF())));
            const QString sheet =
                QStringLiteral("background: %1; color: %2;").arg(tint.name(QColor::HexArgb), ink.name()) +
                kSubmissionButtonStyle;
            // Setting a style sheet polishes the button again, so an unchanged one is not set.
            if (ok->styleSheet() != sheet) ok->setStyleSheet(sheet);
        });
        // The record is copied into the lambda, since the list it comes from can be replaced
        // before the click.
        connect(ok, &QPushButton::clicked, this, [this, r] { zone::launch(approve(r)); });
        auto* no = new KitButton(KitButton::Variant::Outlined, QStringLiteral("驳回"), QStringLiteral("close"), card);
        no->setObjectName(QStringLiteral("reject"));
        connect(no, &QPushButton::clicked, this, [this, r] { zone::launch(reject(r)); });
        // This sheet sets only padding, height and corners, leaving the button's colours alone.
        no->setStyleSheet(kSubmissionButtonStyle);
        // The same test guards approve() and reject(), so a record they would ignore shows
        // disabled buttons.
        const bool actionable = admin::actionableId(r).has_value();
        ok->setEnabled(actionable);
        no->setEnabled(actionable);
        buttons->addStretch(1);
        buttons->addWidget(ok);
        buttons->addWidget(no);
        col->addLayout(buttons);
    }
    return card;
}

// Approval is sent without a dialog. Nothing of the page is used after the wait, so no QPointer is
// needed here.
QCoro::Task<> SubmissionsScreen::approve(QJsonObject record) {
    const std::optional<qint64> id = admin::actionableId(record);
    if (!id) co_return;
    co_await write(AppScope::current().apis().approveSubmission(*id), QStringLiteral("已通过"), true);
}

// The id is read before the dialog opens and kept in the coroutine, so a reload in the meantime
// does not change which submission is rejected.
QCoro::Task<> SubmissionsScreen::reject(QJsonObject record) {
    const std::optional<qint64> id = admin::actionableId(record);
    if (!id) co_return;
    QPointer<SubmissionsScreen> self(this);
    const std::optional<QString> reason =
        co_await admin::askText(this, QStringLiteral("驳回上报"), QStringLiteral("驳回原因"),
                                QStringLiteral("分数与实际不符"), QStringLiteral("驳回"));
    // Only a missing value stops the rejection. Any returned text goes on, trimmed at both ends: "
    // too high " is sent as "too high".
    if (!reason) co_return;
    // Sent even when the page closed while the dialog was up: the administrator confirmed it.
    QCoro::Task<> call = AppScope::current().apis().rejectSubmission(*id, reason->trimmed());
    // The request is created once above and moved into whichever branch awaits it. write() needs a
    // living page, so after the page is gone the call is awaited through admin::attempt() with a
    // null context.
    if (self)
        co_await write(std::move(call), QStringLiteral("已驳回"), true);
    else
        co_await admin::attempt(nullptr, std::move(call));
}
