#include "screens/admin/admin_tools_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "api/apis.h"
#include "base/zone.h"
#include "json/json_readers.h"
#include "screens/admin/admin_kit.h"
#include "screens/admin/admin_rules.h"
#include "state/app_scope.h"
#include "state/community_provider.h"
#include "widgets/desktop_body.h"
#include "widgets/kit_dialogs.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

AdminToolsScreen::AdminToolsScreen(QWidget* parent) : admin::AdminPage(parent) {
    setObjectName(QStringLiteral("adminTools"));
    auto* body = new QWidget(this);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    body_ = new admin::StateBody(body);
    col->addWidget(body_, 1);
    QWidget* refresh = admin::refreshButton(
        this, [this] { reload(); }, false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AdaptivePageScaffold(QStringLiteral("数据工具"), body, {refresh}, this));
    render();
}

QString AdminToolsScreen::progressLine(const QString& key, const QJsonValue& v) {
    QString text;
    if (v.isObject())
        text = QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    else if (v.isArray())
        text = QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    else if (v.isDouble())
        text = J::isWholeNumber(v) ? QString::number(v.toInteger()) : QString::number(v.toDouble(), 'g', 17);
    else if (v.isBool())
        text = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    else if (v.isNull())
        text = QStringLiteral("null");
    else
        text = v.toString();
    return key + QStringLiteral(": ") + admin::shown(text, 300);
}

QCoro::Task<> AdminToolsScreen::load() {
    QPointer<AdminToolsScreen> self(this);
    // Its failures say nothing (the last progress stays, the usage empties): no error to clear.
    loading_ = true;
    render();
    const auto& community = AppScope::current().communities().selected();
    const QString slug = community ? community->slug : QString();
    Apis& apis = AppScope::current().apis();
    try {
        QJsonObject progress = co_await apis.autoWinrateProgress();
        if (!self) co_return;
        progress_ = std::move(progress);
    } catch (...) {
        // The last progress stays on show.
    }
    if (!self) co_return;
    if (!slug.isEmpty()) {
        QList<QJsonObject> usage;
        try {
            usage = co_await apis.voiceUsageStats(slug);
        } catch (...) {
            usage.clear();
        }
        if (!self) co_return;
        usage_ = std::move(usage);
    }
    endLoad();
}

QCoro::Task<> AdminToolsScreen::reset() {
    QPointer<AdminToolsScreen> self(this);
    const bool yes =
        co_await askConfirm(this, QStringLiteral("重置自动胜率进度"),
                            QStringLiteral("所有玩家的自动调分周期计数清零，确定？"), QStringLiteral("重置"));
    if (!yes || !self) co_return;
    co_await write(AppScope::current().apis().resetAutoWinrateProgress(), QStringLiteral("已重置"), true);
}

void AdminToolsScreen::render() {
    if (loading_) return body_->showLoading();
    auto* column = new QWidget();
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(16, 12, 16, 24);
    col->setSpacing(10);
    col->addWidget(new KitLabel(QStringLiteral("自动胜率调分进度"), 15, 700, std::nullopt, column));
    auto* progressCard = new AppCard(nullptr, AppCardOptions{QMargins(14, 12, 14, 12), 14, {}, {}, {}}, column);
    progressCard->setObjectName(QStringLiteral("progressCard"));
    if (!progress_ || progress_->isEmpty()) {
        progressCard->contentLayout()->addWidget(new KitLabel(QStringLiteral("暂无进度数据"), 13, 400,
                                                              Kit::themed(&ThemeGradientExt::subText), progressCard));
    } else {
        int n = 0;
        for (auto it = progress_->begin(); it != progress_->end() && n < 12; ++it, ++n) {
            auto* line = new KitLabel(progressLine(it.key(), it.value()), 13, 400, std::nullopt, progressCard);
            line->setObjectName(QStringLiteral("progressLine"));
            line->setWordWrap(true);
            line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2 + 2);
            progressCard->contentLayout()->addWidget(line);
        }
    }
    col->addWidget(progressCard);
    auto* resetButton = new KitButton(KitButton::Variant::Outlined, QStringLiteral("重置自动调分进度"),
                                      QStringLiteral("restart_alt"), column);
    resetButton->setObjectName(QStringLiteral("resetButton"));
    connect(resetButton, &QPushButton::clicked, this, [this] { zone::launch(reset()); });
    col->addWidget(resetButton, 0, Qt::AlignLeft);
    col->addSpacing(8);
    col->addWidget(new KitLabel(QStringLiteral("语音房使用统计（近7天）"), 15, 700, std::nullopt, column));
    if (usage_.isEmpty()) {
        auto* none =
            new KitLabel(QStringLiteral("暂无语音使用数据"), 13, 400, Kit::themed(&ThemeGradientExt::subText), column);
        none->setObjectName(QStringLiteral("noUsage"));
        col->addWidget(none);
    }
    for (const QJsonObject& u : usage_.mid(0, 12)) {
        auto* row = new QHBoxLayout();
        auto* name = new KitLabel(admin::shown(J::s(u, QStringLiteral("nickname")).value_or(QStringLiteral("?")), 60),
                                  13.5, 600, std::nullopt, column);
        name->setObjectName(QStringLiteral("usageName"));
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(name, 1);
        row->addWidget(
            new KitLabel(QStringLiteral("在线 %1 · 说话 %2")
                             .arg(admin::durationText(J::i(u, QStringLiteral("online_seconds")).value_or(0)),
                                  admin::durationText(J::i(u, QStringLiteral("speaking_seconds")).value_or(0))),
                         12, 400, Kit::themed(&ThemeGradientExt::subText), column));
        col->addLayout(row);
    }
    col->addStretch(1);
    body_->showContent(new DesktopBody(column, 760));
}
