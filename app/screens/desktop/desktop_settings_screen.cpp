/*
 * Builds the settings pane: a fixed rail of entries beside a scroll area that holds one section
 * widget at a time. Picking an entry clamps the index, marks the rail and builds that section from
 * scratch, so a section's own state lasts only until the next pick. Controls write to shared
 * objects such as AppSettings, the theme provider or the login state, and the sections redraw
 * themselves when those objects signal a change. Slower work, such as switching the server or
 * registering the start at login, runs in coroutines that hold a QPointer and check it after
 * waiting, because the widget may be gone by then.
 */
#include "screens/desktop/desktop_settings_screen.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "api/api_client.h"
#include "api/apis.h"
#include "base/zone.h"
#include "json/reply_text.h"
#include "screens/desktop/desktop_widgets.h"
#include "screens/desktop/local_player_selector.h"
#include "screens/desktop/reminder_sound_preview.h"
#include "screens/desktop/update_dialogs.h"
#include "screens/login/log_viewer_screen.h"
#include "screens/login/login_screen.h"
#include "services/desktop_service_gui.h"
#include "services/live_push.h"
#include "services/subscription_service.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "state/auth_provider.h"
#include "state/community_provider.h"
#include "theme/app_theme.h"
#include "theme/theme_provider.h"
#include "widgets/kit_dialogs.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {

// What the platform calls its notifications and this build, as the user knows them.
QString desktopNotifyText() {
#ifdef Q_OS_WIN
    return QStringLiteral("弹出 Windows 通知（即使窗口在托盘）");
#else
    return QStringLiteral("弹出桌面通知（即使窗口在托盘）");
#endif
}

QString buildFooterText() {
#ifdef Q_OS_WIN
    return QStringLiteral("Velkaro Windows 版 · 语音/分组/排行数据与网页端实时同步");
#else
    return QStringLiteral("Velkaro Linux 版 · 语音/分组/排行数据与网页端实时同步");
#endif
}

// The mark of what is in use now: the chosen theme, the current server.
constexpr QRgb kCurrentGreen = 0xFF43A047;

// Not a coroutine itself: it makes the call and hands back the service's task, so awaiting the
// result awaits the service's own work. desktopLaunchSet() does the same, and both fit the table
// in startupOps().
QCoro::Task<bool> desktopLaunchQuery() {
    return DesktopService::instance().isLaunchAtStartupEnabled();
}
QCoro::Task<> desktopLaunchSet(bool on) {
    return DesktopService::instance().setLaunchAtStartup(on);
}

// The desktop service's registration unless a test put others in its place.
StartupLaunchOps& startupOps() {
    // Built on the first call and shared from then on. Returning a reference matters:
    // setStartupLaunchOps() assigns through it, so later calls see the replacement.
    static StartupLaunchOps ops{desktopLaunchQuery, desktopLaunchSet};
    return ops;
}

// ---------------------------------------------------------------- building blocks

// A titled group: the bold title over a rounded box that stacks the rows.
class SettingsGroup : public QWidget {
public:
    // The 4 px inset keeps the rows off the box's rounded corners. The 16 px bottom margin
    // separates one group from the next, which is why the sections that stack several groups set
    // their own column spacing to 0.
    SettingsGroup(const QString& title, QWidget* parent) : QWidget(parent) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 16);
        col->setSpacing(8);
        title_ = new KitLabel(title, 14, 700, Kit::themed(&ThemeGradientExt::titleOnBg), this);
        title_->setObjectName(QStringLiteral("groupTitle"));
        col->addWidget(title_);
        // The navigation bar's colour at half its opacity.
        box_ = new TintBox([] { return Kit::withOpacity(Kit::colors().navBar, Kit::colors().navBar.alphaF() * 0.5); },
                           {}, 12, this);
        rows_ = new QVBoxLayout(box_);
        rows_->setContentsMargins(4, 4, 4, 4);
        rows_->setSpacing(0);
        col->addWidget(box_);
    }
    void setTitle(const QString& title) { title_->setText(title); }
    QString title() const { return title_->text(); }
    void addRow(QWidget* row) { rows_->addWidget(row); }
    // Empties the box for a rebuild. takeAt() hands each layout item to the caller, so it is
    // deleted here, while its widget goes through deleteLater(): a rebuild can start from a click
    // on a button inside one of these rows, and that button must survive until its signal handler
    // has returned.
    void clearRows() {
        while (QLayoutItem* item = rows_->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
    }
    // The parent to give a row when constructing it, so that the row belongs to the box that shows
    // it.
    QWidget* box() const { return box_; }

private:
    KitLabel* title_;
    TintBox* box_;
    QVBoxLayout* rows_;
};

// One row: icon, title with an optional subtitle under it, and a control at the right end.
class SettingsTile : public QWidget {
public:
    // The trailing control may be null, and the icon may be empty, in which case no space is kept
    // for it. The text column has the stretch of 1, which pushes the control to the right end
    // whatever the title's length.
    SettingsTile(const QString& icon, const QString& title, const QString& subtitle, QWidget* trailing, QWidget* parent)
        : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        if (!icon.isEmpty())
            row->addWidget(KitLabel::icon(icon, 18, Kit::themed(&ThemeGradientExt::primary), this), 0,
                           Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title_ = new KitLabel(title, 13, 500, Kit::themed(&ThemeGradientExt::text), this);
        title_->setObjectName(QStringLiteral("tileTitle"));
        texts->addWidget(title_);
        subtitle_ = new KitLabel(subtitle, 11, 400, Kit::themed(&ThemeGradientExt::subText), this);
        subtitle_->setObjectName(QStringLiteral("tileSubtitle"));
        subtitle_->setWordWrap(true);
        // A hidden label takes no room in the layout, so a tile without a subtitle is lower and
        // its title sits centred beside the control.
        subtitle_->setVisible(!subtitle.isEmpty());
        texts->addWidget(subtitle_);
        row->addLayout(texts, 1);
        if (trailing) {
            // The controls are created without a parent; from here the tile owns them, and
            // deleting the row deletes its control too.
            trailing->setParent(this);
            row->addWidget(trailing, 0, Qt::AlignVCenter);
        }
    }
    void setTitle(const QString& t) { title_->setText(t); }
    // Visibility follows the text, so a tile built without a subtitle can gain one later and lose
    // it again without leaving an empty line.
    void setSubtitle(const QString& s) {
        subtitle_->setText(s);
        subtitle_->setVisible(!s.isEmpty());
    }
    QString title() const { return title_->text(); }
    QString subtitle() const { return subtitle_->text(); }

private:
    KitLabel* title_;
    KitLabel* subtitle_;
};

