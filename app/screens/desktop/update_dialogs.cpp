/*
 * Runs an interactive update as a chain of coroutines: check the server, offer the version,
 * download and unpack with a progress dialog, then install and restart. The page that asked may be
 * destroyed during any wait, so it is held in a QPointer and tested again after each one. The
 * silent flag suppresses the toasts about checking, a failed check and being up to date; an offer,
 * and a failure after it was accepted, are still shown. The progress dialog keeps the last byte
 * counts and stage and derives its bar and text from them.
 */
#include "screens/desktop/update_dialogs.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "base/app_logger.h"
#include "base/zone.h"
#include "json/reply_text.h"
#include "platform/platform_error.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "theme/theme_gradient_ext.h"
#include "widgets/kit_dialogs.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/page_kit.h"
#include "widgets/toast.h"

namespace {

// Binary megabytes with one decimal: 15728640 bytes give "15.0".
QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

// Without an application scope there are no settings to ask, and the address is empty.
QString savedBaseUrl() {
    return AppScope::exists() ? AppScope::current().settings().baseUrl : QString();
}

QLabel* dialogLabel(const QString& text, double px, int weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // the version name comes from the server
    label->setWordWrap(true);
    Kit::setFont(label, px, weight);
    return label;
}

// The progress dialog belongs to a whole window rather than to the page, so leaving the page does
// not delete it in mid-download. A null result makes a dialog without a parent.
QWidget* topLevelHost(QWidget* context) {
    if (Navigator* root = Navigator::root()) return root->window();
    return context ? context->window() : nullptr;
}

}  // namespace

UpdateOfferDialog::UpdateOfferDialog(const AppUpdateInfo& info, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("updateOfferDialog"));
    setWindowTitle(QStringLiteral("发现新版本"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    layout->addWidget(dialogLabel(QStringLiteral("发现新版本"), 18, 700, this));
    layout->addWidget(dialogLabel(offerText(info), 14, 400, this));
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* later = new KitButton(KitButton::Variant::Text, QStringLiteral("稍后再说"), {}, this);
    auto* now =
        new KitButton(KitButton::Variant::Raised, QStringLiteral("立即更新"), QStringLiteral("system_update"), this);
    later->setObjectName(QStringLiteral("later"));
    now->setObjectName(QStringLiteral("updateNow"));
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    connect(now, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(later);
    buttons->addWidget(now);
    layout->addLayout(buttons);
    // Enter accepts the offer.
    now->setDefault(true);
}

// A name of 61 characters is cut to 60 plus "…"; one of exactly 60 stays whole.
QString UpdateOfferDialog::offerText(const AppUpdateInfo& info) {
    // A name from the server is shown, but not at any length.
    const QString name =
        info.versionName.size() > 60 ? info.versionName.left(60) + QStringLiteral("…") : info.versionName;
    return QStringLiteral("版本 ") + name + QStringLiteral(" · ") + megabytes(info.size) + QStringLiteral(" MB\n\n") +
           QStringLiteral("下载后将自动完成更新并重启。");
}

// The window hints leave a title bar without a close button. Closing by other means ends in
// reject(), which this class overrides to do nothing, so the dialog stays open.
UpdateProgressDialog::UpdateProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("updateProgressDialog"));
    setWindowTitle(QStringLiteral("正在更新"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(12);
    layout->addWidget(dialogLabel(QStringLiteral("正在更新"), 18, 700, this));
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(8);
    const QColor accent = Kit::colors().primary;
    bar_->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 4px; background: %1; }"
                                       "QProgressBar::chunk { border-radius: 4px; background: %2; }")
                            .arg(Kit::withOpacity(accent, 0.18).name(QColor::HexArgb), accent.name(QColor::HexArgb)));
    layout->addWidget(bar_);
    status_ = dialogLabel(QString(), 14, 400, this);
    layout->addWidget(status_);
    QLabel* note = dialogLabel(QStringLiteral("完成后将自动重启，请不要手动关闭程序"), 12, 400, this);
    note->setStyleSheet(QStringLiteral("color: #8a8f98;"));
    layout->addWidget(note);
    // Needs both bar_ and status_. With no numbers yet the bar starts as indeterminate and the
    // text is empty.
    refresh();
}

// No value means that the bar should show activity without a position: the total is unknown or
// nothing has arrived yet. More bytes than announced are held at 1.0.
std::optional<double> UpdateProgressDialog::fraction(qint64 received, qint64 total) {
    if (total < 1 || received < 1) return std::nullopt;
    const double f = double(received) / double(total);
    if (!(f > 0)) return std::nullopt;
    return std::clamp(f, 0.0, 1.0);
}

// With 26214400 of 52428800 bytes the text is the stage followed by "25.0 / 50.0 MB（50%）". At 0
// bytes of a known total it says 0%, although the bar is still indeterminate.
QString UpdateProgressDialog::progressText(qint64 received, qint64 total, const QString& stage) {
    if (total <= 0) return stage;
    const double f = fraction(received, total).value_or(0.0);
    return stage + u' ' + megabytes(received) + QStringLiteral(" / ") + megabytes(total) + QStringLiteral(" MB（") +
           QString::number(f * 100, 'f', 0) + QStringLiteral("%）");
}

