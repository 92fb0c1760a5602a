// Notifications through the Windows toast facility (services/toast_win.*), or the tray's balloon
// where there is no such facility (older systems, Wine) or it refuses a toast. The toast document
// is built by toastXml, so room and player names from the server cannot add elements to it.
#include <windows.h>

#include <shobjidl.h>

#include <QUuid>

#include "base/app_logger.h"
#include "json/reply_text.h"
#include "services/notification_service.h"
#include "services/toast_shortcut_win.h"
#include "services/toast_win.h"

namespace {

const QString kTag = QStringLiteral("Notify");

struct ToastState {
    bool initialised = false;
    bool toasts = false;  // the toast facility is there; otherwise the balloon shows
    bool unavailableLogged = false;
};

ToastState& toastState() {
    static ToastState state;
    return state;
}

QString fromWide(const std::wstring& text) {
    return QString::fromWCharArray(text.c_str(), qsizetype(text.size()));
}

void showBalloon(const QString& title, const QString& body, const QString& why) {
    if (NotificationService::showFallback(title, body)) return;
    AppLogger::warning(kTag, QStringLiteral("通知无法显示（") + why + QStringLiteral("），托盘也不可用"));
}

}  // namespace

bool NotificationService::initialised() {
    return toastState().initialised;
}

void NotificationService::resetForTests() {
    toastState() = ToastState{};
}

QCoro::Task<> NotificationService::init() {
    ToastState& s = toastState();
    if (s.initialised) co_return;
    s.toasts = toast_win::available();
    if (s.toasts) {
        // Toasts of a program that was not installed as a package are shown only when a Start-menu
        // shortcut to it carries the id; made once, and left alone afterwards while it is right.
        if (toast_shortcut::ensureForThisProgram() == toast_shortcut::Outcome::Failed)
            AppLogger::warning(kTag, QStringLiteral("无法创建开始菜单快捷方式，通知可能不会显示"));
        if (FAILED(SetCurrentProcessExplicitAppUserModelID(toast_shortcut::kAppUserModelId)))
            AppLogger::warning(kTag, QStringLiteral("无法设置程序的通知标识"));
    } else if (!s.unavailableLogged) {
        s.unavailableLogged = true;
        AppLogger::info(kTag, QStringLiteral("系统通知不可用，改用托盘气泡提示"));
    }
    s.initialised = true;
    co_return;
}

QCoro::Task<> NotificationService::show(int, QString title, QString body, bool, bool) {
    co_await init();
    const QString shownTitle = cutReplyText(title, 120, 1);
    const QString shownBody = cutReplyText(body);
    if (!toastState().toasts) {
        showBalloon(shownTitle, shownBody, QStringLiteral("没有系统通知"));
        co_return;
    }
    const QString xml = toastXml(shownTitle, shownBody);
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(16);
    const toast_win::Result r =
        toast_win::show(toast_shortcut::kAppUserModelId, xml.toStdWString(), tag.toStdWString());
    if (r.outcome == toast_win::Outcome::Shown) co_return;
    const QString why = fromWide(r.detail);
    AppLogger::warning(kTag, QStringLiteral("系统通知无法显示：") + why + QStringLiteral("，改用托盘气泡"));
    showBalloon(shownTitle, shownBody, why);
}