// An on/off switch of the theme's primary colour.
class SettingsSwitch : public QAbstractButton {
public:
    // The fixed size is what the drawing below is proportioned for. Checkable makes the base class
    // flip the state on a click and emit toggled, then clicked.
    explicit SettingsSwitch(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(42, 24);
    }

protected:
    // Draws the track, then the knob, from the widget's own rectangle. At 42 by 24 the track is 40
    // by 20 with a radius of 10, and the knob is 16 across. Its left edge is at 1 + 2 = 3 when off
    // and at 41 - 16 - 2 = 23 when on.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 2, -1, -2);
        QColor track = isChecked() ? Kit::colors().primary : QColor(150, 150, 150, 120);
        // Scales the alpha instead of replacing it, so a disabled switch still shows whether it is
        // on or off: both tracks fade by the same factor.
        if (!isEnabled()) track.setAlphaF(track.alphaF() * 0.45);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const double d = r.height() - 4;
        const double x = isChecked() ? r.right() - d - 2 : r.left() + 2;
        p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(235, 235, 235));
        p.drawEllipse(QRectF(x, r.top() + 2, d, d));
    }
};

// Makes a switch that reports each change of state. The start value is set before the connection,
// so building a row does not write the setting back. Later calls to setChecked() do emit toggled,
// so code that mirrors a setting into such a switch must block its signals first.
SettingsSwitch* settingsSwitch(bool on, std::function<void(bool)> onChange) {
    auto* sw = new SettingsSwitch;
    sw->setChecked(on);
    QObject::connect(sw, &QAbstractButton::toggled, sw, [onChange = std::move(onChange)](bool v) { onChange(v); });
    return sw;
}

// Returned without a parent, like the switches; the tile that receives it as its trailing control
// adopts it.
KitButton* settingsTextButton(const QString& label, const QString& objectName) {
    auto* b = new KitButton(KitButton::Variant::Text, label);
    b->setObjectName(objectName);
    return b;
}

// A row whose trailing control is a one-line field that acts on Enter only. The field keeps what
// the user typed for as long as the row lives.
class FilterInputTile : public SettingsTile {
public:
    // The field has to exist before the base constructor runs, because that constructor places it
    // as the trailing control. It is therefore made by a static function inside the base
    // initializer, where no member can be stored yet.
    FilterInputTile(const QString& icon, const QString& title, const QString& subtitle, const QString& initial,
                    const QString& hint, int width, std::function<void(const QString&)> onSubmit, QWidget* parent)
        : SettingsTile(icon, title, subtitle, newField(initial, hint, width), parent) {
        // Recovers the field just handed to the base class, which made it a child of this tile.
        // The lookup has one possible answer because the tile holds a single QLineEdit; a second
        // one would make it ambiguous.
        ctrl_ = findChild<QLineEdit*>();
        // Nothing is submitted while typing or when the field loses focus, so a half-typed value
        // never reaches the settings. The text is read at the moment Enter is pressed.
        QObject::connect(ctrl_, &QLineEdit::returnPressed, this,
                         [this, onSubmit = std::move(onSubmit)] { onSubmit(ctrl_->text()); });
    }
    QLineEdit* field() const { return ctrl_; }

private:
    // Static because it runs while the tile is still being constructed and may not touch its
    // members.
    static QLineEdit* newField(const QString& initial, const QString& hint, int width) {
        auto* field = new QLineEdit(initial);
        field->setPlaceholderText(hint);
        field->setFixedWidth(width);
        Kit::setFont(field, 13);
        return field;
    }
    QLineEdit* ctrl_ = nullptr;
};

// Fixed notation with one digit, used for the threshold in its field, its subtitle and its toast,
// so the three agree: 7 reads as "7.0" and 6.84 as "6.8".
QString oneDecimal(double v) {
    return QString::number(v, 'f', 1);
}

// ---------------------------------------------------------------- 0: alerts

class AlertSection : public QWidget {
public:
    // Builds the groups once, then lets refresh() and refreshSubscriptions() fill in what can
    // change. The subtitles of the filter rows and the title of the subscription group start empty
    // for that reason.
    explicit AlertSection(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("alertSection"));
        AppScope& scope = AppScope::current();
        // The handlers below capture this reference, not a copy, so the settings object has to
        // outlive the section.
        AppSettings& s = scope.settings();
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);

        auto* ways = new SettingsGroup(QStringLiteral("提醒方式"), this);
        auto* picker = new LocalPlayerSelector(ways->box());
        auto* pickerRow = new QWidget(ways->box());
        auto* pr = new QHBoxLayout(pickerRow);
        pr->setContentsMargins(12, 8, 12, 8);
        pr->addWidget(picker);
        ways->addRow(pickerRow);
        // A user's flip goes straight into the settings. The other direction, a setting changed
        // elsewhere, comes back through refresh().
        sound_ = settingsSwitch(s.soundEnabled, [&s](bool v) { s.setSoundEnabled(v); });
        sound_->setObjectName(QStringLiteral("soundSwitch"));
        ways->addRow(new SettingsTile(QStringLiteral("volume_up"), QStringLiteral("提示音"),
                                      QStringLiteral("开局/有人加入时播放提示音"), sound_, ways->box()));
        notify_ = settingsSwitch(s.notifyEnabled, [&s](bool v) { s.setNotifyEnabled(v); });
        notify_->setObjectName(QStringLiteral("notifySwitch"));
        ways->addRow(new SettingsTile(QStringLiteral("notifications"), QStringLiteral("系统通知"), desktopNotifyText(),
                                      notify_, ways->box()));
        tournament_ = settingsSwitch(s.tournamentNotify, [&s](bool v) { s.setTournamentNotify(v); });
        tournament_->setObjectName(QStringLiteral("tournamentSwitch"));
        ways->addRow(new SettingsTile(QStringLiteral("emoji_events"), QStringLiteral("赛事开赛提醒"), QString(),
                                      tournament_, ways->box()));
        col->addWidget(ways);

        auto* rate = new SettingsGroup(QStringLiteral("监控频率"), this);
        poll_ = new QComboBox;
        poll_->setObjectName(QStringLiteral("pollBox"));
        // The number is stored as item data beside its label, so reading the choice never means
        // parsing "10s".
        for (int v : {3, 5, 6, 10, 15, 30}) poll_->addItem(QString::number(v) + QStringLiteral("s"), v);
        // The activated signal is emitted for a user's choice and not for setCurrentIndex(), so
        // refresh() can move the box without writing the setting again and needs no signal blocker
        // for it.
        QObject::connect(poll_, &QComboBox::activated, poll_, [this, &s](int index) {
            const QVariant v = poll_->itemData(index);
            // An entry without data falls back to 6 seconds, which is also one of the listed
            // intervals.
            s.setPollIntervalSec(v.isValid() ? v.toInt() : 6);
        });
        rate->addRow(new SettingsTile(QStringLiteral("timer"), QStringLiteral("轮询间隔"),
                                      QStringLiteral("实时性 vs 服务器压力的平衡（秒级检测新招募/开局）"), poll_,
                                      rate->box()));
        auto* previewRow = new QWidget(rate->box());
        auto* pv = new QHBoxLayout(previewRow);
        pv->setContentsMargins(12, 8, 12, 8);
        pv->addWidget(new ReminderSoundPreview(previewRow));
        rate->addRow(previewRow);
        col->addWidget(rate);

        auto* filters = new SettingsGroup(QStringLiteral("过滤条件（招募/开局提醒筛选用）"), this);
        // With the filter off (0) the field starts empty, so the placeholder with the accepted
        // range shows instead of "0.0". A saved 6.5 starts as "6.5".
        threshold_ = new FilterInputTile(
            QStringLiteral("star_half"), QStringLiteral("平均分阈值"), QString(),
            s.minAvgScoreAlert > 0 ? oneDecimal(s.minAvgScoreAlert) : QString(), QStringLiteral("0-10"), 76,
            [this](const QString& text) { submitThreshold(text); }, filters->box());
        threshold_->setObjectName(QStringLiteral("thresholdTile"));
        filters->addRow(threshold_);
        watch_ = new FilterInputTile(
            QStringLiteral("person_search"), QStringLiteral("指定玩家（盯人）"), QString(), s.watchNames,
            QStringLiteral("如 SkyFox,IronWolf"), 170, [this](const QString& text) { submitWatchNames(text); },
            filters->box());
        watch_->setObjectName(QStringLiteral("watchTile"));
        filters->addRow(watch_);
        col->addWidget(filters);

        // The title is empty here because it contains the number of subscriptions, which
        // refreshSubscriptions() sets on every call.
        subs_ = new SettingsGroup(QString(), this);
        subs_->setObjectName(QStringLiteral("subscriptionGroup"));
        col->addWidget(subs_);

        // Two separate connections, so that a changed switch does not touch the subscription rows,
        // and a poll of the subscriptions does not touch the switches.
        QObject::connect(&s, &AppSettings::changed, this, [this] { refresh(); });
        QObject::connect(&scope.subscriptions(), &SubscriptionService::changed, this,
                         [this] { refreshSubscriptions(); });
        refresh();
        refreshSubscriptions();
    }

