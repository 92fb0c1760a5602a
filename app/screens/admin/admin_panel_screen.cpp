/*
 * Builds the administration hub: a header card that tells who is logged in and, below it, one card
 * for each entry. renderHeader() draws the header from the login state and the chosen community,
 * once in the constructor and again whenever either provider reports a change. The first show also
 * starts a login restore. A tapped card goes through enter(), which waits for ensureLogin() and
 * then pushes a page made at that moment. The coroutines can outlast the click that launched them,
 * so each holds a QPointer to the hub and checks it after waiting, before it touches the page.
 */
#include "screens/admin/admin_panel_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "base/zone.h"
#include "screens/admin/admin_settings_screen.h"
#include "screens/admin/admin_tools_screen.h"
#include "screens/admin/announcement_screen.h"
#include "screens/admin/batch_winrate_screen.h"
#include "screens/admin/player_admin_screen.h"
#include "screens/admin/score_history_screen.h"
#include "screens/admin/submissions_screen.h"
#include "screens/login/login_screen.h"
#include "state/app_scope.h"
#include "state/auth_provider.h"
#include "state/community_provider.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {

// An icon on a lightly tinted rounded square.
class PanelIconTile : public QWidget {
public:
    PanelIconTile(const QString& icon, KitColor color, int size, QWidget* parent)
        : QWidget(parent), icon_(icon), color_(std::move(color)) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Asked for at each paint rather than fixed in the constructor, so a colour taken from the
        // theme is the one that holds at that moment.
        const QColor color = color_.get();
        p.setBrush(Kit::withOpacity(color, 0.15));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        // The icon gets 55% of the tile's width: 22 px in a 40 px card tile, 25.3 px in the 46 px
        // header tile. The Latin-1 bytes live only until this statement ends.
        Kit::drawIcon(p, QRectF(rect()), icon_.toLatin1().constData(), width() * 0.55, color);
    }

private:
    QString icon_;
    KitColor color_;
};

// Only a recipe: the page is built when the factory is called, so listing the entries creates no
// pages. It is built without a parent, and the caller must see that it gets an owner. Page needs a
// constructor that can be called with no arguments.
template <typename Page>
AdminPanelScreen::PageFactory panelPage() {
    return [] { return new Page; };
}

}  // namespace

// ---------------------------------------------------------------- the hub

QList<AdminPanelScreen::Entry> AdminPanelScreen::entries() {
    // The order here is the order of the cards on the hub. The values fill Entry by position, and
    // each accent is 0xAARRGGBB with a leading FF for full opacity.
    return {
        {QStringLiteral("玩家管理"), QStringLiteral("搜索/新增/改分/动态分/标记/小号绑定/删除"),
         QStringLiteral("manage_accounts"), 0xFF3B82F6, panelPage<PlayerAdminScreen>()},
        {QStringLiteral("分数上报审批"), QStringLiteral("玩家自助上报的分数/新玩家待审"), QStringLiteral("fact_check"),
         0xFF22A05A, panelPage<SubmissionsScreen>()},
        {QStringLiteral("群体公告"), QStringLiteral("编辑本群体公告（群管）"), QStringLiteral("campaign"), 0xFFF59E0B,
         panelPage<AnnouncementScreen>()},
        {QStringLiteral("胜率调分"), QStringLiteral("按近期胜率批量加减固定分（预览+应用）"),
         QStringLiteral("trending_up"), 0xFFA855F7, panelPage<BatchWinrateScreen>()},
        {QStringLiteral("分数调整历史"), QStringLiteral("谁改的分、什么时候、为什么"), QStringLiteral("history"),
         0xFF0EA5E9, panelPage<ScoreHistoryScreen>()},
        {QStringLiteral("举报处理"), QStringLiteral("按举报均分一键调分"), QStringLiteral("gavel"), 0xFFEF4444,
         panelPage<ReportsScreen>()},
        {QStringLiteral("群体设置"), QStringLiteral("自动胜率调分/活跃度统计/分组依据"), QStringLiteral("tune"),
         0xFF14B8A6, panelPage<AdminSettingsScreen>()},
        {QStringLiteral("数据工具"), QStringLiteral("自动调分进度/语音统计"), QStringLiteral("construction"),
         0xFF64748B, panelPage<AdminToolsScreen>()},
    };
}

