#include "screens/voice/voice_room_dialogs.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/kit_fit.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/page_kit.h"

namespace voiceroom {

QLabel* textLabel(const QString& text, double px, int weight, std::optional<KitColor> color) {
    return new KitLabel(text, px, weight, color ? std::move(*color) : Kit::themed(&ThemeGradientExt::text));
}

QLabel* iconLabel(const char* name, double px, KitColor color, int pad) {
    auto* l = new QLabel;
    l->setFixedSize(static_cast<int>(px) + pad, static_cast<int>(px) + pad);
    Kit::followTheme(l, [l, icon = QLatin1String(name), px, color] {
        l->setPixmap(Kit::iconPixmap(icon, px, color.get(), l->devicePixelRatioF()));
    });
    return l;
}

}  // namespace voiceroom

namespace {

// Dialog texts wrap inside their card.
QLabel* dialogLabel(const QString& text, double px, int weight, std::optional<KitColor> color = std::nullopt) {
    QLabel* l = voiceroom::textLabel(text, px, weight, color);
    l->setWordWrap(true);
    return l;
}

QLabel* dialogIcon(const char* name, double px, KitColor color) {
    return voiceroom::iconLabel(name, px, color, 4);
}

// The quiet fill of a dialog's dismissing button.
QColor dismissFill() {
    return Kit::withOpacity(Kit::colors().subText, 0.14);
}

// A filled button of the dialog; its label in `ink`, or else the colour that reads on the fill.
QPushButton* dialogButton(const QString& text, KitColor fill, std::optional<KitColor> ink = std::nullopt) {
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    Kit::setFont(b, 14, 600);
    kitfit::lineHeight(b, 36, 14);
    Kit::setThemedStyleSheet(b, [fill, ink] {
        const QColor fg = ink ? ink->get() : readableOn(fill.get());
        // The fill deepens until its label reads at 4.5:1: white on the usual red is 4.2:1.
        const QColor f = ink ? fill.get() : legibleOnAll(fill.get(), {fg}, 4.5);
        return QStringLiteral(
                   "QPushButton { background: %1; color: %2; border: none; border-radius: 10px; "
                   "padding: 6px 18px; }")
            .arg(f.name(QColor::HexArgb), fg.name());
    });
    return b;
}

}  // namespace

VoiceOverlay::VoiceOverlay(QWidget* page, bool dismissible) : QWidget(page), dismissible_(dismissible) {
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(page->rect());
    page->installEventFilter(this);
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("voiceDialogCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    // The theme's surface, as every dialog of the program: a white card in a dark theme would be
    // the one light thing on the screen.
    Kit::markSurface(card_);
    Kit::setThemedStyleSheet(card_, [] {
        return QStringLiteral("#voiceDialogCard { background: %1; border-radius: 18px; }")
            .arg(Kit::surface().name(QColor::HexArgb));
    });
    card_->setMaximumWidth(440);
    card_->setMinimumWidth(320);
    content_ = new QVBoxLayout(card_);
    content_->setContentsMargins(22, 20, 22, 18);
    content_->setSpacing(12);
    // At its own height: stretched to the page, the card would spread its rows apart.
    outer->addWidget(card_, 0, Qt::AlignVCenter);
    setFocusPolicy(Qt::StrongFocus);
    // Esc belongs to the dialog while it shows: it closes it when it may, never the page beneath.
    Navigator::markInPageDialog(this);
    show();
    raise();
}

bool VoiceOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void VoiceOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}

void VoiceOverlay::mousePressEvent(QMouseEvent* event) {
    tapAt(event->position().toPoint());
}

void VoiceOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && dismissible_) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VoiceOverlay::tapAt(const QPoint& pos) {
    if (dismissible_ && !card_->geometry().contains(pos)) dismiss();
}

void VoiceOverlay::dismiss() {
    if (closing_) return;
    closing_ = true;
    hide();
    emit closed();
    deleteLater();
}

