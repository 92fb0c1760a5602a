/*
 * Lets the user pick which game account is their own and shows that choice. The selector opens a
 * dialog that loads the communities, then the players of one of them, and filters those locally as
 * the user types. A click on a player writes the id, name and community to the shared settings,
 * waits for the subscriptions to refresh and closes the dialog. The selector holds no copy of the
 * choice: it redraws from the settings and the subscription service when either reports a change.
 * The loads are coroutines that can outlast the dialog, so each checks that it still exists after
 * waiting.
 */
#include "screens/desktop/local_player_selector.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "api/api_exception.h"
#include "api/apis.h"
#include "base/zone.h"
#include "json/reply_text.h"
#include "services/subscription_service.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/plain_text.h"
#include "widgets/wrap_layout.h"

namespace {

// The id that is stored, shown and searched: the profile id if the player has one, else the
// player's own id. All three uses must go through here, or the id on screen would differ from the
// one saved.
qint64 pickId(const Player& p) {
    return p.profileId ? *p.profileId : p.id;
}

// The picking dialog: a community, a filter, and the community's players.
class LocalPlayerDialog : public QDialog {
public:
    // Only builds the widgets and shows the busy state; the caller starts loadCommunities() once
    // the dialog is open.
    LocalPlayerDialog(Apis& apis, AppSettings& settings, std::function<QCoro::Task<>()> onChanged, QWidget* parent)
        : QDialog(parent), apis_(apis), settings_(settings), onChanged_(std::move(onChanged)) {
        setObjectName(QString::fromLatin1(LocalPlayerSelector::kDialogName));
        setWindowTitle(QStringLiteral("选择本人游戏账号"));
        setModal(true);
        // The dialog frees itself when closed, even while a request is still running, which is why
        // the coroutines below hold a QPointer to it.
        setAttribute(Qt::WA_DeleteOnClose);
        auto* box = new QVBoxLayout(this);
        auto* content = new QWidget(this);
        content->setFixedSize(480, 450);
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        communityBox_ = new QComboBox(content);
        communityBox_->setObjectName(QStringLiteral("communityBox"));
        communityBox_->setPlaceholderText(QStringLiteral("选择群体"));
        // activated fires only when the user chooses, not on setCurrentIndex(), so selecting the
        // entry in loadPlayers() does not start a second load.
        connect(communityBox_, &QComboBox::activated, this, [this](int index) {
            const QString slug = communityBox_->itemData(index).toString();
            if (!slug.isEmpty()) zone::launch(loadPlayers(slug));
        });
        query_ = new QLineEdit(content);
        query_->setObjectName(QStringLiteral("playerQuery"));
        query_->setPlaceholderText(QStringLiteral("搜索名字或 profile ID"));
        // Filters the players already loaded; typing sends no request.
        connect(query_, &QLineEdit::textChanged, this, [this](const QString& text) {
            queryText_ = text;
            showPlayers();
        });
        progress_ = new QProgressBar(content);
        // An empty range makes the bar a busy indicator without a percentage.
        progress_->setRange(0, 0);
        progress_->setTextVisible(false);
        progress_->setMaximumHeight(4);
        error_ = new QLabel(content);
        error_->setObjectName(QStringLiteral("loadError"));
        error_->setTextFormat(Qt::PlainText);
        error_->setWordWrap(true);
        list_ = new QListWidget(content);
        list_->setObjectName(QStringLiteral("playerList"));
        // The item carries its index in players_, which differs from its row once a filter hides
        // players. pick() takes the player by value, so a later reload cannot change it while it
        // waits.
        connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            const int index = item->data(Qt::UserRole).toInt();
            if (index >= 0 && index < players_.size()) zone::launch(pick(players_.at(index)));
        });
        col->addWidget(communityBox_);
        col->addWidget(query_);
        col->addWidget(progress_);
        col->addWidget(error_);
        col->addWidget(list_, 1);
        box->addWidget(content);
        auto* cancel = new QPushButton(QStringLiteral("取消"), this);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        box->addLayout(buttons);
        refreshView();
    }

    // Fills the community box and goes straight on to the players of one community. A failure is
    // only kept at first and reported after the check that the dialog is alive, since showing it
    // touches the widgets.
    QCoro::Task<> loadCommunities() {
        QPointer<LocalPlayerDialog> self(this);
        QList<Community> list;
        std::exception_ptr failure;
        try {
            list = co_await apis_.communities();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            plaintext::setWrappedText(error_, shownErrorText(failure, QStringLiteral("请求失败")));
            hasError_ = true;
            loading_ = false;
            refreshView();
            co_return;
        }
        communities_ = list;
        loading_ = false;
        communityBox_->clear();
        for (const Community& c : communities_)
            communityBox_->addItem(c.displayName && !c.displayName->isEmpty() ? *c.displayName : c.name, c.slug);
        // A combo box selects its first entry by itself when filled; this clears that, so the
        // placeholder shows until loadPlayers() selects one.
        communityBox_->setCurrentIndex(-1);
        refreshView();
        if (communities_.isEmpty()) co_return;
        // Starts with the community of the saved choice if it is still listed, else with the
        // first. With a, b and c listed, a saved b opens b, and a saved x opens a.
        QString slug = communities_.first().slug;
        for (const Community& c : communities_)
            if (c.slug == settings_.localPlayerCommunity) slug = c.slug;
        co_await loadPlayers(slug);
    }