private:
    // Copies the settings into the controls. It updates only the subtitles of the two filter rows
    // and leaves their fields alone, since a change to some other setting must not wipe out what
    // is being typed.
    void refresh() {
        const AppSettings& s = AppScope::current().settings();
        // The first pair spells out its type because the list's element type is deduced from it;
        // the bare braces after it carry none.
        for (auto [sw, on] : {std::pair<QAbstractButton*, bool>{sound_, s.soundEnabled},
                              {notify_, s.notifyEnabled},
                              {tournament_, s.tournamentNotify}}) {
            // Without the blocker setChecked() would emit toggled, and the switch's handler would
            // write the same setting again from inside its own change notification.
            const QSignalBlocker quiet(sw);
            sw->setChecked(on);
        }
        // findData() gives -1 for an interval that is not in the list, and index -1 leaves the box
        // blank. A saved 10 selects index 3, while a saved 7 shows nothing instead of a wrong
        // number.
        const int index = poll_->findData(s.pollIntervalSec);
        poll_->setCurrentIndex(index);
        threshold_->setSubtitle(s.minAvgScoreAlert > 0 ? QStringLiteral("只提醒平均分 ≥ ") +
                                                             oneDecimal(s.minAvgScoreAlert) + QStringLiteral(" 的房间")
                                                       : QStringLiteral("0 = 不过滤（所有房间都提醒）"));
        watch_->setSubtitle(!s.watchNames.isEmpty() ? QStringLiteral("当前盯：") + s.watchNames
                                                    : QStringLiteral("填写后：只有房间里有这些人（可多个）才提醒"));
    }

    // Drops repeated slugs but keeps the order of first appearance, which a set alone would lose:
    // b, a, b gives two rows, b then a, and a count of 2 in the title.
    void refreshSubscriptions() {
        SubscriptionService& service = AppScope::current().subscriptions();
        QStringList slugs;
        QSet<QString> seen;
        for (const QString& slug : service.subscribed()) {
            if (!seen.contains(slug)) {
                seen.insert(slug);
                slugs.append(slug);
            }
        }
        subs_->setTitle(QStringLiteral("我的订阅（") + QString::number(slugs.size()) + QStringLiteral(" 个群体）"));
        // The service notifies on every poll too; the rows are built anew only when the list changed.
        if (shownSlugs_ && *shownSlugs_ == slugs) return;
        // Remembered before the rows are built, so the empty list is recorded too and its hint is
        // not rebuilt on each poll. The comparison is by order as well, so the same slugs in a new
        // order rebuild the rows.
        shownSlugs_ = slugs;
        subs_->clearRows();
        if (slugs.isEmpty()) {
            auto* hint = new KitLabel(QStringLiteral("暂无订阅 — 在监控台左侧点击群体行的铃铛即可订阅"), 12, 400,
                                      Kit::themed(&ThemeGradientExt::subText), subs_->box());
            hint->setObjectName(QStringLiteral("noSubscriptions"));
            hint->setContentsMargins(12, 12, 12, 12);
            hint->setWordWrap(true);
            subs_->addRow(hint);
            return;
        }
        for (const QString& slug : slugs) {
            KitButton* off = settingsTextButton(QStringLiteral("取消订阅"), QStringLiteral("unsubscribeButton"));
            // The button is the connection's context, so the connection ends with its row. The
            // slug is captured by value because the list is local to this call. The row is not
            // removed here: it goes when the service reports a list without the slug.
            QObject::connect(off, &QAbstractButton::clicked, off,
                             [slug] { zone::launch(AppScope::current().subscriptions().unsubscribe(slug)); });
            subs_->addRow(new SettingsTile(QStringLiteral("notifications_active"), slug, QString(), off, subs_->box()));
        }
    }

    // Turns the typed text into the threshold. Blank text means 0, which switches the filter off;
    // " 6.5 " is trimmed and saved as 6.5; "abc" shows a toast and leaves the saved value as it
    // was.
    void submitThreshold(const QString& text) {
        AppSettings& s = AppScope::current().settings();
        const QString t = text.trimmed();
        double value = 0;
        if (!t.isEmpty()) {
            bool ok = false;
            value = t.toDouble(&ok);
            if (!ok || !std::isfinite(value)) {
                toast(this, QStringLiteral("请输入数字"));
                return;
            }
        }
        s.setMinAvgScoreAlert(value);
        // Reads the setting back instead of using the typed value, so the message states what the
        // settings now hold.
        toast(this, s.minAvgScoreAlert > 0 ? QStringLiteral("已设为只提醒均分 ≥ ") + oneDecimal(s.minAvgScoreAlert) +
                                                 QStringLiteral(" 的房间")
                                           : QStringLiteral("已关闭均分过滤"));
    }

    // The settings receive the text as typed. Trimming here only chooses the message, so that a
    // field of blanks is reported as cleared.
    void submitWatchNames(const QString& text) {
        AppSettings& s = AppScope::current().settings();
        s.setWatchNames(text);
        toast(this, !text.trimmed().isEmpty() ? QStringLiteral("已保存，含指定玩家的房间才提醒")
                                              : QStringLiteral("已清空盯人过滤"));
    }

    // Kept so that refresh() can reach the controls. The widget tree owns them; these pointers
    // delete nothing.
    QAbstractButton* sound_;
    QAbstractButton* notify_;
    QAbstractButton* tournament_;
    QComboBox* poll_;
    FilterInputTile* threshold_;
    FilterInputTile* watch_;
    SettingsGroup* subs_;
    // The slugs now shown as rows. Absent until the first call, which differs from an empty list:
    // that is why the first refresh builds the hint even when there are no subscriptions.
    std::optional<QStringList> shownSlugs_;
};

