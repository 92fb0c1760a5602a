/*
 * Builds the widget that fills the main window: a top bar, a rail beside a stack of four panes,
 * and a status bar. A pane index travels through setNav into kDesktopNav and then showIndex, which
 * moves the stack and the rail together; writes to kDesktopNav made elsewhere arrive by
 * onNavChanged. The small widgets hold little state of their own: they read AppScope::current()
 * and read it again on its signals. Start-up work is put off until the first frame or a fallback
 * timer, then bootstrap runs once, awaiting communities before subscriptions and wiring push
 * events and the update check last.
 */
#include "screens/desktop/desktop_shell.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "base/app_logger.h"
#include "base/zone.h"
#include "helpers/formatters.h"
#include "json/reply_text.h"
#include "models/community.h"
#include "screens/desktop/app_routes.h"
#include "screens/desktop/dashboard_screen.h"
#include "screens/desktop/desktop_hover_card.h"
#include "screens/desktop/desktop_nav.h"
#include "screens/desktop/desktop_settings_screen.h"
#include "screens/desktop/desktop_tools_screen.h"
#include "screens/desktop/desktop_update_hooks.h"
#include "screens/desktop/desktop_widgets.h"
#include "services/live_push.h"
#include "services/subscription_service.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "state/community_provider.h"
#include "state/live_board.h"
#include "theme/app_theme.h"
#include "theme/theme_provider.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

using desk::ShellIcon;
using desk::ShellText;

namespace {

const QString kShellTag = QStringLiteral("Shell");

// Plain pointers to string literals keep the table below constexpr. The label is UTF-8 and goes
// through QString::fromUtf8 wherever it is shown; the icon is the name handed to the icon drawing
// calls.
struct PaneDef {
    const char* label;
    const char* icon;
};

// The position in this table is the pane's index throughout: the rail item, the page order in
// buildMiddle, the value of kDesktopNav and the digit of the Ctrl shortcut less one. Moving an
// entry means moving its page in buildMiddle as well.
constexpr PaneDef kPanes[] = {
    {"监控台", "monitor"},
    {"分组", "dashboard_customize"},
    {"工具", "apps"},
    {"设置", "settings"},
};
// Has to equal the length of kPanes. The rail's loop and the clamping of indexes use this count,
// while paneLabels walks the array itself, and setNav then looks up a clamped index in those
// labels. The digit range in handleShortcut is written out separately.
constexpr int kPaneCount = 4;

// ------------------------------------------------------------------------------- community menu

// One entry of the community list: the theme's swatch, the shown name, a check on the selected.
class CommunityMenuEntry : public desk::TapArea {
public:
    // Copies what it needs out of the community, so the entry holds no reference into the
    // provider's list while the menu is open.
    CommunityMenuEntry(const Community& c, bool selected, std::function<void(QString)> onPick, QWidget* parent)
        : TapArea(parent),
          slug_(c.slug),
          name_(cutReplyText(c.shownName(), 80)),
          colors_(themeById(static_cast<int>(c.themeId)).buttonGradient),
          selected_(selected),
          onPick_(std::move(onPick)) {
        setObjectName(QStringLiteral("communityEntry:") + c.slug);
        setProperty("checked", selected);
        // The name is painted by hand rather than set on a label, so a screen reader has to be
        // told it here.
        setAccessibleName(name_);
        setFixedHeight(48);
    }
    QString name() const { return name_; }
    bool checked() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) p.fillRect(rect(), Kit::withOpacity(Kit::colors().text, 0.06));
        desk::paintSwatch(p, QRectF(14, (height() - 14) / 2.0, 14, 14), colors_);
        // A selected entry gives up 28 pixels of its name to the check. At a width of 238 the name
        // has 238 - 40 - 12 = 186 pixels, or 158 when selected; it then ends at x = 198 and the
        // check's box starts at 202.
        const double check = selected_ ? 28 : 0;
        const QFont f = Kit::font(14, selected_ ? 700 : 500);
        p.setFont(f);
        p.setPen(Kit::colors().text);
        const QFontMetrics fm(f);
        const int w = width() - 40 - 12 - static_cast<int>(check);
        p.drawText(QRect(40, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(name_, Qt::ElideRight, w));
        if (selected_) Kit::drawIcon(p, QRectF(width() - 36, 0, 24, height()), "check", 20, desk::kGreen);
    }
    void tapped(QPoint) override {
        // The slug and the callback are copied to the stack first, so that they stay valid
        // whatever happens to the entry once the list closes. No member may be used after the
        // call.
        const QString slug = slug_;
        const auto pick = onPick_;
        pick(slug);  // closes the list, and with it this entry
    }

private:
    QString slug_;
    QString name_;
    QList<QColor> colors_;
    bool selected_;
    std::function<void(QString)> onPick_;
};

