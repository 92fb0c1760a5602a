#include "screens/admin/admin_settings_screen.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "api/apis.h"
#include "base/zone.h"
#include "json/reply_text.h"
#include "screens/admin/admin_kit.h"
#include "state/app_scope.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_parts.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {

// A section heading: a short bar in the primary colour and the bold title.
class SettingsSection : public QWidget {
public:
    SettingsSection(const QString& title, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 0, 2);
        row->addWidget(new KitLabel(title, 15, 700, std::nullopt, this));
        row->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Kit::colors().primary);
        p.drawRoundedRect(QRectF(0, height() / 2.0 - 6, 4, 14), 2, 2);
    }
};

struct SettingsNumber {
    const char* name;
    const char* label;
};

}  // namespace

AdminSettingsScreen::AdminSettingsScreen(QWidget* parent) : admin::AdminPage(parent) {
    setObjectName(QStringLiteral("adminSettings"));
    auto* body = new QWidget(this);
    auto* bodyCol = new QVBoxLayout(body);
    bodyCol->setContentsMargins(0, 0, 0, 0);
    state_ = new admin::StateBody(body);
    bodyCol->addWidget(state_, 1);

    form_ = new QWidget();
    auto* col = new QVBoxLayout(form_);
    col->setContentsMargins(16, 10, 16, 24);
    col->setSpacing(8);
    const auto card = [this, col]() {
        auto* c = new AppCard(nullptr, AppCardOptions{QMargins(14, 12, 14, 12), 14, {}, {}, {}}, form_);
        c->contentLayout()->setSpacing(10);
        col->addWidget(c);
        return c;
    };
    const auto number = [](QWidget* parent, const char* name, const char* label) {
        QLineEdit* e = admin::field(parent, QString::fromLatin1(name));
        e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        return admin::labelled(QString::fromUtf8(label), e, parent);
    };
    const auto segmentRow = [this](QWidget* parent, const QString& caption, const QString& key,
                                   const QList<std::pair<QString, QString>>& choices) {
        auto* row = new QHBoxLayout();
        row->addWidget(new KitLabel(caption, 13, 400, std::nullopt, parent));
        for (const auto& [value, label] : choices) {
            auto* b = new admin::Chip(label, false, parent);
            b->setObjectName(key + u':' + value);
            b->setProperty("segmentKey", key);
            b->setProperty("segmentValue", value);
            connect(b, &QAbstractButton::clicked, this, [this, key, value] {
                if (key == QLatin1String("sort"))
                    chooseSortMode(value);
                else
                    chooseGroupMode(value);
            });
            row->addWidget(b);
        }
        row->addStretch(1);
        return row;
    };

    col->addWidget(new SettingsSection(QStringLiteral("基础"), form_));
    AppCard* basic = card();
    displayName_ = admin::field(basic, QStringLiteral("display_name"));
    basic->contentLayout()->addWidget(admin::labelled(QStringLiteral("显示名"), displayName_, basic));
    description_ = new QPlainTextEdit(basic);
    description_->setObjectName(QStringLiteral("description"));
    Kit::setFont(description_, 14);
    fitTextLines(description_, 2, 2);
    basic->contentLayout()->addWidget(admin::labelled(QStringLiteral("群描述"), description_, basic));
    basic->contentLayout()->addLayout(segmentRow(
        basic, QStringLiteral("分组页默认排序："), QStringLiteral("sort"),
        {{QStringLiteral("score"), QStringLiteral("按分数")}, {QStringLiteral("slot"), QStringLiteral("按位置")}}));
    basic->contentLayout()->addLayout(segmentRow(
        basic, QStringLiteral("分组依据："), QStringLiteral("group"),
        {{QStringLiteral("score"), QStringLiteral("固定分")}, {QStringLiteral("dynamic"), QStringLiteral("动态分")}}));

    col->addWidget(new SettingsSection(QStringLiteral("自动胜率调分"), form_));
    AppCard* autoCard = card();
    auto_ = new QCheckBox(QStringLiteral("启用自动调分"), autoCard);
    auto_->setObjectName(QStringLiteral("auto_winrate_enabled"));
    Kit::setFont(auto_, 14);
    autoCard->contentLayout()->addWidget(auto_);
    auto* row1 = new QHBoxLayout();
    row1->addWidget(number(autoCard, "auto_winrate_games", "周期局数"), 1);
    row1->addWidget(number(autoCard, "auto_winrate_min_duration_minutes", "最短时长(分)"), 1);
    autoCard->contentLayout()->addLayout(row1);
    auto* row2 = new QHBoxLayout();
    for (const SettingsNumber& n : {SettingsNumber{"auto_winrate_high_threshold", "高胜率阈值%"},
                                    SettingsNumber{"auto_winrate_high_adjustment", "加分"},
                                    SettingsNumber{"auto_winrate_low_threshold", "低胜率阈值%"},
                                    SettingsNumber{"auto_winrate_low_adjustment", "减分"}})
        row2->addWidget(number(autoCard, n.name, n.label), 1);
    autoCard->contentLayout()->addLayout(row2);

    col->addWidget(new SettingsSection(QStringLiteral("活跃度统计"), form_));
    AppCard* activity = card();
    auto* row3 = new QHBoxLayout();
    for (const SettingsNumber& n :
         {SettingsNumber{"activity_window_days", "时间窗(天)"}, SettingsNumber{"activity_threshold_games", "场次阈值"},
          SettingsNumber{"activity_min_duration_minutes", "最短时长(分)"}})
        row3->addWidget(number(activity, n.name, n.label), 1);
    activity->contentLayout()->addLayout(row3);

    auto* saveButton = new GradientButton(QStringLiteral("保存设置"), QStringLiteral("save"), {}, true, form_);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setOnTap([this] { zone::launch(save()); });
    col->addSpacing(6);
    col->addWidget(saveButton);
    col->addStretch(1);

    QScrollArea* scroll = kitScrollArea(new DesktopBody(form_, 760), body);
    scroll->setObjectName(QStringLiteral("formScroll"));
    bodyCol->addWidget(scroll, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AdaptivePageScaffold(QStringLiteral("群体设置"), body, {}, this));
    setForm(admin::AdminSettingsForm{});
    render();
}