// ---------------------------------------------------------------- 1: appearance

// All the themes as tiles, painted by one widget: tiles at most 130 wide, 84 high, 10 apart.
class ThemeGrid : public QWidget {
public:
    static constexpr int kMaxTile = 130;
    static constexpr int kTileH = 84;
    static constexpr int kGap = 10;

    // The height depends on how many columns fit the width, so the size policy must declare it;
    // otherwise the layout would not ask heightForWidth() and could cut off the lower rows.
    explicit ThemeGrid(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("themeGrid"));
        setCursor(Qt::PointingHandCursor);
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }

    // Called with the picked theme and may be left empty. The grid does not change currentId on a
    // pick: its owner sets that and calls update(), so the mark follows the theme really in use.
    std::function<void(const AppThemeDef&)> onPick;
    int currentId = 1;

    // The fewest columns that keep a tile within kMaxTile. Each tile counts with one gap, hence
    // the added kGap: 600 gives 610 / 140 = 4.36, so 5 columns, and 550 gives exactly 4 columns of
    // 130. The lower bound of 1 covers a widget with no usable width yet, since the result is used
    // as a divisor.
    int columnsFor(int width) const { return std::max(1, int(std::ceil(double(width + kGap) / (kMaxTile + kGap)))); }
    bool hasHeightForWidth() const override { return true; }
    // Rounds the row count up by adding columns - 1 before the integer division, and counts one
    // gap fewer than rows. Eleven themes at width 600 would give (11 + 4) / 5 = 3 rows and 3 * 84
    // + 2 * 10 = 272.
    int heightForWidth(int w) const override {
        const int rows = int((appThemes().size() + columnsFor(w) - 1) / columnsFor(w));
        return rows * kTileH + (rows - 1) * kGap;
    }
    // The height belongs to the preferred width of 600; at another width the layout asks
    // heightForWidth() instead.
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }

    // Tiles fill row by row and share the width left after the gaps. At width 600 a tile is (600 -
    // 40) / 5 = 112 wide, and tile 7 lies in column 2 of row 1, at x = 2 * 122 = 244 and y = 94.
    // Painting and clicking both use this rectangle, so they cannot drift apart.
    QRectF tileRect(int i) const {
        const int cols = columnsFor(width());
        const double w = (width() - (cols - 1) * kGap) / double(cols);
        return {(i % cols) * (w + kGap), double((i / cols) * (kTileH + kGap)), w, double(kTileH)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QList<AppThemeDef>& themes = appThemes();
        for (int i = 0; i < themes.size(); ++i) {
            const AppThemeDef& t = themes[i];
            // The pen is centred on the outline, so half of the 2.5 px frame lies outside the
            // rectangle; the inset keeps it from being clipped at the widget's edge.
            const QRectF r = tileRect(i).adjusted(1.5, 1.5, -1.5, -1.5);
            QLinearGradient g(r.topLeft(), r.bottomRight());
            const QList<QColor>& c = t.bgGradient;
            if (c.isEmpty()) {
                g.setColorAt(0, t.card);
            } else {
                // Spreads the colours evenly: three land at 0, 0.5 and 1. A single colour is
                // placed at 0 by a case of its own, since the division would otherwise be by zero.
                for (qsizetype k = 0; k < c.size(); ++k)
                    g.setColorAt(c.size() == 1 ? 0.0 : double(k) / double(c.size() - 1), c[k]);
            }
            const bool current = t.id == currentId;
            p.setPen(current ? QPen(Qt::white, 2.5) : QPen(QColor(255, 255, 255, 60), 1));
            p.setBrush(g);
            p.drawRoundedRect(r, 12, 12);
            // The name is drawn on the tile's own gradient: white or dark, whichever reads on all
            // of it (a light theme may have a dark gradient, as the green forest).
            const QColor ink = legibleOnAll(QColor(Qt::white), c.isEmpty() ? QList<QColor>{t.card} : c, 4.5);
            p.setPen(ink);
            QFont emoji = Kit::font(22);
            p.setFont(emoji);
            p.drawText(QRectF(r.left(), r.top() + 8, r.width(), 34), Qt::AlignCenter, t.emoji);
            p.setFont(Kit::font(12, 600));
            // The box is 6 px narrower on either side than the tile, and a name too long for it
            // ends in an ellipsis instead of running over the frame.
            const QRectF nameBox(r.left() + 6, r.bottom() - 30, r.width() - 12, 22);
            p.drawText(nameBox, Qt::AlignCenter,
                       QFontMetrics(p.font()).elidedText(t.name, Qt::ElideRight, int(nameBox.width())));
            if (current) {
                const QRectF badge(r.right() - 24, r.top() + 6, 18, 18);
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::white);
                p.drawEllipse(badge);
                Kit::drawIcon(p, badge, "check", 14, Kit::argb(kCurrentGreen));
            }
        }
    }
    // Finds the tile under the pointer by testing the rectangles in turn. A release in a gap lies
    // in none of them and picks nothing.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const QList<AppThemeDef>& themes = appThemes();
        for (int i = 0; i < themes.size(); ++i) {
            if (tileRect(i).contains(e->position())) {
                if (onPick) onPick(themes[i]);
                return;
            }
        }
    }
};

struct ScaleChoice {
    const char* label;
    // The text scale to save, where 0.0 stands for the automatic one.
    double value;
};
constexpr ScaleChoice kScaleChoices[] = {{"自动", 0.0}, {"100%", 1.0}, {"125%", 1.25}, {"150%", 1.5}};

class AppearanceSection : public QWidget {
public:
    // Lays out the scale chips, the theme heading and the grid. The handlers only change the
    // settings or the theme; how the section looks afterwards is decided in refresh(), which both
    // change signals call.
    explicit AppearanceSection(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("appearanceSection"));
        AppScope& scope = AppScope::current();
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(12);