QPushButton* VoiceOverlay::addButtons(const QString& confirm, bool danger, std::function<void()> onConfirm) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = dialogButton(QStringLiteral("取消"), dismissFill, Kit::themed(&ThemeGradientExt::text));
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &VoiceOverlay::dismiss);
    auto* ok =
        dialogButton(confirm, danger ? KitColor(Kit::danger()) : KitColor(Kit::themed(&ThemeGradientExt::primary)));
    ok->setObjectName(QStringLiteral("confirm"));
    connect(ok, &QPushButton::clicked, this, std::move(onConfirm));
    row->addWidget(cancel);
    row->addWidget(ok);
    content_->addLayout(row);
    return ok;
}

// ---------------------------------------------------------------- nickname

NickModal::NickModal(QWidget* page, bool dismissible, QStringList names, const QString& initialText,
                     const QString& title, const QString& confirmText, std::function<void(const QString&)> onConfirm)
    : VoiceOverlay(page, dismissible), names_(std::move(names)), title_(title), onConfirm_(std::move(onConfirm)) {
    auto* head = new QHBoxLayout;
    head->addWidget(dialogIcon("person", 22, Kit::themed(&ThemeGradientExt::primary)));
    head->addWidget(dialogLabel(title, 18, 700), 1);
    content()->addLayout(head);

    field_ = new QLineEdit(initialText);
    field_->setPlaceholderText(QStringLiteral("从列表选择，或直接输入"));
    Kit::setFont(field_, 15);
    field_->setMaxLength(32);
    addFieldIcon(field_, QStringLiteral("search"));
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        filter_ = text;
        refresh();
    });
    connect(field_, &QLineEdit::returnPressed, this, &NickModal::confirm);
    content()->addWidget(field_);

    list_ = new QListWidget;
    list_->setMaximumHeight(200);
    Kit::setFont(list_, 14);
    // The names in the theme's text colour: under a style sheet of its own the list keeps the
    // palette it was polished with when the theme changes.
    Kit::setThemedStyleSheet(list_, [] {
        return QStringLiteral(
                   "QListWidget { border: 1px solid %1; border-radius: 10px; color: %2; } "
                   "QListWidget::item { padding: 5px; }")
            .arg(Kit::withOpacity(Kit::colors().subText, 0.30).name(QColor::HexArgb), Kit::colors().text.name());
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(item->text()); });
    content()->addWidget(list_);
    empty_ = dialogLabel(QStringLiteral("无匹配玩家，可直接输入自定义昵称"), 13, 400,
                         Kit::themed(&ThemeGradientExt::subText));
    content()->addWidget(empty_);

    // An amber tint of the card, so that it stays a note in a dark theme too; its text is held
    // to the tint.
    auto* hint =
        new TintBox([] { return Kit::over(Kit::withOpacity(QColor(0xFF, 0xB3, 0x00), 0.14), Kit::surface()); }, {}, 10);
    hint->setObjectName(QStringLiteral("nickHint"));
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(10, 8, 10, 8);
    hintRow->addWidget(dialogIcon("card_giftcard", 18, QColor(0xFF, 0x8F, 0x00)), 0, Qt::AlignTop);
    hintRow->addWidget(
        dialogLabel(QStringLiteral("建议选择自己的游戏名；使用其他昵称可能无法关联对局记录，并可能错失后续奖励。"),
                    12.5, 400, QColor(0x8D, 0x6E, 0x00)),
        1);
    content()->addWidget(hint);
    addButtons(confirmText, false, [this] { confirm(); });
    refresh();
    field_->setFocus();
}

void NickModal::refresh() {
    shown_ = voiceroom::nickSuggestions(names_, filter_);
    list_->clear();
    for (const QString& n : shown_) {
        auto* item = new QListWidgetItem(QStringLiteral("●  ") + n);
        item->setData(Qt::UserRole, n);
        list_->addItem(item);
    }
    // QListWidget items are plain text; the click handler reads the name, not the mark.
    disconnect(list_, &QListWidget::itemClicked, nullptr, nullptr);
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { pick(item->data(Qt::UserRole).toString()); });
    list_->setVisible(!shown_.isEmpty());
    empty_->setVisible(shown_.isEmpty());
}

void NickModal::pick(const QString& name) {
    field_->setText(name);
    filter_.clear();
    refresh();
}

