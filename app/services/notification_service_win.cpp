// Notifications through the Windows toast facility. The toast document is built by toastXml, so
// room and player names from the server cannot add elements to it.
#include <shobjidl.h>
#include <windows.h>
#include <winrt/Windows.Data.Xml.Dom.h>
#include <winrt/Windows.UI.Notifications.h>
#include <QUuid>

#include "json/reply_text.h"
#include "base/app_logger.h"
#include "services/notification_service.h"
#include "services/toast_shortcut_win.h"

namespace {

const wchar_t* const kAppId = toast_shortcut::kAppUserModelId;

struct ToastState {
    bool initialised = false;
};

ToastState& toastState() {
    static ToastState state;
    return state;
}

}  // namespace

bool NotificationService::initialised() {
    return toastState().initialised;
}

void NotificationService::resetForTests() {
    toastState() = ToastState{};
}

QCoro::Task<> NotificationService::init() {
    if (toastState().initialised) co_return;
    try {
        winrt::init_apartment(winrt::apartment_type::single_threaded);
    } catch (...) {
        // Already initialised by the host: fine.
    }
    // Toasts of a program that was not installed as a package are shown only when a Start-menu
    // shortcut to it carries the id; made once, and left alone afterwards while it is right.
    if (toast_shortcut::ensureForThisProgram() == toast_shortcut::Outcome::Failed)
        AppLogger::warning(QStringLiteral("Notify"), QStringLiteral("无法创建开始菜单快捷方式，通知可能不会显示"));
    if (SUCCEEDED(SetCurrentProcessExplicitAppUserModelID(kAppId))) toastState().initialised = true;
    co_return;
}

QCoro::Task<> NotificationService::show(int, QString title, QString body, bool, bool) {
    co_await init();
    try {
        using namespace winrt::Windows::UI::Notifications;
        winrt::Windows::Data::Xml::Dom::XmlDocument doc;
        doc.LoadXml(
            reinterpret_cast<const wchar_t*>(toastXml(cutReplyText(title, 120, 1), cutReplyText(body)).utf16()));
        ToastNotification toast(doc);
        toast.Tag(
            reinterpret_cast<const wchar_t*>(QUuid::createUuid().toString(QUuid::WithoutBraces).left(16).utf16()));
        ToastNotificationManager::CreateToastNotifier(kAppId).Show(toast);
    } catch (const winrt::hresult_error& e) {
        // A toast that cannot be shown is dropped.
        AppLogger::warning(QStringLiteral("Notify"),
                           QStringLiteral("通知无法显示：") + QString::fromWCharArray(e.message().c_str()));
    } catch (...) {
        AppLogger::warning(QStringLiteral("Notify"), QStringLiteral("通知无法显示"));
    }
}