        auto* scaleRow = new QHBoxLayout;
        scaleRow->setSpacing(8);
        scaleRow->addWidget(
            new KitLabel(QStringLiteral("界面文字大小"), 14, 700, Kit::themed(&ThemeGradientExt::titleOnBg), this));
        auto* info =
            KitLabel::icon(QStringLiteral("info_outline"), 16, Kit::themed(&ThemeGradientExt::mutedOnBg), this);
        info->setToolTip(QStringLiteral("自动=按屏幕分辨率缩放（4K 屏自动放大）；字体偏小/偏大可手动锁定倍率"));
        info->setObjectName(QStringLiteral("scaleInfo"));
        scaleRow->addWidget(info);
        scaleRow->addSpacing(8);
        for (const ScaleChoice& c : kScaleChoices) {
            auto* b =
                new ColorChip(QString(), QString::fromUtf8(c.label), Kit::themed(&ThemeGradientExt::primary), this);
            b->setObjectName(QStringLiteral("scale_") + QString::fromUtf8(c.label));
            b->setCheckable(true);
            // Copied out so that the handler holds the number itself and no reference to the loop
            // variable.
            const double value = c.value;
            QObject::connect(b, &QAbstractButton::clicked, this,
                             [value] { AppScope::current().settings().setUiScale(value); });
            scaleButtons_.append(b);
            scaleRow->addWidget(b);
        }
        scaleRow->addStretch(1);
        col->addLayout(scaleRow);

        auto* themeRow = new QHBoxLayout;
        themeRow->addWidget(new KitLabel(QStringLiteral("主题（54 款，跟随当前群体）"), 14, 700,
                                         Kit::themed(&ThemeGradientExt::titleOnBg), this));
        themeRow->addStretch(1);
        restore_ = settingsTextButton(QStringLiteral("恢复跟随群体"), QStringLiteral("restoreThemeButton"));
        // Clearing the override hands the choice back to the community's theme. The button then
        // hides through refresh(), once the provider reports the change.
        QObject::connect(restore_, &QAbstractButton::clicked, this,
                         [] { zone::launch(AppScope::current().theme().setOverride(std::nullopt)); });
        themeRow->addWidget(restore_);
        col->addLayout(themeRow);

        grid_ = new ThemeGrid(this);
        // The switch is started but not awaited, so the toast does not wait for it to finish.
        grid_->onPick = [this](const AppThemeDef& t) {
            zone::launch(AppScope::current().theme().setOverride(t.id));
            toast(this, QStringLiteral("已切换主题：") + t.name);
        };
        col->addWidget(grid_);
        col->addStretch(1);

        QObject::connect(&scope.settings(), &AppSettings::changed, this, [this] { refresh(); });
        QObject::connect(&scope.theme(), &ThemeProvider::changed, this, [this] { refresh(); });
        refresh();
    }

private:
    // Derives the whole look from the current state, so it can run at any time and any number of
    // times. A saved scale of 1.25 checks the third chip and unchecks the others, including one
    // that the click itself has just checked.
    void refresh() {
        const double scale = AppScope::current().settings().uiScale;
        int selected = 0;  // a value none of the segments has reads as the automatic one
        for (int i = 0; i < int(std::size(kScaleChoices)); ++i)
            if (kScaleChoices[i].value == scale) selected = i;
        for (int i = 0; i < scaleButtons_.size(); ++i) {
            // The cast holds because the constructor appends nothing but ColorChip objects to this
            // list.
            auto* b = static_cast<ColorChip*>(scaleButtons_[i]);
            b->setChecked(i == selected);
            // The section lies on the gradient, which may be of the primary colour itself.
            b->setColor(i == selected ? KitColor([] { return desk::onBg(Kit::colors().primary); })
                                      : KitColor(Kit::themed(&ThemeGradientExt::mutedOnBg)));
        }
        const ThemeProvider& theme = AppScope::current().theme();
        // The button makes sense only while an override exists. The mark goes to the override if
        // there is one, else to the community's theme: with override 7 and community theme 3 it is
        // on 7, and after restoring on 3.
        restore_->setVisible(theme.overrideId().has_value());
        grid_->currentId = theme.overrideId().value_or(theme.communityThemeId());
        grid_->update();
    }

    // In the order of kScaleChoices, which refresh() relies on when it uses one index for both.
    QList<QAbstractButton*> scaleButtons_;
    KitButton* restore_;
    ThemeGrid* grid_;
};

// ---------------------------------------------------------------- 2: window and start-up

class WindowSection : public QWidget {
public:
    // The tray switch mirrors a setting that is known at once. The start-up switch mirrors a
    // registration that has to be asked for, so it starts disabled and gets its state from ask().
    explicit WindowSection(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("windowSection"));
        AppSettings& s = AppScope::current().settings();
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);

        auto* window = new SettingsGroup(QStringLiteral("窗口"), this);
        tray_ = settingsSwitch(s.closeToTray, [&s](bool v) { s.setCloseToTray(v); });
        tray_->setObjectName(QStringLiteral("traySwitch"));
        window->addRow(new SettingsTile(QStringLiteral("minimize"), QStringLiteral("关闭窗口时最小化到托盘"),
                                        QStringLiteral("保持提醒监控与语音在线（托盘图标右键可真正退出）"), tray_,
                                        window->box()));
        col->addWidget(window);

        auto* startup = new SettingsGroup(QStringLiteral("开机自启"), this);
        // Not made by settingsSwitch(), because this one must act on clicks alone and must not
        // show the new state before the change has succeeded.
        launch_ = new SettingsSwitch;
        launch_->setObjectName(QStringLiteral("launchSwitch"));
        launch_->setEnabled(false);
        launchTile_ = new SettingsTile(QStringLiteral("power_settings_new"), QStringLiteral("开机自动启动"),
                                       QStringLiteral("以静默模式进入托盘，只做监控不弹窗"), launch_, startup->box());
        startup->addRow(launchTile_);
        col->addWidget(startup);
        col->addStretch(1);

        // The blocker keeps this mirroring from calling setCloseToTray() again through the
        // switch's own handler.
        QObject::connect(&s, &AppSettings::changed, this, [this, &s] {
            const QSignalBlocker quiet(tray_);
            tray_->setChecked(s.closeToTray);
        });
        // By the time clicked arrives the button has already flipped, so the argument is the
        // wanted state. The signal comes from a click, not from setChecked(), so showStatus()
        // cannot start another change.
        QObject::connect(launch_, &QAbstractButton::clicked, this, [this](bool on) {
            // The switch shows the known status until the change has been made.
            const QSignalBlocker quiet(launch_);
            launch_->setChecked(status_.value_or(false));
            zone::launch(change(QPointer<WindowSection>(this), on));
        });
        // Without a query operation there is nothing to ask: the switch stays disabled and the
        // subtitle tells the user why.
        if (startupOps().query) {
            zone::launch(ask(QPointer<WindowSection>(this)));
        } else {
            launchTile_->setSubtitle(QStringLiteral("此版本暂不支持开机自启（功能暂未开放）"));
        }
    }

    // Absent until ask() has finished, which is a different answer from a known false.
    std::optional<bool> status() const { return status_; }