AdminPanelScreen::AdminPanelScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("adminPanel"));
    auto* column = new QWidget();
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(16, 14, 16, 28);
    col->setSpacing(8);

    auto* headerCard = new AppCard(nullptr, AppCardOptions{QMargins(16, 14, 16, 14), 16, {}, {}, {}}, column);
    headerCard->setObjectName(QStringLiteral("headerCard"));
    auto* headerRow = new QHBoxLayout();
    headerRow->setSpacing(12);
    header_ = new QVBoxLayout();
    header_->setContentsMargins(0, 0, 0, 0);
    mark_ = new QWidget(headerCard);
    // Fixed to the size of the tile, so the header keeps its shape while renderHeader() swaps one
    // tile for another.
    mark_->setFixedSize(46, 46);
    // A layout constructed on a widget installs itself there, so renderHeader() can reach this one
    // through mark_->layout(), and the one below through action_->layout().
    new QVBoxLayout(mark_);
    mark_->layout()->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(mark_);
    title_ = new KitLabel(QString(), 16, 700, std::nullopt, headerCard);
    title_->setObjectName(QStringLiteral("headerTitle"));
    line_ = new KitLabel(QString(), 12.5, 400, Kit::themed(&ThemeGradientExt::subText), headerCard);
    line_->setObjectName(QStringLiteral("headerLine"));
    line_->setWordWrap(true);
    header_->addWidget(title_);
    header_->addWidget(line_);
    // The stretch of 1 gives the texts the spare width and so holds the action at the far edge.
    headerRow->addLayout(header_, 1);
    action_ = new QWidget(headerCard);
    new QHBoxLayout(action_);
    action_->layout()->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(action_);
    headerCard->contentLayout()->addLayout(headerRow);
    col->addWidget(headerCard);

    col->addSpacing(6);
    col->addWidget(new DesktopSectionTitle(QStringLiteral("功能"), column));
    // The cards come without a parent; adding them to this layout makes them children of column.
    for (const Entry& e : entries()) col->addWidget(entry(e));
    auto* footer = new KitLabel(QStringLiteral("所有操作与网页后台同源（服务端鉴权 + 操作留痕），手机/电脑随时改分。"),
                                11.5, 400, Kit::themed(&ThemeGradientExt::subText), column);
    footer->setWordWrap(true);
    col->addSpacing(6);
    col->addWidget(footer);
    // Takes up the spare height, so in a tall window the cards stay at the top instead of
    // spreading apart.
    col->addStretch(1);

    // Transparent, so the page shows the frame's surface and not the palette's window colour.
    QScrollArea* scroll = kitScrollArea(new DesktopBody(column, 760));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AdaptivePageScaffold(QStringLiteral("管理后台"), scroll, {}, this));

    // With this as the context object, both connections end when the hub is destroyed, so neither
    // lambda can run on a dead page.
    connect(&AppScope::current().auth(), &AuthProvider::changed, this, [this] { renderHeader(); });
    connect(&AppScope::current().communities(), &CommunityProvider::changed, this, [this] { renderHeader(); });
    // The signals tell of changes only, so the first header is drawn by hand. title_, line_, mark_
    // and action_ must exist by now.
    renderHeader();
}

void AdminPanelScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the page is shown again; the flag lets only the first one
    // start a restore.
    if (started_) return;
    started_ = true;
    // After the first frame: the restore notifies before and after, and the header follows.
    QPointer<AdminPanelScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) zone::launch(AppScope::current().auth().restore());
    });
}

QString AdminPanelScreen::headerTitle() const {
    return title_->text();
}

QString AdminPanelScreen::headerLine() const {
    return line_->text();
}