// The list that drops below the community pill.
class CommunityMenuPopup : public QWidget {
public:
    CommunityMenuPopup(QWidget* anchor, std::function<void(QString)> onPick)
        : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
        setObjectName(QStringLiteral("communityMenuList"));
        // CommunityMenu::open makes a new list each time and keeps no pointer to it, so the list
        // frees itself on closing, whether by a pick or by a click outside, which closes a
        // Qt::Popup window.
        setAttribute(Qt::WA_DeleteOnClose);
        // X11 may run without a compositor, and there a translucent window's clear corners come
        // out black: the list is opaque there, its corners cut by a mask. Elsewhere the corners
        // are painted smooth on a translucent window.
        translucent_ = QGuiApplication::platformName() != QLatin1String("xcb");
        setAttribute(Qt::WA_TranslucentBackground, translucent_);
        if (!translucent_) Kit::roundWindowCorners(this, 10);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(1, 6, 1, 6);
        auto* list = new QWidget;
        auto* col = new QVBoxLayout(list);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        CommunityProvider& cp = AppScope::current().communities();
        const QString current = cp.selected() ? cp.selected()->slug : QString();
        // The list is closed before the choice is applied, so the theme change that may follow
        // does not have to restyle an open popup. Each entry gets its own copy of this lambda, and
        // onPick lives inside that copy, not in the popup.
        auto pick = [this, onPick = std::move(onPick)](const QString& slug) {
            close();
            onPick(slug);
        };
        // The test for a selection comes first because `current` is empty when nothing is
        // selected, and an empty string alone should not mark an entry.
        for (const Community& c : cp.communities())
            col->addWidget(new CommunityMenuEntry(c, cp.selected() && c.slug == current, pick, list));
        col->addStretch(1);
        outer->addWidget(kitScrollArea(list, this));
        const int width = std::max(240, anchor->width());
        // Each entry is 48 high and the outer margins add 6 above and 6 below. Eight communities
        // give 8 * 48 + 12 = 396 and fit; nine would need 444, so the list stops at 420 and
        // scrolls. With no communities 12 is left, the bare margins.
        const int height = std::min(420, static_cast<int>(cp.communities().size()) * 48 + 12);
        resize(width, std::max(height, 12));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset puts the centre of the one-pixel border on pixel centres, which
        // keeps the line sharp and wholly inside the widget. The pill of the top bar does the
        // same.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        // Opaque: every pixel the mask leaves is the card's, the border's edge blended into it.
        if (!translucent_) p.fillRect(rect(), Kit::surface());
        p.fillPath(shape, Kit::colors().card);
        p.setPen(QPen(Kit::withOpacity(Kit::colors().subText, 0.18), 1));
        p.drawPath(shape);
    }

public:
    bool translucent() const { return translucent_; }

private:
    bool translucent_ = true;
};

// The pill of the top bar that names the selected community and opens the list.
class CommunityMenu : public desk::TapArea {
public:
    explicit CommunityMenu(QWidget* parent) : TapArea(parent) {
        setObjectName(QStringLiteral("communityMenu"));
        setToolTip(QStringLiteral("切换群体（决定工具页作用域与主题）"));
        setFixedHeight(30);
        Kit::followTextScale(this);
        refresh();
    }
    QString label() const {
        const auto& sel = AppScope::current().communities().selected();
        return sel ? cutReplyText(sel->shownName(), 80) : QStringLiteral("选择群体");
    }
    // The label is not stored but read from the provider on each use. Its width feeds sizeHint, so
    // updateGeometry is needed besides the repaint; without it the layout would keep the width of
    // the former name.
    void refresh() {
        setAccessibleName(label());
        updateGeometry();
        update();
    }
    // The fixed parts add up to 68 pixels around the text: a label 80 wide asks for 148. From 192
    // pixels of text on, the pill stays at 260 and paintEvent elides the name.
    QSize sizeHint() const override {
        const QFontMetrics fm(Kit::font(13, 600));
        return {std::min(260, 12 + 18 + 6 + fm.horizontalAdvance(label()) + 4 + 18 + 10), 30};
    }
    void open() {
        auto* popup = new CommunityMenuPopup(this, [](const QString& slug) { chooseCommunity(slug); });
        // The list is a window of its own although this pill is its parent, so its position must
        // be in screen coordinates. It opens 4 pixels below the pill.
        popup->move(mapToGlobal(QPoint(0, height() + 4)));
        popup->show();
    }
    // The slug is looked up again because the list of communities may have changed while the menu
    // was open; a slug no longer found changes nothing. Selection, theme and saved slug are set
    // together, and the saved slug is what restoreCommunity reads at the next start.
    static void chooseCommunity(const QString& slug) {
        AppScope& scope = AppScope::current();
        const std::optional<Community> c = scope.communities().findBySlug(slug);
        if (!c) return;
        scope.communities().select(*c);
        scope.theme().setCommunityTheme(static_cast<int>(c->themeId));
        scope.settings().setSelectedCommunitySlug(c->slug);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = Kit::colors().titleOnBg;
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
        p.fillPath(pill, Kit::withOpacity(ink, underMouse() ? 0.14 : 0.08));
        p.setPen(QPen(Kit::withOpacity(ink, 0.18), 1));
        p.drawPath(pill);
        Kit::drawIcon(p, QRectF(10, 0, 18, height()), "groups", 18, ink);
        const QFont f = Kit::font(13, 600);
        const QFontMetrics fm(f);
        p.setFont(f);
        p.setPen(ink);
        const int textW = width() - 34 - 28;
        p.drawText(QRect(34, 0, textW, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(label(), Qt::ElideRight, textW));
        Kit::drawIcon(p, QRectF(width() - 26, 0, 18, height()), "arrow_drop_down", 20, ink);
    }
    void tapped(QPoint) override { open(); }
};

// ------------------------------------------------------------------------------------ top bar

// The live board's link state: a dot and a word, the details in the tooltip.
class ConnectionIndicator : public QWidget {
public:
    explicit ConnectionIndicator(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("connection"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 12, 0);
        row->setSpacing(6);
        // A plain widget that paints nothing: it reserves an 8 by 8 place in the row, and
        // paintEvent of the indicator draws the circle at its geometry. That way the layout
        // decides where the dot goes, and the pill behind it is painted first.
        dot_ = new QWidget(this);
        dot_->setFixedSize(8, 8);
        word_ = new ShellText(QString(), 12.5, 600, Kit::themed(&ThemeGradientExt::titleOnBg), this);
        word_->setObjectName(QStringLiteral("connectionWord"));
        row->addWidget(dot_);
        row->addWidget(word_);
        refresh();
    }
    void refresh() {
        const LiveBoard& board = AppScope::current().liveBoard();
        // The absence of a poll error counts as connected, so the indicator reads as online before
        // the first poll has finished as well.
        const bool ok = !board.pollError().has_value();
        // The colours depend on this flag alone, so a repaint is asked for just when it flips; the
        // word and the tooltip are set on every call, since the age of the last update moves on
        // with each tick.
        if (ok != good_) {
            good_ = ok;
            update();
        }
        word_->setText(ok ? QStringLiteral("实时在线") : QStringLiteral("连接异常"));
        if (ok) {
            // Stays empty until the board has a status, and relTime is given the empty value then.
            std::optional<qint64> at;
            if (board.status()) at = board.status()->updatedAt;
            setToolTip(QStringLiteral("数据正常，最近更新 ") + relTime(at));
        } else {
            // Qt shows a tooltip that looks like markup as rich text. The error is not a fixed
            // string like the text of the other branch, so it is cut and goes through
            // plaintext::setToolTip instead of the widget's own setter. Reading the optional is
            // valid here because this branch is reached just when it holds a value.
            plaintext::setToolTip(this, QStringLiteral("连接异常：") + cutReplyText(*board.pollError()));
        }
    }
    bool good() const { return good_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = good_ ? desk::kGreen : desk::kRed;
        // The row stretches the indicator to the height of the bar, so the pill is drawn 17 pixels
        // lower in height than the widget to look like a chip and not a band.
        const QRectF pill = QRectF(rect()).adjusted(0.5, 8.5, -0.5, -8.5);
        p.setPen(Qt::NoPen);
        p.setBrush(Kit::withOpacity(c, 0.14));
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        const QRectF d = QRectF(dot_->geometry());
        p.setBrush(c);
        p.drawEllipse(d);
    }

private:
    QWidget* dot_;
    ShellText* word_;
    bool good_ = true;
};

// Title, community pill and link state. It keeps no data: the board's signals refresh the
// indicator and the provider's signal refreshes the pill.
class TopBar : public QWidget {
public:
    explicit TopBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("topBar"));
        setFixedHeight(DesktopShell::kTopBarHeight);
        // Names the same veil that paintEvent fills the bar with. The two values have to be
        // changed together, here and in the status bar.
        Kit::markFilled(this, [] { return Kit::veil(0.22); });
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 12, 0);
        row->setSpacing(8);
        row->addWidget(new ShellIcon(QStringLiteral("castle"), 22, Kit::themed(&ThemeGradientExt::titleOnBg), this));
        auto* name = new ShellText(QStringLiteral("Velkaro"), 16, 800, Kit::themed(&ThemeGradientExt::titleOnBg), this);
        row->addWidget(name);
        row->addSpacing(14);
        menu_ = new CommunityMenu(this);
        row->addWidget(menu_);
        row->addStretch(1);
        indicator_ = new ConnectionIndicator(this);
        row->addWidget(indicator_);
        AppScope& scope = AppScope::current();
        // The tooltip tells how long ago the last update was.
        for (auto signal : {&LiveBoard::changed, &LiveBoard::ticked})
            connect(&scope.liveBoard(), signal, this, [this] { indicator_->refresh(); });
        // Passing `this` as the context ends the connection when the bar is destroyed, so the
        // lambda cannot run on a dead menu_.
        connect(&scope.communities(), &CommunityProvider::changed, this, [this] { menu_->refresh(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Kit::veil(0.22));
    }

private:
    CommunityMenu* menu_;
    ConnectionIndicator* indicator_;
};