private:
    // Static and given a QPointer because the user may open another section while the query runs,
    // which deletes this one. A member coroutine would then resume on a destroyed object.
    static QCoro::Task<> ask(QPointer<WindowSection> self) {
        bool on = false;
        try {
            on = co_await startupOps().query();
        } catch (...) {
            on = false;  // a status that cannot be read counts as off
        }
        if (!self) co_return;
        self->status_ = on;
        self->showStatus();
    }

    // Applies the wanted state and records it only on success. If the status was off and turning
    // it on throws, status_ stays false, the toast gives the reason and showStatus() leaves the
    // switch off.
    static QCoro::Task<> change(QPointer<WindowSection> self, bool on) {
        if (!startupOps().set) co_return;
        std::optional<QString> failure;
        try {
            co_await startupOps().set(on);
        } catch (...) {
            // Only the text is kept here; the toast needs the section, whose existence is checked
            // after the try block for both outcomes.
            failure = shownErrorText(std::current_exception());
        }
        if (!self) co_return;
        if (failure) {
            toast(self, QStringLiteral("设置失败：") + cutReplyText(*failure));
        } else {
            self->status_ = on;
        }
        self->showStatus();
    }

    // The one place that turns status_ into the look of the switch: disabled while unknown,
    // otherwise enabled and showing the known value.
    void showStatus() {
        const QSignalBlocker quiet(launch_);
        launch_->setEnabled(status_.has_value());
        launch_->setChecked(status_.value_or(false));
    }

    QAbstractButton* tray_;
    SettingsSwitch* launch_;
    SettingsTile* launchTile_;
    std::optional<bool> status_;
};

// ---------------------------------------------------------------- 3: server

// The address dialog: the three presets over the field. Its result is the trimmed text, or
// absent when it was closed without "保存".
class ServerAddressDialog : public QDialog {
public:
    // Builds the preset chips, then the field. Clicking a chip just fills the field, and the text
    // change re-marks the chips, so typing an address by hand and picking it take the same path.
    explicit ServerAddressDialog(const QString& current, QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("serverDialog"));
        setWindowTitle(QStringLiteral("服务器地址"));
        setWindowModality(Qt::WindowModal);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(24, 20, 24, 16);
        col->setSpacing(14);
        col->addWidget(new KitLabel(QStringLiteral("服务器地址"), 17, 700, Kit::themed(&ThemeGradientExt::text), this));
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        for (const DesktopSettingsScreen::ServerPreset& preset : DesktopSettingsScreen::serverPresets()) {
            auto* chip = new ColorChip(QString(), preset.label, Kit::themed(&ThemeGradientExt::primary), this);
            chip->setObjectName(QStringLiteral("presetChip"));
            // The address is what markChips() compares. The plain label is kept beside it because
            // the visible text gains and loses a suffix.
            chip->setProperty("address", preset.address);
            chip->setProperty("label", preset.label);
            // Room for the mark of the current address from the start: the row, and the dialog's
            // buttons under it, stay where they are when a chip gains it.
            chip->setMinimumWidth(
                QFontMetrics(Kit::font(12, 600)).horizontalAdvance(preset.label + QStringLiteral(" · 当前")) + 18 + 20);
            // A copy for the handler, since the preset belongs to a list that is gone once the
            // loop ends.
            const QString address = preset.address;
            QObject::connect(chip, &QAbstractButton::clicked, this, [this, address] { field_->setText(address); });
            chips_.append(chip);
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        col->addLayout(chips);
        field_ = new QLineEdit(current, this);
        field_->setObjectName(QStringLiteral("addressField"));
        field_->setPlaceholderText(AppSettings::defaultBaseUrl());
        field_->setMinimumWidth(380);
        field_->setMinimumHeight(36);
        Kit::setFont(field_, 14);
        col->addWidget(field_);
        auto* note =
            new KitLabel(QStringLiteral("点上方快捷选项自动填入；本地调试选「本机」前需先在电脑上跑起 site 服务"), 12,
                         400, Kit::themed(&ThemeGradientExt::subText), this);
        note->setWordWrap(true);
        col->addWidget(note);
        const DialogAnswers answers = addDialogAnswers(this, col, QStringLiteral("保存"));
        answers.no->setObjectName(QStringLiteral("cancelButton"));
        answers.yes->setObjectName(QStringLiteral("saveButton"));
        QObject::connect(field_, &QLineEdit::textChanged, this, [this] { markChips(); });
        // The field got its text in the constructor, before the connection above existed, so the
        // first marking has to be asked for. It needs both the chips and the field, hence its
        // place after them.
        markChips();
        field_->setFocus();
    }

    // The text as typed, including spaces at the ends; switchServer() trims it.
    QString text() const { return field_->text(); }

private:
    // Compares the whole trimmed text with each address. A space at the end still matches, but one
    // more slash does not, and then no chip is marked.
    void markChips() {
        const QString t = field_->text().trimmed();
        for (QAbstractButton* b : chips_) {
            auto* chip = static_cast<ColorChip*>(b);
            const bool current = chip->property("address").toString() == t;
            // Built from the stored label each time, so the suffix is never added twice.
            chip->setText(chip->property("label").toString() + (current ? QStringLiteral(" · 当前") : QString()));
            chip->setIcon(current ? QStringLiteral("check_circle") : QString());
            chip->setColor(current ? KitColor(Kit::argb(kCurrentGreen))
                                   : KitColor(Kit::themed(&ThemeGradientExt::primary)));
        }
    }

    QLineEdit* field_;
    QList<QAbstractButton*> chips_;
};

class ServerSection : public QWidget {
public:
    // Keeps the page because the switch itself runs there: the page lives on when another section
    // replaces this one, so the work can go on.
    ServerSection(DesktopSettingsScreen* page, QWidget* parent) : QWidget(parent), page_(page) {
        setObjectName(QStringLiteral("serverSection"));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        auto* group = new SettingsGroup(QStringLiteral("服务器连接"), this);
        KitButton* edit = settingsTextButton(QStringLiteral("修改"), QStringLiteral("editServerButton"));
        QObject::connect(edit, &QAbstractButton::clicked, this,
                         [this] { zone::launch(editAddress(QPointer<ServerSection>(this))); });
        tile_ = new SettingsTile(QStringLiteral("link"), QStringLiteral("服务器地址"), QString(), edit, group->box());
        group->addRow(tile_);
        col->addWidget(group);
        col->addStretch(1);
        QObject::connect(&AppScope::current().settings(), &AppSettings::changed, this, [this] { refresh(); });
        refresh();
    }

private:
    void refresh() { tile_->setSubtitle(AppScope::current().settings().baseUrl); }