private:
    // The slug is taken by value, because the coroutine goes on using it after the caller's copy
    // may be gone.
    QCoro::Task<> loadPlayers(QString slug) {
        QPointer<LocalPlayerDialog> self(this);
        // Each load takes a new number and its reply counts only while that number is the latest.
        // If A is load 1 and the user switches to B, load 2, a late reply or error from A finds 2
        // and leaves B's busy state alone.
        const int mine = ++loadSeq_;
        slug_ = slug;
        communityBox_->setCurrentIndex(communityBox_->findData(slug));
        // Emptied before waiting, together with the change of slug_, so no player of the former
        // community can be picked under the new slug.
        players_.clear();
        loading_ = true;
        hasError_ = false;
        refreshView();
        QList<Player> players;
        std::exception_ptr failure;
        try {
            const PlayersQuery query{slug, true};
            players = co_await apis_.players(query);
        } catch (...) {
            failure = std::current_exception();
        }
        // A reply for a community the user has left behind, or for a closed dialog, is dropped.
        if (!self || loadSeq_ != mine) co_return;
        if (failure) {
            plaintext::setWrappedText(error_, shownErrorText(failure, QStringLiteral("请求失败")));
            hasError_ = true;
        } else {
            players_ = std::move(players);
        }
        loading_ = false;
        refreshView();
    }

    // Saves the choice first, so it stands even if the dialog is closed during the refresh. The
    // dialog accepts only after the refresh has finished.
    QCoro::Task<> pick(Player player) {
        QPointer<LocalPlayerDialog> self(this);
        settings_.setLocalPlayer(pickId(player), player.name, slug_);
        // A copy on the coroutine's own frame: the member would be destroyed with the dialog while
        // the callback may still be running.
        std::function<QCoro::Task<>()> onChanged = onChanged_;
        if (onChanged) co_await onChanged();
        if (self) accept();
    }

    void refreshView() {
        progress_->setVisible(loading_);
        error_->setVisible(hasError_);
        showPlayers();
    }

    // Rebuilds the whole list from players_. A name matches without regard to case and an id by
    // any part of its digits, so 12 finds both the name Ab12 and the id 3120. An empty query shows
    // everyone.
    void showPlayers() {
        list_->clear();
        const QString lowered = queryText_.toLower();
        for (qsizetype i = 0; i < players_.size(); ++i) {
            const Player& p = players_.at(i);
            const QString id = QString::number(pickId(p));
            if (!queryText_.isEmpty() && !p.name.toLower().contains(lowered) && !id.contains(queryText_)) continue;
            // Passing the list as parent also adds the item to it.
            auto* item = new QListWidgetItem(cutReplyText(p.name, 60, 1) + QStringLiteral("\nID ") + id, list_);
            // The position in players_, not in the list: if the filter leaves players 0 and 4, the
            // second row carries 4.
            item->setData(Qt::UserRole, static_cast<int>(i));
        }
    }

    Apis& apis_;
    AppSettings& settings_;
    std::function<QCoro::Task<>()> onChanged_;
    QList<Community> communities_;
    QList<Player> players_;
    QString slug_;
    QString queryText_;
    bool hasError_ = false;
    // True from the start, so the bar is already visible before the first request goes out.
    bool loading_ = true;
    int loadSeq_ = 0;
    QComboBox* communityBox_ = nullptr;
    QLineEdit* query_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QListWidget* list_ = nullptr;
};