void NickModal::confirm() {
    const QString text = field_->text().trimmed();
    if (text.isEmpty()) return;
    auto onConfirm = onConfirm_;
    dismiss();
    if (onConfirm) onConfirm(text);
}

// ---------------------------------------------------------------- ban

BanModal::BanModal(QWidget* page, const QString& nickname, qint64 selectedMs,
                   const QList<voiceroom::BanOption>& options, std::function<void(qint64)> onSelect,
                   std::function<void()> onConfirm)
    : VoiceOverlay(page, true), selected_(selectedMs), options_(options), onSelect_(std::move(onSelect)) {
    auto* head = new QHBoxLayout;
    head->addWidget(dialogIcon("block", 22, Kit::danger()));
    head->addWidget(dialogLabel(QStringLiteral("封禁玩家"), 18, 700), 1);
    content()->addLayout(head);
    content()->addWidget(dialogLabel(QStringLiteral("将对 ") + nickname + QStringLiteral(" 进行封禁"), 14, 400,
                                     Kit::themed(&ThemeGradientExt::subText)));
    content()->addWidget(dialogLabel(QStringLiteral("封禁时长"), 14, 700));
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    for (int i = 0; i < options_.size(); ++i) {
        auto* chip = new QPushButton(options_.at(i).label);
        chip->setCursor(Qt::PointingHandCursor);
        Kit::setFont(chip, 13, 600);
        const qint64 ms = options_.at(i).ms;
        connect(chip, &QPushButton::clicked, this, [this, ms] { select(ms); });
        grid->addWidget(chip, i / 4, i % 4);
        chips_.append(chip);
    }
    content()->addLayout(grid);
    confirm_ = addButtons(QStringLiteral("确认封禁"), true, std::move(onConfirm));
    restyle();
}

void BanModal::select(qint64 ms) {
    selected_ = ms;
    if (onSelect_) onSelect_(ms);
    restyle();
}

void BanModal::restyle() {
    for (int i = 0; i < chips_.size(); ++i) {
        const bool on = options_.at(i).ms == selected_;
        Kit::setFont(chips_.at(i), 13, on ? 700 : 500);
        Kit::setThemedStyleSheet(chips_.at(i), [on] {
            const QColor primary = Kit::colors().primary;
            const QColor ink = legibleOn(primary, Kit::surface());
            return on ? QStringLiteral(
                            "QPushButton { background: %1; color: %2; border: 1px solid %1; "
                            "border-radius: 14px; padding: 5px 10px; }")
                            .arg(primary.name(), readableOn(primary).name())
                      : QStringLiteral(
                            "QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                            "border-radius: 14px; padding: 5px 10px; }")
                            .arg(ink.name(), Kit::withOpacity(primary, 0.45).name(QColor::HexArgb));
        });
        chips_.at(i)->setProperty("selected", on);
    }
}

// ---------------------------------------------------------------- confirmation

ConfirmOverlay::ConfirmOverlay(QWidget* page, const QString& title, const QString& text, const QString& yes,
                               std::function<void(std::optional<bool>)> onAnswer)
    : VoiceOverlay(page, true), onAnswer_(std::move(onAnswer)) {
    content()->addWidget(dialogLabel(title, 18, 700));
    content()->addWidget(dialogLabel(text, 14, 400, Kit::themed(&ThemeGradientExt::subText)));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* no = dialogButton(QStringLiteral("取消"), dismissFill, Kit::themed(&ThemeGradientExt::text));
    no->setObjectName(QStringLiteral("cancel"));
    auto* ok = dialogButton(yes, Kit::danger());
    ok->setObjectName(QStringLiteral("confirm"));
    connect(no, &QPushButton::clicked, this, [this] { answer(false); });
    connect(ok, &QPushButton::clicked, this, [this] { answer(true); });
    row->addWidget(no);
    row->addWidget(ok);
    content()->addLayout(row);
    connect(this, &VoiceOverlay::closed, this, [this] { answer(std::nullopt); });
}

void ConfirmOverlay::answer(std::optional<bool> yes) {
    if (answered_) return;
    answered_ = true;
    auto cb = onAnswer_;
    dismiss();
    if (cb) cb(yes);
}