    // Shows the dialog, waits for its end and passes the address to the page. The section, the
    // page and the dialog can each disappear during the wait, so each is held by a guarded pointer
    // and tested before it is used again.
    static QCoro::Task<> editAddress(QPointer<ServerSection> self) {
        auto* dialog = new ServerAddressDialog(AppScope::current().settings().baseUrl, self->window());
        // The dialog is a child of the window and could be destroyed with it. In that case the
        // address stays empty, and switchServer() ignores an empty one.
        QPointer<QDialog> guard(dialog);
        const bool saved = co_await awaitDialog(dialog) == QDialog::Accepted;
        QString address;
        if (guard) {
            // The text has to be read before the dialog is given up for deletion. The dialog is
            // released on every outcome, saved or not.
            address = static_cast<ServerAddressDialog*>(guard.data())->text();
            guard->deleteLater();
        }
        if (!saved || !self || !self->page_) co_return;
        // The switch runs after the dialog has closed.
        co_await self->page_->switchServer(address);
    }

    QPointer<DesktopSettingsScreen> page_;
    SettingsTile* tile_;
};

// ---------------------------------------------------------------- 4: account

class AccountSection : public QWidget {
public:
    // The section has a single row whose title, subtitle and button all depend on the login state,
    // so each change replaces the row instead of patching it.
    explicit AccountSection(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("accountSection"));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        group_ = new SettingsGroup(QStringLiteral("管理账号"), this);
        col->addWidget(group_);
        col->addStretch(1);
        QObject::connect(&AppScope::current().auth(), &AuthProvider::changed, this, [this] { rebuild(); });
        rebuild();
    }

private:
    // Shows the guest row or the account row. It can run as a result of the row's own logout
    // button, which is why clearRows() must not delete that button at once.
    void rebuild() {
        group_->clearRows();
        const AuthState& state = AppScope::current().auth().state();
        if (!state.loggedIn) {
            KitButton* login = settingsTextButton(QStringLiteral("登录"), QStringLiteral("loginButton"));
            // Nothing waits for the dialog: the row follows the login state.
            QObject::connect(login, &QAbstractButton::clicked, this, [this] { zone::launch(showLoginDialog(this)); });
            group_->addRow(new SettingsTile(QStringLiteral("admin_panel_settings"), QStringLiteral("游客模式"),
                                            QStringLiteral("登录后可提交分数 / 语音房管理"), login, group_->box()));
            return;
        }
        // Starts from the super administrator's text and replaces it for others. The community's
        // name is added when it is present and not empty, so no dangling separator appears.
        QString subtitle = QStringLiteral("超级管理员");
        if (!state.isSuperAdmin()) {
            subtitle = QStringLiteral("社区管理员");
            if (state.communityName && !state.communityName->isEmpty())
                subtitle += QStringLiteral(" · ") + cutReplyText(*state.communityName, 60, 1);
        }
        KitButton* logout = settingsTextButton(QStringLiteral("退出登录"), QStringLiteral("logoutButton"));
        QObject::connect(logout, &QAbstractButton::clicked, this,
                         [this] { zone::launch(logOut(QPointer<AccountSection>(this))); });
        // A missing and an empty user name are treated alike: the title then says just that
        // someone is logged in.
        const QString name = state.username && !state.username->isEmpty() ? cutReplyText(*state.username, 60, 1)
                                                                          : QStringLiteral("已登录");
        group_->addRow(new SettingsTile(QStringLiteral("admin_panel_settings"), name, subtitle, logout, group_->box()));
    }

    // The row changes through the provider's signal, not here. Only the toast needs the section,
    // so it is skipped if the user has moved to another section during the logout.
    static QCoro::Task<> logOut(QPointer<AccountSection> self) {
        co_await AppScope::current().auth().logout();
        if (self) toast(self, QStringLiteral("已退出登录"));
    }

    SettingsGroup* group_;
};

// ---------------------------------------------------------------- 5: about

class AboutSection : public QWidget {
public:
    explicit AboutSection(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("aboutSection"));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);

        auto* version = new SettingsGroup(QStringLiteral("版本"), this);
        KitButton* check = settingsTextButton(QStringLiteral("检查"), QStringLiteral("checkUpdateButton"));
        QObject::connect(check, &QAbstractButton::clicked, this, [this] { checkForUpdate(); });
        version->addRow(new SettingsTile(QStringLiteral("system_update"), QStringLiteral("检查更新"),
                                         QStringLiteral("有新版本会自动下载并重启更新"), check, version->box()));
        col->addWidget(version);

        auto* debug = new SettingsGroup(QStringLiteral("开发调试"), this);
        KitButton* open = settingsTextButton(QStringLiteral("打开"), QStringLiteral("openLogButton"));
        // Captures nothing from the section. When there is no root navigator the click does
        // nothing, and no log screen is created.
        QObject::connect(open, &QAbstractButton::clicked, this, [] {
            if (Navigator* root = Navigator::root()) root->push(new LogViewerScreen);
        });
        debug->addRow(new SettingsTile(QStringLiteral("article"), QStringLiteral("应用日志"),
                                       QStringLiteral("查看运行日志与崩溃记录"), open, debug->box()));
        col->addWidget(debug);

        auto* footer = new KitLabel(buildFooterText(), 11, 400, Kit::themed(&ThemeGradientExt::mutedOnBg), this);
        footer->setAlignment(Qt::AlignCenter);
        col->addSpacing(8);
        col->addWidget(footer);
        col->addStretch(1);
    }

private:
    void checkForUpdate() { zone::launch(checkAndRunWindowsUpdate(this)); }
};

// ---------------------------------------------------------------- the rail

struct RailEntry {
    // Both are UTF-8 literals, kept as plain pointers so that the table can be constexpr; RailItem
    // converts the label.
    const char* icon;
    const char* label;
};
// The position is the section's number: entry 3 opens what buildSection(3) returns, so the two
// must be reordered together. With too few entries the rest would hold null pointers, and with too
// many the code would not compile.
constexpr RailEntry kRail[DesktopSettingsScreen::kSectionCount] = {
    {"notifications_active", "提醒"},
    {"palette", "外观"},
    {"web_asset", "窗口与启动"},
    {"dns", "服务器"},
    {"person", "账号"},
    {"info", "关于"},
};