// --------------------------------------------------------------------------------- navigation

class RailItem : public desk::TapArea {
public:
    // The index is used on kPanes without a check, here and in paintEvent, so it must lie between
    // 0 and kPaneCount - 1, as the rail's loop ensures.
    RailItem(int index, std::function<void(int)> onTap, QWidget* parent)
        : TapArea(parent), index_(index), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("railItem%1").arg(index));
        setToolTip(QString::fromUtf8(kPanes[index].label));
        // The label's line grows with the text scale; the rail's width stays.
        const auto fit = [this] {
            // The label starts at y = 35 in paintEvent, so 42 plus its height leaves 7 pixels
            // below it: a line of 18 gives an item of 70 by 60 with the text between 35 and 53.
            setFixedSize(70, 42 + labelHeight());
            update();
        };
        fit();
        Kit::onTextScaleChange(this, fit);
    }
    void setSelected(bool s) {
        // NavRail::select calls this on all items at each switch; the early return limits the
        // repaint to the item that loses the mark and the one that gains it.
        if (s == selected_) return;
        selected_ = s;
        update();
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor title = Kit::colors().titleOnBg;
        const QColor muted = Kit::colors().mutedOnBg;
        const QRectF tile = QRectF(rect()).adjusted(4.5, 2.5, -4.5, -2.5);
        if (selected_) {
            p.setPen(QPen(Kit::withOpacity(title, 0.22), 1));
            p.setBrush(Kit::withOpacity(title, 0.10));
            p.drawRoundedRect(tile, 12, 12);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Kit::withOpacity(title, 0.05));
            p.drawRoundedRect(tile, 12, 12);
        }
        const QColor ink = selected_ ? title : muted;
        const QRectF icon(0, 9, width(), 24);
        if (selected_) {
            Kit::drawIcon(p, icon, kPanes[index_].icon, 22, ink);
        } else {
            desk::drawOutlinedIcon(p, icon, kPanes[index_].icon, 22, ink);
        }
        const QString label = QString::fromUtf8(kPanes[index_].label);
        QFont font = Kit::font(12, selected_ ? 700 : 500);
        // A large text scale shrinks the label to the rail rather than cutting it.
        const int room = width() - 8;
        const int advance = QFontMetrics(font).horizontalAdvance(label);
        // The product is taken before the integer division, or the ratio would round to zero. With
        // 62 pixels of room, a 16-pixel font whose label is 80 wide becomes 16 * 62 / 80 = 12.
        // Below 8 the text stops shrinking, even if it does not fit then.
        if (advance > room) font.setPixelSize(std::max(8, font.pixelSize() * room / advance));
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(0, 35, width(), labelHeight()), Qt::AlignCenter, label);
    }
    void tapped(QPoint) override { onTap_(index_); }