void AdminPanelScreen::renderHeader() {
    const AuthState& s = AppScope::current().auth().state();
    QString title;
    if (!s.loggedIn) {
        title = QStringLiteral("未登录");
    } else if (s.isSuperAdmin()) {
        title = QStringLiteral("超级管理员");
    } else {
        // The name in the login state wins; the selected community stands in only when that name
        // is missing or empty.
        QString community = s.communityName.value_or(QString());
        if (community.isEmpty()) {
            const auto& selected = AppScope::current().communities().selected();
            if (selected) community = selected->shownName();
        }
        title = QStringLiteral("群管 · ") + admin::shown(community, 60);
    }
    title_->setText(title);
    line_->setText(s.loggedIn ? QStringLiteral("欢迎，") + admin::shown(s.username.value_or(QString()), 60)
                              : QStringLiteral("管理功能需要登录管理账号（与网页后台同一套账号）"));

    QLayout* markBox = mark_->layout();
    // takeAt() hands over the layout item but does not delete the widget in it, so both are
    // disposed of here; otherwise a tile would be left behind by each redraw.
    while (QLayoutItem* item = markBox->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    QWidget* tile = s.loggedIn ? new PanelIconTile(QStringLiteral("verified_user"), QColor(admin::kGreen), 46, mark_)
                               : new PanelIconTile(QStringLiteral("admin_panel_settings"),
                                                   Kit::themed(&ThemeGradientExt::primary), 46, mark_);
    markBox->addWidget(tile);
    // Made while the header may already be on screen: a child added then stays hidden unless told.
    tile->show();
    QLayout* actionBox = action_->layout();
    while (QLayoutItem* item = actionBox->takeAt(0)) {
        if (item->widget()) {
            // Hidden at once because deleteLater() keeps the widget alive until control is back in
            // the event loop, and it would show beside its successor. An immediate delete could
            // destroy the logout button while its own click is still being handled.
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    if (s.loggedIn) {
        auto* out = new KitButton(KitButton::Variant::Text, QStringLiteral("退出"), QStringLiteral("logout"), action_);
        out->setObjectName(QStringLiteral("logoutButton"));
        connect(out, &QPushButton::clicked, this, [this] { zone::launch(logout()); });
        actionBox->addWidget(out);
        out->show();
    } else {
        auto* in = new GradientButton(QStringLiteral("登录"), QStringLiteral("login"), {}, false, action_);
        in->setObjectName(QStringLiteral("loginButton"));
        in->setOnTap([this] { zone::launch(ensureLogin()); });
        actionBox->addWidget(in);
        in->show();
    }
}

QWidget* AdminPanelScreen::entry(const Entry& e) {
    auto* card = new AppCard(nullptr, AppCardOptions{QMargins(14, 12, 14, 12), 14, {}, {}, {}});
    card->setObjectName(QStringLiteral("entry"));
    // The entry cards share one object name; this property tells them apart.
    card->setProperty("title", e.title);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->addWidget(new PanelIconTile(e.icon, QColor::fromRgba(e.accent), 40, card));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(new KitLabel(e.title, 15, 700, std::nullopt, card));
    texts->addWidget(new KitLabel(e.subtitle, 12, 400, Kit::themed(&ThemeGradientExt::subText), card));
    row->addLayout(texts, 1);
    row->addWidget(KitLabel::icon(QStringLiteral("chevron_right"), 20, Kit::themed(&ThemeGradientExt::subText), card));
    card->contentLayout()->addLayout(row);
    // Copied out because e refers into the temporary list the constructor loops over; a captured
    // reference would dangle by the time of the first tap.
    PageFactory page = e.page;
    card->setOnTap([this, page] { zone::launch(enter(page)); });
    return card;
}

QCoro::Task<bool> AdminPanelScreen::ensureLogin() {
    QPointer<AdminPanelScreen> self(this);
    if (AppScope::current().auth().state().loggedIn) co_return true;
    co_await showLoginDialog(this);
    // The login state decides, not how the dialog ended: the restore may have logged in meanwhile.
    const bool in = AppScope::current().auth().state().loggedIn;
    // A hub destroyed while the dialog was open answers false even after a successful login, so a
    // waiting enter() stops there.
    if (!self) co_return false;
    co_return in;
}

// The factory is taken by value, so the coroutine frame keeps its own copy for as long as the
// login dialog is open.
QCoro::Task<> AdminPanelScreen::enter(PageFactory page) {
    QPointer<AdminPanelScreen> self(this);
    const bool in = co_await ensureLogin();
    if (!in || !self) co_return;
    // The page is made only once a navigator is found; made earlier, it would be left without an
    // owner when there is none.
    if (Navigator* nav = Navigator::of(this)) nav->push(page());
}

QCoro::Task<> AdminPanelScreen::logout() {
    QPointer<AdminPanelScreen> self(this);
    // The header is not updated here: renderHeader() hangs on the provider's changed signal.
    co_await AppScope::current().auth().logout();
    if (self) toast(this, QStringLiteral("已退出登录"));
}
