#include "screens/admin/announcement_screen.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "api/apis.h"
#include "base/zone.h"
#include "screens/admin/admin_kit.h"
#include "state/app_scope.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

AnnouncementScreen::AnnouncementScreen(QWidget* parent) : admin::AdminPage(parent) {
    setObjectName(QStringLiteral("announcement"));
    auto* body = new QWidget(this);
    auto* bodyCol = new QVBoxLayout(body);
    bodyCol->setContentsMargins(0, 0, 0, 0);
    state_ = new admin::StateBody(body);
    bodyCol->addWidget(state_, 1);

    form_ = new QWidget();
    auto* col = new QVBoxLayout(form_);
    col->setContentsMargins(16, 12, 16, 30);
    col->setSpacing(10);
    col->addWidget(new KitLabel(QStringLiteral("当前群体公告（支持换行；网页端各页同步展示）"), 12.5, 400,
                                Kit::themed(&ThemeGradientExt::subText), form_));
    auto* card = new AppCard(nullptr, AppCardOptions{QMargins(12, 10, 12, 10), 14, {}, {}, {}}, form_);
    editor_ = new QPlainTextEdit(card);
    editor_->setObjectName(QStringLiteral("editor"));
    editor_->setPlaceholderText(QStringLiteral("输入公告内容…"));
    editor_->setFrameShape(QFrame::NoFrame);
    Kit::setFont(editor_, 14);
    fitTextLines(editor_, 8, 12);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        if (filling_) return;
        dirty_ = true;
        render();
    });
    card->contentLayout()->addWidget(editor_);
    col->addWidget(card);
    save_ = new KitButton(KitButton::Variant::Raised, QStringLiteral("已保存"), QStringLiteral("save"), form_);
    save_->setObjectName(QStringLiteral("saveButton"));
    connect(save_, &QPushButton::clicked, this, [this] { zone::launch(save()); });
    col->addWidget(save_);
    col->addStretch(1);
    QScrollArea* scroll = kitScrollArea(form_, body);
    bodyCol->addWidget(scroll, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AdaptivePageScaffold(QStringLiteral("群体公告"), body, {}, this));
    render();
}

void AnnouncementScreen::render() {
    // During a save the text stays in view; only an empty one gives way to the spinner.
    QWidget* scroll = form_->parentWidget() ? form_->parentWidget()->parentWidget() : nullptr;
    showFormOrState(state_, scroll, loading_ && editor_->toPlainText().isEmpty());
    save_->setText(dirty_ ? QStringLiteral("保存公告") : QStringLiteral("已保存"));
    save_->setEnabled(dirty_ && !loading_);
}

QCoro::Task<> AnnouncementScreen::load() {
    QPointer<AnnouncementScreen> self(this);
    beginLoad();
    const std::optional<QString> text = co_await fetch(AppScope::current().apis().adminAnnouncement());
    if (!self) co_return;
    if (text) {
        filling_ = true;
        editor_->setPlainText(*text);
        filling_ = false;
        dirty_ = false;
    }
    endLoad();
}

QCoro::Task<> AnnouncementScreen::save() {
    QPointer<AnnouncementScreen> self(this);
    loading_ = true;
    render();
    // The catalogue fails on a refusal of any kind (status, error envelope), so only a save the
    // server took clears the mark.
    const bool saved = co_await write(AppScope::current().apis().setAdminAnnouncement(editor_->toPlainText()),
                                      QStringLiteral("公告已更新"), false);
    if (!self) co_return;
    if (saved) dirty_ = false;
    endLoad();
}