private:
    static int labelHeight() { return Kit::scaledUp(18); }

    int index_;
    std::function<void(int)> onTap_;
    bool selected_ = false;
};

// Holds one item per pane and passes taps on unchanged. It does not mark an item when tapped: the
// mark comes back through DesktopShell::showIndex, so the rail follows switches made by keyboard
// or by kDesktopNav too.
class NavRail : public QWidget {
public:
    NavRail(std::function<void(int)> onTap, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("navRail"));
        setFixedWidth(DesktopShell::kRailWidth);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(8, 10, 8, 10);
        col->setSpacing(2);
        for (int i = 0; i < kPaneCount; ++i) {
            auto* item = new RailItem(i, onTap, this);
            items_.append(item);
            col->addWidget(item, 0, Qt::AlignHCenter);
            // A little extra space after the second item sets the monitor and group panes apart
            // from tools and settings.
            if (i == 1) col->addSpacing(4);
        }
        col->addStretch(1);
    }
    // Walks all items so that the former mark is cleared by the same pass. An index outside the
    // list would leave no item marked; the shell clamps before calling.
    void select(int index) {
        for (int i = 0; i < items_.size(); ++i) items_[i]->setSelected(i == index);
    }

private:
    QList<RailItem*> items_;
};

// ----------------------------------------------------------------------------------- status bar

class StatusBar : public QWidget {
public:
    explicit StatusBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("statusBar"));
        // Its height at the normal scale, and its line's at a larger one.
        const auto fit = [this] {
            // The text alone can outgrow the fixed height when the text scale is raised, hence the
            // larger of the two, with 3 pixels above and below the line.
            setFixedHeight(std::max(DesktopShell::kStatusBarHeight, QFontMetrics(Kit::font(11.5)).height() + 6));
        };
        fit();
        Kit::onTextScaleChange(this, fit);
        Kit::markFilled(this, [] { return Kit::veil(0.22); });
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 0, 12, 0);
        row->setSpacing(6);
        auto text = [this](const char* name) {
            auto* t = new ShellText(QString(), 11.5, 400, Kit::themed(&ThemeGradientExt::mutedOnBg), this);
            t->setObjectName(QLatin1String(name));
            return t;
        };
        row->addWidget(new ShellIcon(QStringLiteral("schedule"), 13, Kit::themed(&ThemeGradientExt::mutedOnBg), this));
        countdown_ = text("countdown");
        row->addWidget(countdown_);
        row->addSpacing(14);
        row->addWidget(
            new ShellIcon(QStringLiteral("notifications"), 13, Kit::themed(&ThemeGradientExt::mutedOnBg), this));
        subs_ = text("subscriptions");
        row->addWidget(subs_);
        row->addStretch(1);
        server_ = text("server");
        row->addWidget(server_);
        row->addSpacing(12);
        version_ = text("version");
        row->addWidget(version_);
        row->addSpacing(10);
        auto* tray = new ShellIcon(QStringLiteral("picture_in_picture_alt"), 14,
                                   Kit::themed(&ThemeGradientExt::mutedOnBg), this);
        tray->setObjectName(QStringLiteral("trayHint"));
        tray->setToolTip(QStringLiteral("关闭窗口将最小化到托盘继续监控（设置中可改）"));
        row->addWidget(tray);
        AppScope& scope = AppScope::current();
        // A tick rewrites the countdown alone. The counts, the server address and the version are
        // written again when the subscriptions or the settings report a change, so a new address
        // saved in the settings shows up here without further wiring.
        connect(&scope.liveBoard(), &LiveBoard::ticked, this, [this] { refreshCountdown(); });
        connect(&scope.subscriptions(), &SubscriptionService::changed, this, [this] { refresh(); });
        connect(&scope.settings(), &AppSettings::changed, this, [this] { refresh(); });
        refresh();
    }
    void refreshCountdown() {
        countdown_->setText(QString::number(AppScope::current().liveBoard().countdown()) + QStringLiteral("s 后刷新"));
    }
    void refresh() {
        AppScope& scope = AppScope::current();
        refreshCountdown();
        const SubscriptionService& subs = scope.subscriptions();
        subs_->setText(QStringLiteral("订阅 ") + QString::number(subs.subscribed().size()) +
                       QStringLiteral(" 个群体 · 今日提醒 ") + QString::number(subs.alerts().size()) +
                       QStringLiteral(" 条"));
        server_->setText(scope.settings().baseUrl);
        version_->setText(QStringLiteral("v") + shellVersionName());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Kit::veil(0.22));
    }

private:
    ShellText* countdown_;
    ShellText* subs_;
    ShellText* server_;
    ShellText* version_;
};

// ----------------------------------------------------------------------------------- group area