// A free function that uses nothing of the selector or the dialog, so it can run on after either
// is gone.
QCoro::Task<> refreshSubscriptions() {
    co_await AppScope::current().subscriptions().refreshNow();
}

}  // namespace

// Builds the fixed parts once; all that depends on the choice is set in rebuild(), which also
// gives the first state at the end.
LocalPlayerSelector::LocalPlayerSelector(QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The selector lies on cards and on the bare gradient alike.
    auto* caption = new KitLabel(QStringLiteral("本人游戏账号"), 12, 700, std::nullopt, this);
    caption->setRole(KitLabel::Role::Title);
    col->addWidget(caption);
    col->addSpacing(4);
    auto* rowHost = new QWidget(this);
    auto* row = new WrapLayout(6, 6, rowHost);
    pick_ = new KitButton(KitButton::Variant::Outlined, QString(), QStringLiteral("person"), rowHost);
    pick_->setObjectName(QStringLiteral("pickLocalPlayer"));
    Kit::setFont(pick_, 11);
    connect(pick_, &QPushButton::clicked, this, &LocalPlayerSelector::openDialog);
    clear_ = new KitButton(KitButton::Variant::Text, QStringLiteral("清除"), QString(), rowHost);
    clear_->setObjectName(QStringLiteral("clearLocalPlayer"));
    connect(clear_, &QPushButton::clicked, this, &LocalPlayerSelector::clearChoice);
    row->addWidget(pick_);
    row->addWidget(clear_);
    col->addWidget(rowHost);
    auto* status = new KitLabel(QString(), 11, 400, std::nullopt, this);
    status->setRole(KitLabel::Role::Muted);
    status->setWordWrap(true);  // the detail column is narrow, more so at a large text scale
    status_ = status;
    status_->setObjectName(QStringLiteral("localPlayerStatus"));
    col->addWidget(status_);

    AppScope& scope = AppScope::current();
    // Two sources are followed because the settings say who the account is and the subscriptions
    // say whether it is busy; either can change alone.
    connect(&scope.settings(), &AppSettings::changed, this, &LocalPlayerSelector::rebuild);
    connect(&scope.subscriptions(), &SubscriptionService::changed, this, &LocalPlayerSelector::rebuild);
    rebuild();
}

void LocalPlayerSelector::rebuild() {
    AppScope& scope = AppScope::current();
    const AppSettings& s = scope.settings();
    // The id alone decides whether an account is chosen; the name is only shown.
    if (!s.localProfileId) {
        pick_->setText(QStringLiteral("从群体选择自己的账号"));
        clear_->hide();
        status_->setText(QStringLiteral("选择后，仅在自己空闲时提醒。"));
    } else {
        pick_->setText(cutReplyText(s.localPlayerName, 60, 1) + QStringLiteral(" · ID ") +
                       QString::number(*s.localProfileId));
        clear_->show();
        status_->setText(scope.subscriptions().localPlayerBusy()
                             ? QStringLiteral("本人在房间或对局中，订阅提醒已暂停。")
                             : QStringLiteral("本人空闲，可接收符合条件的新提醒。"));
    }
    // The button text and the wrapped status vary in length, so the layout has to measure the
    // block again.
    updateGeometry();
}

// The dialog belongs to the window, not to this block, and so survives it. open() returns at once,
// which lets the load start with the dialog already showing.
void LocalPlayerSelector::openDialog() {
    AppScope& scope = AppScope::current();
    auto* dialog = new LocalPlayerDialog(scope.apis(), scope.settings(), refreshSubscriptions, window());
    dialog->open();
    zone::launch(dialog->loadCommunities());
}

// The choice is cleared before the refresh starts, the same order as in pick().
void LocalPlayerSelector::clearChoice() {
    AppScope::current().settings().setLocalPlayer(std::nullopt);
    zone::launch(refreshSubscriptions());
}