QLineEdit* AdminSettingsScreen::numberField(const QString& name) const {
    return form_->findChild<QLineEdit*>(name);
}

QAbstractButton* AdminSettingsScreen::segment(const QString& key, const QString& value) const {
    return form_->findChild<QAbstractButton*>(key + u':' + value);
}

void AdminSettingsScreen::chooseSortMode(const QString& mode) {
    sortMode_ = mode;
    refreshSegments();
}

void AdminSettingsScreen::chooseGroupMode(const QString& mode) {
    groupMode_ = mode;
    refreshSegments();
}

void AdminSettingsScreen::refreshSegments() {
    // A mode outside the choices selects no segment; it stays as it is until one is chosen.
    for (admin::Chip* chip : form_->findChildren<admin::Chip*>()) {
        const QString key = chip->property("segmentKey").toString();
        chip->setSelected((key == QLatin1String("sort") ? sortMode_ : groupMode_) ==
                          chip->property("segmentValue").toString());
    }
}

admin::AdminSettingsForm AdminSettingsScreen::form() const {
    admin::AdminSettingsForm f;
    f.displayName = displayName_->text();
    f.description = description_->toPlainText();
    f.sortMode = sortMode_;
    f.groupMode = groupMode_;
    f.autoEnabled = auto_->isChecked();
    f.games = numberField(QStringLiteral("auto_winrate_games"))->text();
    f.highThreshold = numberField(QStringLiteral("auto_winrate_high_threshold"))->text();
    f.lowThreshold = numberField(QStringLiteral("auto_winrate_low_threshold"))->text();
    f.highAdjustment = numberField(QStringLiteral("auto_winrate_high_adjustment"))->text();
    f.lowAdjustment = numberField(QStringLiteral("auto_winrate_low_adjustment"))->text();
    f.autoMinDuration = numberField(QStringLiteral("auto_winrate_min_duration_minutes"))->text();
    f.activityDays = numberField(QStringLiteral("activity_window_days"))->text();
    f.activityGames = numberField(QStringLiteral("activity_threshold_games"))->text();
    f.activityMinDuration = numberField(QStringLiteral("activity_min_duration_minutes"))->text();
    return f;
}

void AdminSettingsScreen::setForm(const admin::AdminSettingsForm& f) {
    displayName_->setText(f.displayName);
    description_->setPlainText(f.description);
    sortMode_ = f.sortMode;
    groupMode_ = f.groupMode;
    auto_->setChecked(f.autoEnabled);
    numberField(QStringLiteral("auto_winrate_games"))->setText(f.games);
    numberField(QStringLiteral("auto_winrate_high_threshold"))->setText(f.highThreshold);
    numberField(QStringLiteral("auto_winrate_low_threshold"))->setText(f.lowThreshold);
    numberField(QStringLiteral("auto_winrate_high_adjustment"))->setText(f.highAdjustment);
    numberField(QStringLiteral("auto_winrate_low_adjustment"))->setText(f.lowAdjustment);
    numberField(QStringLiteral("auto_winrate_min_duration_minutes"))->setText(f.autoMinDuration);
    numberField(QStringLiteral("activity_window_days"))->setText(f.activityDays);
    numberField(QStringLiteral("activity_threshold_games"))->setText(f.activityGames);
    numberField(QStringLiteral("activity_min_duration_minutes"))->setText(f.activityMinDuration);
    refreshSegments();
}

void AdminSettingsScreen::render() {
    showFormOrState(state_, findChild<QScrollArea*>(QStringLiteral("formScroll")), loading_);
}

QCoro::Task<> AdminSettingsScreen::load() {
    QPointer<AdminSettingsScreen> self(this);
    beginLoad();
    std::optional<QJsonObject> settings = co_await fetch(AppScope::current().apis().adminSettings());
    if (!self) co_return;
    if (settings) {
        try {
            const admin::AdminSettingsForm f = admin::settingsFormFrom(*settings);
            last_ = std::move(*settings);
            setForm(f);
        } catch (...) {
            error_ = shownErrorText(std::current_exception());
        }
    }
    endLoad();
}

QCoro::Task<> AdminSettingsScreen::save() {
    co_await write(AppScope::current().apis().setAdminSettings(admin::settingsObjectFrom(form())),
                   QStringLiteral("设置已保存"), false);
}