// The content of a large card of the group home: a big icon, the title and what it does.
class BigCardFace : public QWidget {
public:
    // The icon name is kept as a pointer and not copied, so it has to outlive the card; GroupHome
    // passes string literals. The accent is written as AARRGGBB, and fromRgba keeps its alpha,
    // which the plain QColor constructor would drop.
    BigCardFace(const char* icon, QRgb accent, const QString& title, const QString& subtitle)
        : icon_(icon), accent_(QColor::fromRgba(accent)), title_(title), subtitle_(subtitle) {
        Kit::followTextScale(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The disc takes 34 percent of the card's height up to 72 pixels: 68 on a card 200 high,
        // and the full 72 from about 212 on.
        const double disc = std::min(72.0, height() * 0.34);
        const QFont ft = Kit::font(20, 800);
        const QFont fs = Kit::font(13);
        const QFontMetrics mt(ft);
        const QFontMetrics ms(fs);
        // The sum of everything drawn below, gaps included, used to centre the group vertically.
        // With a disc of 68, a title line of 28 and a subtitle line of 18 it is 138, so on a card
        // 200 high drawing starts at y = 31. A gap changed in the steps of y must be changed here
        // too.
        const double block = disc + 18 + mt.height() + 6 + ms.height();
        double y = (height() - block) / 2;
        const QRectF d((width() - disc) / 2, y, disc, disc);
        p.setPen(Qt::NoPen);
        p.setBrush(Kit::withOpacity(accent_, 0.16));
        p.drawEllipse(d);
        Kit::drawIcon(p, d, icon_, disc * 0.52, accent_);
        y += disc + 18;
        p.setFont(ft);
        p.setPen(Kit::colors().text);
        p.drawText(QRectF(12, y, width() - 24, mt.height()), Qt::AlignCenter,
                   mt.elidedText(title_, Qt::ElideRight, width() - 24));
        y += mt.height() + 6;
        p.setFont(fs);
        p.setPen(Kit::colors().subText);
        p.drawText(QRectF(12, y, width() - 24, ms.height()), Qt::AlignCenter,
                   ms.elidedText(subtitle_, Qt::ElideRight, width() - 24));
    }

private:
    const char* icon_;
    QColor accent_;
    QString title_;
    QString subtitle_;
};

// Two cards side by side, each three units wide for every two high.
class BigCardRow : public QWidget {
public:
    static constexpr int kGap = 18;
    // Setting the parent hands both cards to the row, which then frees them. There is no layout
    // inside: resizeEvent places them.
    BigCardRow(QWidget* a, QWidget* b) : a_(a), b_(b) {
        a_->setParent(this);
        b_->setParent(this);
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The layout around the row must learn that its height depends on its width, or it would
        // give the preferred height at any width and the cards would lose their proportion.
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    bool hasHeightForWidth() const override { return true; }
    // Evaluated from left to right in whole numbers, so it rounds as resizeEvent does: at 860 each
    // card is (860 - 18) / 2 = 421 wide and 421 * 2 / 3 = 280 high.
    int heightForWidth(int w) const override { return (w - kGap) / 2 * 2 / 3; }
    QSize sizeHint() const override { return {860, heightForWidth(860)}; }
    QSize minimumSizeHint() const override { return {300, heightForWidth(300)}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int w = (width() - kGap) / 2;
        const int h = std::min(height(), w * 2 / 3);
        a_->setGeometry(0, 0, w, h);
        // The second card takes what is left of the width, so an odd pixel does not show as a gap
        // at the right edge: at 861 the cards are 421 and 422 wide.
        b_->setGeometry(w + kGap, 0, width() - w - kGap, h);
    }

private:
    QWidget* a_;
    QWidget* b_;
};

// The first page of the group pane: a title naming the community and two cards that lead to the
// grouping routes. It needs a constructor without arguments because paneNavigator creates it by
// type.
class GroupHome : public QWidget {
public:
    GroupHome() {
        setObjectName(QStringLiteral("groupHome"));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto* bar = new QWidget(this);
        auto* barRow = new QHBoxLayout(bar);
        barRow->setContentsMargins(22, 12, 22, 12);
        title_ = new ShellText(QString(), 17, 800, Kit::themed(&ThemeGradientExt::titleOnBg), bar);
        title_->setObjectName(QStringLiteral("groupHomeTitle"));
        barRow->addWidget(title_, 1);
        col->addWidget(bar);
        col->addWidget(new desk::ShellDivider(Qt::Horizontal, this));

        auto* inner = new QWidget;
        auto* body = new QVBoxLayout(inner);
        body->setContentsMargins(24, 28, 24, 24);
        body->setSpacing(18);
        auto* smart = bigCard("rocket_launch", 0xFFFF9800, QStringLiteral("一键智能分组"),
                              QStringLiteral("搜索当前房间，按分数自动平衡分队"), QStringLiteral("/auto-group"),
                              [](const Community& c) { return c.featureSmartGroup; });
        auto* manual = bigCard("handyman", 0xFF2196F3, QStringLiteral("手动分组"),
                               QStringLiteral("自由勾选玩家、编辑分数，手动分队"), QStringLiteral("/manual-group"),
                               [](const Community& c) { return c.featureManualGroup; });
        body->addWidget(new BigCardRow(smart, manual));
        auto* note = new ShellText(QStringLiteral("分组页为网页版（完整功能，随服务端更新）· Ctrl+2 快捷进入"), 12.5,
                                   400, Kit::themed(&ThemeGradientExt::mutedOnBg));
        note->setAlignment(Qt::AlignCenter);
        body->addWidget(note);
        body->addStretch(1);
        col->addWidget(new DesktopBody(inner, 860), 1);
        connect(&AppScope::current().communities(), &CommunityProvider::changed, this, [this] { refresh(); });
        refresh();
    }

private:
    // The feature test is a plain function pointer, which the captureless lambdas above convert
    // to. It runs on the tap and not when the card is built, so one card serves whichever
    // community is selected then; without a selection, or with the feature off, a toast appears
    // instead of the page.
    DesktopHoverCard* bigCard(const char* icon, QRgb accent, const QString& title, const QString& subtitle,
                              const QString& route, bool (*enabled)(const Community&)) {
        auto action = [this, route, enabled] {
            const auto& sel = AppScope::current().communities().selected();
            if (!sel || !enabled(*sel)) {
                toast(this, QStringLiteral("该群体未启用此功能"));
                return;
            }
            // The navigator is looked up on the tap because this page is created before it is
            // placed in one. If none is found, nothing opens.
            if (Navigator* nav = Navigator::of(this)) nav->pushNamed(route);
        };
        auto* card =
            new DesktopHoverCard(new BigCardFace(icon, accent, title, subtitle), action, QColor::fromRgba(accent));
        card->setObjectName(title);
        return card;
    }
    void refresh() {
        const auto& sel = AppScope::current().communities().selected();
        title_->setText(sel ? QStringLiteral("分组 · ") + cutReplyText(sel->shownName(), 80) : QStringLiteral("分组"));
    }

