#include "state/auth_provider.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QPointer>
#include <QUrl>

#include "api/api_client.h"
#include "api/apis.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "base/app_logger.h"
#include "base/zone.h"

// The automatic re-login's log-in requests on their way. Shared with the coroutines that send
// them, so that it outlives a provider destroyed while they run.
class AuthReloginTracker : public QObject {
    Q_OBJECT
public:
    int sending = 0;
signals:
    void answered();
};

const QString AuthProvider::kRememberKey = QStringLiteral("admin_remember");
const QString AuthProvider::kUserKey = QStringLiteral("admin_saved_user");
const QString AuthProvider::kTypeKey = QStringLiteral("admin_saved_type");
const QString AuthProvider::kSlugKey = QStringLiteral("admin_saved_slug");
const QString AuthProvider::kServerKey = QStringLiteral("admin_saved_server");
const QString AuthProvider::kPasswordEntry = QStringLiteral("admin_password");

namespace {

const QString kTag = QStringLiteral("Auth");
const QEvent::Type kRestoreEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Scheme, host and port: a remembered password is only ever sent back to the server it was
// typed for.
bool sameOrigin(const QString& a, const QString& b) {
    const QUrl ua(a), ub(b);
    if (!ua.isValid() || !ub.isValid() || ua.host().isEmpty()) return false;
    const auto defaultPort = [](const QUrl& u) {
        return u.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
    };
    return ua.scheme().compare(ub.scheme(), Qt::CaseInsensitive) == 0 &&
           ua.host().compare(ub.host(), Qt::CaseInsensitive) == 0 &&
           ua.port(defaultPort(ua)) == ub.port(defaultPort(ub));
}

std::optional<QString> textPref(const PreferencesStore& prefs, const QString& key) {
    if (!prefs.contains(key)) return std::nullopt;
    return prefs.value(key).toString();
}

}  // namespace

AuthProvider::AuthProvider(Apis& apis, QObject* parent)
    : AuthProvider(apis, CredentialStore::platform(), PreferencesStore::instance(), parent) {}

AuthProvider::AuthProvider(Apis& apis, CredentialStore& secrets, PreferencesStore& prefs, QObject* parent)
    : QObject(parent),
      apis_(apis),
      secrets_(secrets),
      prefs_(prefs),
      relogins_(std::make_shared<AuthReloginTracker>()) {
    // Whoever reads the object first connects before the check begins, and the check begins
    // before anything else waiting in the queue. Its turn is taken now, though: a log-in or
    // log-out started before the event arrives is newer than the check and wins over it.
    QCoreApplication::postEvent(this, new QEvent(kRestoreEvent), Qt::HighEventPriority);
    startupGeneration_ = ++generation_;
}

bool AuthProvider::event(QEvent* e) {
    if (e->type() == kRestoreEvent) {
        zone::launch(restoreAs(startupGeneration_));
        return true;
    }
    return QObject::event(e);
}

QCoro::Task<> AuthProvider::restore() {
    co_await restoreAs(++generation_);
}

QCoro::Task<> AuthProvider::restoreAs(quint64 generation) {
    // Started by itself at construction, so it may outlive the object in a short-lived scope.
    const QPointer<AuthProvider> self(this);
    if (isCurrent(generation)) emit changed();
    bool relogin = false;
    try {
        const AuthState confirmed = co_await apis_.checkAuth();
        if (!self) co_return;
        if (!isCurrent(generation)) {
            overruledCheck_ = generation;
            co_return;
        }
        state_ = confirmed;
        relogin = !confirmed.loggedIn;
    } catch (...) {
        if (!self) co_return;
        if (!isCurrent(generation)) {
            overruledCheck_ = generation;
            co_return;
        }
        AppLogger::warning(kTag, QStringLiteral("登录状态检查失败：") + zone::describe(std::current_exception()));
        state_ = AuthState::loggedOut();
        relogin = true;
    }
    if (relogin) {
        const std::optional<AuthState> relogged = co_await _tryAutoRelogin(generation);
        if (!self) co_return;
        if (relogged && isCurrent(generation)) state_ = *relogged;
    }
    if (isCurrent(generation))
        emit changed();
    else
        overruledCheck_ = generation;
}