void UpdateProgressDialog::setProgress(qint64 received, qint64 total, const QString& stage) {
    received_ = received;
    total_ = total;
    stage_ = stage;
    refresh();
}

// The byte counts stay, so a stage set after the download still shows the final figures behind it.
void UpdateProgressDialog::setStage(const QString& stage) {
    stage_ = stage;
    refresh();
}

QString UpdateProgressDialog::statusText() const {
    return status_->text();
}
// A range of 0 to 0 is Qt's form of a busy bar, so a maximum above 0 means a real position.
bool UpdateProgressDialog::isDeterminate() const {
    return bar_->maximum() > 0;
}

void UpdateProgressDialog::refresh() {
    if (const auto f = fraction(received_, total_)) {
        bar_->setRange(0, 1000);
        // A thousand steps move more smoothly than whole percents: a fraction of 0.3337 puts the
        // bar at 333.
        bar_->setValue(int(*f * 1000));
    } else {
        bar_->setRange(0, 0);  // indeterminate
    }
    status_->setText(progressText(received_, total_, stage_));
}

// After the first co_await `context` may point to a destroyed widget; from there on only `page`
// may be used.
QCoro::Task<> checkAndRunWindowsUpdate(QWidget* context, bool silentWhenNone) {
    QPointer<QWidget> page = context;
    if (!silentWhenNone && page) toast(page, QStringLiteral("正在检查更新…"));
    std::optional<AppUpdateInfo> offer;
    QString failure;
    const QString baseUrl = savedBaseUrl();
    try {
        offer = co_await AppUpdater::checkOrThrow(baseUrl);
    } catch (...) {
        failure = shownErrorText(std::current_exception());
        // Logged before the page is tested, so a failed check leaves a trace even in silent mode
        // or when the page has gone.
        AppLogger::warning(QStringLiteral("Updater"), QStringLiteral("检查更新失败: ") + failure);
    }
    if (!page) co_return;
    if (!failure.isEmpty()) {
        // A check that could not be made is not "up to date".
        if (!silentWhenNone) toast(page, QStringLiteral("更新失败：") + failure);
        co_return;
    }
    if (!offer) {
        if (!silentWhenNone) toast(page, QStringLiteral("已是最新版本"));
        co_return;
    }

    auto* dialog = new UpdateOfferDialog(*offer, page->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int answer = co_await awaitDialog(dialog);
    // The page can disappear while the offer is open, and then even an accepted offer is dropped.
    if (answer != QDialog::Accepted || !page) co_return;
    QWidget* asking = page;
    const AppUpdateInfo chosen = *offer;
    co_await runWindowsUpdateDownload(asking, chosen);
}

// `info` is taken by value: the coroutine's frame owns the copy, which must last through the
// download and the install. If the page goes away, the download continues and only the final toast
// is left out.
QCoro::Task<> runWindowsUpdateDownload(QWidget* context, AppUpdateInfo info) {
    QPointer<QWidget> page = context;
    // The parent window may delete the dialog during a wait, so it too is held weakly and tested
    // before each use.
    QPointer<UpdateProgressDialog> dialog = new UpdateProgressDialog(topLevelHost(context));
    dialog->setProgress(0, info.size, QStringLiteral("下载中"));
    dialog->open();
    // The callback holds a reference to this variable, which lives in the coroutine's frame and
    // stays valid while the download is awaited.
    qint64 lastTotal = info.size;
    // Built before the co_await: a capturing lambda made inside the awaited expression is
    // destroyed twice by g++ 12.
    const AppUpdater::Progress onProgress = [dialog, &lastTotal](qint64 received, qint64 total) {
        // Without a length from the server the offer's size stays the total.
        if (total < 1) total = lastTotal;
        // A length reported once is kept: after an offer of 50 MB and a report of 48 MB, a later
        // call without a length uses 48.
        lastTotal = total;
        if (dialog) dialog->setProgress(received, total, QStringLiteral("下载中"));
    };
    const QString baseUrl = savedBaseUrl();
    QString failure;
    try {
        const QString folder = co_await AppUpdater::downloadAndExtract(baseUrl, info, onProgress);
        if (dialog) dialog->setStage(QStringLiteral("解压完成，准备重启更新…"));
        // Errors from the download and from the install reach the same catch. On success the
        // dialog is left open until the program ends.
        co_await AppUpdater::installApk(folder, info.version);
        co_return;  // the program is ending
    } catch (...) {
        failure = shownErrorText(std::current_exception());
    }
    AppLogger::warning(QStringLiteral("Updater"), QStringLiteral("更新失败: ") + failure);
    if (dialog) {
        // reject() does nothing in this dialog, so it is hidden directly and deleted once control
        // is back in the event loop.
        dialog->hide();
        dialog->deleteLater();
    }
    if (page) toast(page, QStringLiteral("更新失败：") + failure);
}