    ShellText* title_;
};

// ------------------------------------------------------------------------------- shortcut help

class KeyCap : public QWidget {
public:
    explicit KeyCap(const QString& text) : text_(text) {
        setFixedHeight(26);
        setMinimumWidth(QFontMetrics(Kit::font(12.5, 700)).horizontalAdvance(text) + 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = Kit::colors().text;
        // The bottom edge is drawn 2.5 pixels higher to make room for the darker copy shifted down
        // by 2, which gives the key its raised look. At a height of 26 the key ends at 23.5 and
        // the copy at 25.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -2.5);
        p.setPen(Qt::NoPen);
        p.setBrush(Kit::withOpacity(ink, 0.10));
        p.drawRoundedRect(box.translated(0, 2), 6, 6);
        p.setBrush(Kit::colors().card);
        p.setPen(QPen(Kit::withOpacity(ink, 0.25), 1));
        p.drawRoundedRect(box, 6, 6);
        p.setFont(Kit::font(12.5, 700));
        p.setPen(ink);
        p.drawText(box, Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

// The table of keys is text alone and is not derived from the handlers. A shortcut changed in
// handleShortcut or keyPressEvent has to be changed in the rows here as well.
class ShortcutHelpDialog : public QDialog {
public:
    explicit ShortcutHelpDialog(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("shortcutHelp"));
        setWindowTitle(QStringLiteral("快捷键"));
        setAttribute(Qt::WA_DeleteOnClose);
        setModal(true);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(24, 20, 24, 18);
        col->setSpacing(12);
        col->addWidget(new ShellText(QStringLiteral("快捷键"), 18, 800, Kit::themed(&ThemeGradientExt::text)));
        const std::pair<const char*, const char*> rows[] = {
            {"Ctrl + 1~4", "切换 监控台 / 分组 / 工具 / 设置"},
            {"F5", "刷新监控台实时数据"},
            {"Esc", "返回上级页面"},
            {"F1", "本帮助"},
        };
        for (const auto& [key, meaning] : rows) {
            auto* row = new QHBoxLayout;
            row->setSpacing(14);
            auto* cap = new KeyCap(QString::fromUtf8(key));
            // Overrides the width that the cap worked out from its text, so the explanations line
            // up in one column.
            cap->setFixedWidth(96);
            row->addWidget(cap);
            row->addWidget(new ShellText(QString::fromUtf8(meaning), 13.5, 400, Kit::themed(&ThemeGradientExt::text)),
                           1);
            col->addLayout(row);
        }
        col->addSpacing(6);
        auto* ok = new KitButton(KitButton::Variant::Text, QStringLiteral("知道了"));
        ok->setObjectName(QStringLiteral("helpClose"));
        // Accepting ends the dialog, and with WA_DeleteOnClose set that also frees it;
        // showShortcutHelp keeps no pointer.
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        col->addWidget(ok, 0, Qt::AlignRight);
        setMinimumWidth(380);
    }
};

}  // namespace

// =============================================================================================

const QStringList& DesktopShell::paneLabels() {
    // Built on the first call and kept, in the order of kPanes, so a position in this list is a
    // pane index.
    static const QStringList labels = [] {
        QStringList l;
        for (const PaneDef& p : kPanes) l.append(QString::fromUtf8(p.label));
        return l;
    }();
    return labels;
}

namespace {

// A pane navigator with the pane's routes; unknown routes and the home show `Home`.
template <typename Home>
Navigator* paneNavigator(const QString& objectName, AppRoute::Pane pane, NavigatorKey& key, QWidget* parent) {
    auto* nav = new Navigator(parent);
    nav->setObjectName(objectName);
    nav->setRoutes(routeTable(pane));
    // The fallback makes a new page on each use, whereas setHome is given one instance that
    // belongs to this navigator.
    nav->setFallbackRoute([] { return new Home; });
    nav->setHome(new Home);
    // From here on code outside the shell can reach this navigator through the key. The shell's
    // destructor takes the link away again.
    key.attach(nav);
    return nav;
}

}  // namespace

DesktopShell::DesktopShell(QWidget* parent, DesktopShellOptions options)
    : QWidget(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("desktopShell"));
    // Lets the shell itself hold the focus, so that keyPressEvent can receive Esc when no control
    // inside a pane has it.
    setFocusPolicy(Qt::StrongFocus);

    // Built from the top down, each widget in its final parent: under the application's style
    // sheet a widget that moves to another parent has its whole subtree polished again, which
    // for the shell was a fifth of its start.
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GradientScaffold(frame));
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    topBar_ = new TopBar(frame);
    col->addWidget(topBar_);
    col->addWidget(new desk::ShellDivider(Qt::Horizontal, frame));
    col->addLayout(buildMiddle(frame), 1);
    col->addWidget(new desk::ShellDivider(Qt::Horizontal, frame));
    statusBar_ = new StatusBar(frame);
    col->addWidget(statusBar_);