QCoro::Task<std::optional<AuthState>> AuthProvider::_tryAutoRelogin(quint64 generation) {
    const QPointer<AuthProvider> self(this);
    try {
        if (!prefs_.value(kRememberKey, false).toBool()) co_return std::nullopt;
        const QString user = prefs_.value(kUserKey).toString();
        const QString type = prefs_.value(kTypeKey).toString();
        const QString slug = prefs_.value(kSlugKey).toString();
        const QString server = prefs_.value(kServerKey).toString();
        const std::optional<QString> pass = co_await secrets_.read(kPasswordEntry);
        // Gone, or overtaken while the keyring answered (a log-out above all): a log-in sent now
        // would bring back a session that was ended.
        if (!self || !isCurrent(generation)) co_return std::nullopt;
        if (user.isEmpty() || !pass || pass->isEmpty()) co_return std::nullopt;
        if (!sameOrigin(server, apis_.client().baseUrl())) {
            AppLogger::info(kTag, QStringLiteral("记住的账号属于其他服务器，不自动登录"));
            co_return std::nullopt;
        }
        const bool super = type == QLatin1String("super");
        if (!super && slug.isEmpty()) co_return std::nullopt;
        const std::shared_ptr<AuthReloginTracker> relogins = relogins_;
        ++relogins->sending;
        std::optional<AuthState> confirmed;
        std::exception_ptr failure;
        try {
            if (super)
                confirmed = co_await apis_.superLogin(user, *pass);
            else
                confirmed = co_await apis_.communityLogin(user, *pass, slug);
        } catch (...) {
            failure = std::current_exception();
        }
        --relogins->sending;
        emit relogins->answered();
        if (failure) std::rethrow_exception(failure);
        co_return confirmed;
    } catch (...) {
        AppLogger::warning(kTag, QStringLiteral("自动登录失败：") + zone::describe(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<> AuthProvider::login(bool super, QString user, QString password, QString slug) {
    const QPointer<AuthProvider> self(this);
    const quint64 generation = ++generation_;
    // The server keeps one session per cookie and the jar keeps the cookie of the last reply. An
    // automatic re-login already on its way would, answered after this log-in, put its session
    // in place of the user's; this log-in goes out once it is answered.
    const std::shared_ptr<AuthReloginTracker> relogins = relogins_;
    while (relogins->sending > 0) co_await qCoro(relogins.get(), &AuthReloginTracker::answered);
    // Overtaken meanwhile (a log-out above all): the later operation decides, and a log-in sent
    // now would bring back the session it ended.
    if (!self || !isCurrent(generation)) co_return;
    AuthState confirmed;
    try {
        // Two statements, not one conditional: g++ 12 mishandles co_await inside ?:.
        if (super)
            confirmed = co_await apis_.superLogin(user, password);
        else
            confirmed = co_await apis_.communityLogin(user, password, slug);
    } catch (...) {
        // A refused log-in changes nothing, so it must not cancel a check that started before it:
        // that check goes on, or runs again when it already ended unheeded meanwhile.
        if (self && isCurrent(generation)) {
            --generation_;
            if (overruledCheck_ == generation_) {
                overruledCheck_ = 0;
                zone::launch(restoreAs(generation_));
            }
        }
        throw;
    }
    if (self && isCurrent(generation)) {
        state_ = confirmed;
        emit changed();
    }
}

QCoro::Task<> AuthProvider::communityLogin(QString user, QString password, QString slug) {
    co_await login(false, std::move(user), std::move(password), std::move(slug));
}

QCoro::Task<> AuthProvider::superLogin(QString user, QString password) {
    co_await login(true, std::move(user), std::move(password), QString());
}

QCoro::Task<> AuthProvider::logout() {
    const QPointer<AuthProvider> self(this);
    const quint64 generation = ++generation_;
    // The cookies go at once, as the request starts; the password is forgotten while the server is
    // told, so that a provider destroyed meanwhile (at exit) still leaves no way back in.
    QCoro::Task<> told = apis_.logout();
    // A log-out lasts: without the password nothing logs in again until the user does.
    // (The awaited value is taken into a variable first: g++ 12 leaks the frame of a coroutine
    // that awaits inside an if condition.)
    const bool forgotten = co_await secrets_.remove(kPasswordEntry);
    if (!self) co_return;
    if (!forgotten) prefs_.setValue(kRememberKey, false);
    try {
        co_await std::move(told);
    } catch (...) {
        AppLogger::warning(kTag, QStringLiteral("退出登录请求失败：") + zone::describe(std::current_exception()));
    }
    if (self && isCurrent(generation)) {
        state_ = AuthState::loggedOut();
        emit changed();
    }
}

QCoro::Task<> AuthProvider::saveCredentials(SaveCredentialsRequest request) {
    if (request.remember) {
        prefs_.setValue(kRememberKey, true);
        prefs_.setValue(kUserKey, request.user);
        prefs_.setValue(kTypeKey, request.type);
        if (request.slug) prefs_.setValue(kSlugKey, *request.slug);
        prefs_.setValue(kServerKey, apis_.client().baseUrl());
        const bool stored = co_await secrets_.write(kPasswordEntry, request.pass);
        if (!stored) AppLogger::warning(kTag, QStringLiteral("密码未能保存到系统钥匙串，下次需要手动登录"));
    } else {
        prefs_.setValue(kRememberKey, false);
        prefs_.remove(kUserKey);
        prefs_.remove(kTypeKey);
        prefs_.remove(kSlugKey);
        prefs_.remove(kServerKey);
        co_await secrets_.remove(kPasswordEntry);
    }
}

QCoro::Task<bool> AuthProvider::rememberEnabled() {
    co_return prefs_.value(kRememberKey, false).toBool();
}

QCoro::Task<SavedLogin> AuthProvider::readSaved() {
    SavedLogin saved;
    saved.user = textPref(prefs_, kUserKey);
    saved.type = textPref(prefs_, kTypeKey);
    saved.slug = textPref(prefs_, kSlugKey);
    saved.pass = co_await secrets_.read(kPasswordEntry);
    co_return saved;
}

#include "auth_provider.moc"