// One entry of the rail. It is checkable, but the entries form no exclusive group:
// DesktopSettingsScreen::setSection() keeps exactly one of them checked.
class RailItem : public QAbstractButton {
public:
    RailItem(const RailEntry& entry, QWidget* parent) : QAbstractButton(parent), icon_(entry.icon) {
        setText(QString::fromUtf8(entry.label));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(40);
        Kit::followTextScale(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // In the 180 px rail an item's plate runs from x = 8 to 172. The icon's box starts at 18,
        // and the label at 48 with 120 px of room, so it ends 4 px before the plate does.
        const QRectF r = QRectF(rect()).adjusted(8, 2, -8, -2);
        // The chosen section is marked by a veil that deepens the gradient under its title: a wash
        // of the title's own colour took the white title below 4.5:1 on the gradient's blue corner.
        const QColor hl = isChecked() ? Kit::veil(0.16) : QColor(Qt::transparent);
        const QFont font = Kit::font(13, isChecked() ? 700 : 400);
        // The ink is chosen against the plate under the text, so the veil colour and the font have
        // to be settled first.
        const QColor ink = Kit::inkOn(this, isChecked() ? Kit::colors().titleOnBg : Kit::colors().mutedOnBg, hl, font);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(hl);
            p.drawRoundedRect(r, 10, 10);
        }
        Kit::drawIcon(p, QRectF(r.left() + 10, r.top(), 22, r.height()), icon_, 18, ink);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(r.left() + 40, r.top(), r.width() - 44, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
    }

private:
    const char* icon_;
};

}  // namespace

// Builds the rail and an empty scroll area. No section is created yet; that waits for the first
// show or the first call of sectionWidget(), so a page that is never opened asks for nothing.
DesktopSettingsScreen::DesktopSettingsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("desktopSettingsScreen"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* rail = new QWidget(this);
    rail->setObjectName(QStringLiteral("settingsRail"));
    rail->setFixedWidth(180);
    auto* rc = new QVBoxLayout(rail);
    rc->setContentsMargins(0, 14, 0, 14);
    rc->setSpacing(2);
    for (int i = 0; i < kSectionCount; ++i) {
        auto* item = new RailItem(kRail[i], rail);
        item->setObjectName(QStringLiteral("rail_%1").arg(i));
        connect(item, &QAbstractButton::clicked, this, [this, i] { setSection(i); });
        rail_.append(item);
        rc->addWidget(item);
    }
    rc->addStretch(1);
    row->addWidget(rail);

    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(128,128,128,60);"));
    row->addWidget(divider);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("settingsScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // With the viewport unfilled as well as the area, the background behind the page shows through
    // the section.
    scroll_->viewport()->setAutoFillBackground(false);
    row->addWidget(scroll_, 1);
    // Marks the entry directly, because setSection() would also build the section at once.
    rail_.first()->setChecked(true);
}

DesktopSettingsScreen::~DesktopSettingsScreen() = default;

// Builds the section on the first show only. Hiding and showing the page again keeps the section
// and what was typed in it.
void DesktopSettingsScreen::showEvent(QShowEvent* event) {
    if (!current_) showSection();
    QWidget::showEvent(event);
}

// Lets a caller have the section before the page was ever shown, by the same late construction as
// in showEvent().
QWidget* DesktopSettingsScreen::sectionWidget() {
    if (!current_) showSection();
    return current_;
}

// Numbers out of range go to the nearest section: -1 opens the first, a too large one the last.
// Choosing the section that is already open builds it again.
void DesktopSettingsScreen::setSection(int index) {
    section_ = std::clamp(index, 0, kSectionCount - 1);
    // Sets every entry, including the clicked one: a click on the entry that was already checked
    // has just unchecked it, and this checks it again.
    for (int i = 0; i < rail_.size(); ++i) rail_[i]->setChecked(i == section_);
    showSection();
}

void DesktopSettingsScreen::showSection() {
    // A section opened anew is built anew: the start-up status is asked again, the filter fields
    // start from the saved values.
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* col = new QVBoxLayout(holder);
    col->setContentsMargins(18, 18, 18, 18);
    // The section is created as a child of the page, then moves into the holder with addWidget(),
    // so it is deleted together with the holder.
    current_ = buildSection(section_);
    col->addWidget(current_);
    col->addStretch(1);                 // a short section stays at the top instead of spreading its groups
    setScrollContent(scroll_, holder);  // deletes the previous one
}

// Numbers follow kRail. The last section is the default case, so every path returns a widget.
QWidget* DesktopSettingsScreen::buildSection(int index) {
    switch (index) {
        case 0:
            return new AlertSection(this);
        case 1:
            return new AppearanceSection(this);
        case 2:
            return new WindowSection(this);
        case 3:
            // The page is passed twice: once as the object that performs the server switch, once
            // as the parent.
            return new ServerSection(this, this);
        case 4:
            return new AccountSection(this);
        default:
            return new AboutSection(this);
    }
}

// Replaces the operations for later calls. A window section that is already open keeps the status
// it has asked for, so set them before opening it.
void DesktopSettingsScreen::setStartupLaunchOps(StartupLaunchOps ops) {
    startupOps() = std::move(ops);
}

const StartupLaunchOps& DesktopSettingsScreen::startupLaunchOps() {
    return startupOps();
}

// The first label shows just the host of the default address, while its chip fills in the whole
// address.
QList<DesktopSettingsScreen::ServerPreset> DesktopSettingsScreen::serverPresets() {
    const QString online = AppSettings::defaultBaseUrl();
    return {
        {QStringLiteral("线上 ") + QUrl(online).host(), online},
        {QStringLiteral("本机 127.0.0.1"), QStringLiteral("http://127.0.0.1")},
        {QStringLiteral("局域网"), QStringLiteral("http://192.168.1.100:3000")},
    };
}

// Points the whole app at another server, one step after the other. The address is taken by value
// because the coroutine goes on after its caller's variable may be gone. Blank text changes
// nothing.
QCoro::Task<> DesktopSettingsScreen::switchServer(QString address) {
    QPointer<DesktopSettingsScreen> self(this);
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) co_return;
    AppScope& scope = AppScope::current();
    AppSettings& settings = scope.settings();
    settings.setBaseUrl(trimmed);
    // Read back from the settings, so that the client and the push channel both get the address
    // that was really saved. It is a copy, so a change of the setting during the waits below does
    // not alter it.
    const QString saved = settings.baseUrl;
    // Awaited first, so that restoring the login and loading the communities begin after the
    // client has been given the new address.
    co_await scope.api().reconfigure(saved);
    // Nothing the previous server said may answer for the new one: its cached win rates and
    // banners go, and the push channel follows the new address (else its snapshots would mix
    // with the new server's polls on the dashboard).
    scope.apis().clearCaches();
    LivePush::instance().connect(saved);
    co_await scope.auth().restore();
    co_await scope.communities().load(true);
    // The steps above use shared objects and not the page, so they can finish after the page is
    // gone; the message alone needs it.
    if (self) toast(self, QStringLiteral("服务器已切换"));
}