    // The notifier is global and may hold a value from before this shell existed. It is clamped
    // for showing but not written back. This must follow buildMiddle, which creates the stack and
    // the rail.
    showIndex(std::clamp(kDesktopNav.value(), 0, kPaneCount - 1));
    connect(&kDesktopNav, &IntNotifier::changed, this, &DesktopShell::onNavChanged);
    // Filtering at the application sees a key before the focused widget does, so a text field or a
    // web page widget cannot swallow the shortcuts first. The price is that events of all objects
    // pass through eventFilter, which therefore tests the type first.
    qApp->installEventFilter(this);
    scheduleStartUp();
}

QHBoxLayout* DesktopShell::buildMiddle(QWidget* frame) {
    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    // Taps go through setNav like the keyboard shortcuts do, so both are logged and both update
    // the notifier.
    rail_ = new NavRail([this](int i) { setNav(i); }, frame);
    middle->addWidget(rail_);
    middle->addWidget(new desk::ShellDivider(Qt::Vertical, frame));

    // All four panes are built now and kept, so each keeps its state and its history.
    panes_ = new QStackedWidget(frame);
    panes_->setObjectName(QStringLiteral("panes"));
    // The four pages must be added in the order of kPanes, since the stack's index is the pane
    // index.
    panes_->addWidget(new DashboardScreen(panes_));
    groupNav_ = paneNavigator<GroupHome>(QStringLiteral("groupNavigator"), AppRoute::Pane::Group, kGroupNav, panes_);
    panes_->addWidget(groupNav_);
    toolsNav_ =
        paneNavigator<DesktopToolsScreen>(QStringLiteral("toolsNavigator"), AppRoute::Pane::Tools, kToolsNav, panes_);
    panes_->addWidget(toolsNav_);
    panes_->addWidget(new DesktopSettingsScreen(panes_));
    middle->addWidget(panes_, 1);
    return middle;
}

DesktopShell::~DesktopShell() {
    // The keys are global while the navigators die with this shell. Each is cleared just if it
    // still points to this shell's navigator, so a shell created before this one goes keeps its
    // own link.
    if (kGroupNav.currentState() == groupNav_) kGroupNav.attach(nullptr);
    if (kToolsNav.currentState() == toolsNav_) kToolsNav.attach(nullptr);
}

QWidget* DesktopShell::pane(int index) const {
    return panes_->widget(index);
}

// An index out of range is brought to the nearest pane, so 7 opens the last one, index 3.
void DesktopShell::setNav(int index) {
    index = std::clamp(index, 0, kPaneCount - 1);
    AppLogger::info(kShellTag, QStringLiteral("切换页面 → ") + QString::number(index) + QStringLiteral("（") +
                                   paneLabels().at(index) + QStringLiteral("）"));
    kDesktopNav.setValue(index);
    // Called directly as well as through the notifier's signal, so the right pane is shown even
    // when the stored value was the same and no signal came. Showing the same pane twice does no
    // harm.
    showIndex(index);
    if (QWidget* w = window()) w->setWindowTitle(QStringLiteral("Velkaro · ") + paneLabels().at(index));
}

void DesktopShell::onNavChanged(int value) {
    // Shows the value without storing it, so reacting to the notifier cannot set it off again.
    showIndex(std::clamp(value, 0, kPaneCount - 1));
}

// The single place where index_, the stack and the rail's mark change, which keeps the three in
// step. It expects an index already clamped. The cast holds because buildMiddle assigns nothing
// but a NavRail to rail_.
void DesktopShell::showIndex(int index) {
    index_ = index;
    panes_->setCurrentIndex(index);
    static_cast<NavRail*>(rail_)->select(index);
}

void DesktopShell::showShortcutHelp() {
    auto* dialog = new ShortcutHelpDialog(this);
    // Returns at once instead of running an event loop of its own, so the key event that led here
    // finishes normally. Keys typed while the dialog is open belong to another window, and
    // eventFilter leaves them alone.
    dialog->open();
}

// Returns true when the key has been used up, which makes eventFilter stop its delivery; false
// lets it travel on to the widget it was meant for.
bool DesktopShell::handleShortcut(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    // The digits of the numeric keypad carry the keypad modifier; only the main row switches.
    if (e->key() >= Qt::Key_1 && e->key() <= Qt::Key_4 && mods == Qt::ControlModifier) {
        // The key codes of the digits are consecutive, so Ctrl+3 gives 3 - 1 = 2, the tools pane.
        setNav(e->key() - Qt::Key_1);
        return true;
    }
    if (e->key() == Qt::Key_F5 && (mods & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // F5 belongs to the monitor pane. On the others it is left unhandled, so a page there can
        // still react to it.
        if (index_ != 0) return false;
        zone::launch(AppScope::current().liveBoard().refresh());
        return true;
    }
    if (e->key() == Qt::Key_F1 && (mods & ~Qt::KeypadModifier) == Qt::NoModifier) {
        showShortcutHelp();
        return true;
    }
    return false;
}

// Qt first sends a key to the native window object, which is not a widget, and then to the focused
// widget. Testing for a widget skips the first delivery, so a shortcut does not run twice. The
// window itself is accepted as a target besides the shell and its children, since a key lands
// there when nothing has the focus.
bool DesktopShell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // Keys typed in this window while the shell shows (not in a dialog, not under a page that
    // the root navigator opened over the shell), whichever widget has the focus.
    if (!isVisible() || w->window() != window() || (w != this && !isAncestorOf(w) && w != window())) return false;
    return handleShortcut(static_cast<QKeyEvent*>(event));
}

void DesktopShell::keyPressEvent(QKeyEvent* event) {
    // Keys typed with the focus on the shell's frame (or on nothing in it) reach no pane's
    // navigator on their own: Esc is handed to the visible pane's.
    if (Navigator::isEscape(event) && Navigator::escape(panes_->currentWidget())) {
        event->accept();
        return;
    }
    // Also reached by Esc when the pane's navigator had no use for it; the base class leaves the
    // event unaccepted, so it goes on to the parent.
    QWidget::keyPressEvent(event);
}

// The start is queued rather than called, because work begun inside a paint event would hold up
// the very frame it waits for. Several paints may queue it before the first one runs; startUp
// ignores the extra calls.
void DesktopShell::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!painted_) {
        // The first frame with the top bar, the rail and the page: what a start is measured by.
        painted_ = true;
        AppLogger::info(kShellTag, QStringLiteral("界面首帧已绘制"));
    }
    // A shown window starts up once its first frame is on screen, so the window never waits for it.
    if (!started_) QTimer::singleShot(0, this, &DesktopShell::startUp);
}

void DesktopShell::scheduleStartUp() {
    // Runs once the entry has decided whether the window shows. A window that stays hidden (launch at
    // login with a tray) never paints, and must monitor all the same; a shown one that never paints
    // (minimised where the platform skips the frame) starts after a short wait.
    QTimer::singleShot(0, this, [this] {
        // Read inside the queued call because, while the constructor runs, the shell may not yet
        // be in its final window, let alone shown.
        QWidget* w = window();
        if (!w || !w->isVisible() || w->isMinimized()) {
            startUp();
        } else {
            // Races with the start queued by paintEvent. Whichever comes first does the work, and
            // the other finds started_ set.
            QTimer::singleShot(kFirstFrameWaitMs, this, &DesktopShell::startUp);
        }
    });
}

void DesktopShell::startUp() {
    if (started_) return;
    // Set before the launch, since bootstrap suspends at its first wait and another caller may
    // arrive in the meantime.
    started_ = true;
    zone::launch(bootstrap());
}

QCoro::Task<> DesktopShell::bootstrap() {
    // The shell can be destroyed while the coroutine is suspended. The pointer lives in the
    // coroutine's own frame and turns null then, so it has to be tested after each co_await,
    // before any member or `this` is used.
    QPointer<DesktopShell> self(this);
    AppScope& scope = AppScope::current();
    // Kept as a reference across the waits below, so a push object passed in the options has to
    // outlive the start-up.
    LivePush& push = options_.push ? *options_.push : LivePush::instance();

    // Started ahead of the loads without being awaited, so the link can come up while they run.
    // Its change events are not listened to until watchPushAndUpdates connects them.
    push.connect(scope.settings().baseUrl);

    co_await scope.communities().load();
    if (!self) co_return;
    // Needs the list loaded just above, because the saved slug is looked up in it.
    restoreCommunity();

    SubscriptionService& subs = scope.subscriptions();
    // The saved subscriptions must be in place before they are counted; asked earlier, the list
    // could still be empty and polling would not resume. With no subscriptions the service is not
    // started here.
    co_await subs.loaded();
    if (!self) co_return;
    if (!subs.subscribed().isEmpty()) {
        subs.start();
        AppLogger::info(kShellTag, QStringLiteral("订阅轮询已恢复：") + QString::number(subs.subscribed().size()) +
                                       QStringLiteral(" 个群体"));
    }

    // Three cases: no argument gives the normal run, an empty one tests against the saved server
    // address, and any other text is itself the server to test against. A self-test run sets up
    // neither the push events nor the delayed update check.
    if (const std::optional<QString>& selfTest = options_.selfTestArg) {
        const QString server = selfTest->isEmpty() ? scope.settings().baseUrl : *selfTest;
        if (options_.updateSelfTest) {
            options_.updateSelfTest(this, server);
        } else {
            runUpdateSelfTest(this, server);
        }
    } else {
        watchPushAndUpdates(push);
    }
    // Set before the signal, so a receiver that asks already finds the start-up finished. If the
    // shell is gone during one of the waits, neither happens.
    bootstrapped_ = true;
    emit bootstrapFinished();
}

// The saved community becomes the server scope, and its theme the community theme.
void DesktopShell::restoreCommunity() {
    AppScope& scope = AppScope::current();
    CommunityProvider& communities = scope.communities();
    const QString slug = scope.settings().communitySlug;
    // A community picked while the list was loading takes precedence over the saved one.
    if (slug.isEmpty() || communities.selected()) return;
    communities.selectBySlug(slug);
    // A saved slug that the server no longer lists may leave nothing selected, and the theme then
    // stays as it is. The slug is not saved again, since it came from the settings.
    if (const auto& sel = communities.selected()) scope.theme().setCommunityTheme(static_cast<int>(sel->themeId));
}

// Push events, debounced, poll the subscriptions; the update check follows after its delay.
void DesktopShell::watchPushAndUpdates(LivePush& push) {
    // Each push event restarts this timer, so a burst leads to one poll after it has gone quiet.
    // With an interval of 500 ms, events at 0, 300 and 600 ms give a single poll at 1100 ms.
    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(options_.pushDebounceMs);
    connect(debounce_, &QTimer::timeout, this, [] {
        SubscriptionService& s = AppScope::current().subscriptions();
        // Asked when the timer fires and not when the event arrives, since the service may have
        // been stopped in between or not started for lack of subscriptions.
        if (s.running()) zone::launch(s.refreshNow());
    });
    connect(&push, &LivePush::changeStream, this, &DesktopShell::onPushChange);
    // Runs once per start. As a child of the shell it goes with it, so no check fires after the
    // window is gone.
    updateTimer_ = new QTimer(this);
    updateTimer_->setSingleShot(true);
    connect(updateTimer_, &QTimer::timeout, this, &DesktopShell::runUpdateCheck);
    updateTimer_->start(options_.updateCheckDelayMs);
}

void DesktopShell::onPushChange() {
    // Starting a running timer sets it back to its full interval, which is what merges the events.
    // Before watchPushAndUpdates has made the timer there is nothing to restart.
    if (debounce_) debounce_->start();
}

void DesktopShell::runUpdateCheck() {
    // A check given in the options replaces the built-in one entirely, as updateSelfTest does in
    // bootstrap.
    if (options_.updateCheck) {
        options_.updateCheck(this);
    } else {
        runSilentUpdateCheck(this);
    }
}
