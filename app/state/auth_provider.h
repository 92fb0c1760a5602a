#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "models/auth_state.h"

class Apis;
class AuthReloginTracker;
class CredentialStore;
class PreferencesStore;

// The values the login page hands over to remember (or forget) an account.
struct SaveCredentialsRequest {
    QString pass{};
    bool remember = false;
    std::optional<QString> slug{};  // the community of a community login
    QString type{};                 // "super" or "community"
    QString user{};
};

// The remembered account as the login page fills its fields from it.
struct SavedLogin {
    std::optional<QString> user{};
    std::optional<QString> pass{};
    std::optional<QString> type{};
    std::optional<QString> slug{};
};

// The administrator login: the state the server confirms, log-in and log-out, and the remembered
// account with which it logs in again by itself. The server authorises every administrative call
// by the login cookie; this object only mirrors and drives that state.
//
// Operations may overlap (a check at start-up and a log-in by the user); the one started last
// decides the state, whatever order the replies come in. A log-out wins over everything started
// before it: no re-login still running brings the session back, and a log-in by the user goes
// out only once an automatic re-login already sent has its answer, so that the re-login's
// session cookie cannot land over the user's. The object may be destroyed with
// operations running (the scope goes at exit); they then end without touching it.
class AuthProvider : public QObject {
    Q_OBJECT
public:
    static const QString kRememberKey;  // "admin_remember"
    static const QString kUserKey;      // "admin_saved_user"
    static const QString kTypeKey;      // "admin_saved_type"
    static const QString kSlugKey;      // "admin_saved_slug"
    static const QString kServerKey;    // the server address the account was remembered for
    static const QString kPasswordEntry;

    // Over the platform's keyring and the program's preferences.
    explicit AuthProvider(Apis& apis, QObject* parent = nullptr);
    AuthProvider(Apis& apis, CredentialStore& secrets, PreferencesStore& prefs, QObject* parent = nullptr);

    const AuthState& state() const { return state_; }

    // Confirms the login with the server and logs in again with the remembered account when
    // needed. Never throws; after a failure the state is logged out. Runs by itself once, right
    // after construction, as the oldest operation: a log-in or log-out started in the same turn
    // of the event loop as the construction still wins over it.
    QCoro::Task<> restore();
    // Throw the server's ApiException on failure; the state is then unchanged.
    QCoro::Task<> communityLogin(QString user, QString password, QString slug);
    QCoro::Task<> superLogin(QString user, QString password);
    // Never throws. Ends the automatic re-login as well: the remembered password is deleted, the
    // user name stays to prefill the form.
    QCoro::Task<> logout();

    QCoro::Task<> saveCredentials(SaveCredentialsRequest request);
    QCoro::Task<bool> rememberEnabled();
    QCoro::Task<SavedLogin> readSaved();

signals:
    void changed();

protected:
    bool event(QEvent* e) override;

private:
    QCoro::Task<> restoreAs(quint64 generation);
    QCoro::Task<> login(bool super, QString user, QString password, QString slug);
    // The state a log-in with the remembered account confirms; absent when none was tried or it
    // failed (failures are logged, never thrown).
    QCoro::Task<std::optional<AuthState>> _tryAutoRelogin(quint64 generation);
    bool isCurrent(quint64 generation) const { return generation == generation_; }

    Apis& apis_;
    CredentialStore& secrets_;
    PreferencesStore& prefs_;
    AuthState state_;
    quint64 generation_ = 0;
    quint64 startupGeneration_ = 0;
    quint64 overruledCheck_ = 0;  // the last check that ended after being overtaken
    std::shared_ptr<AuthReloginTracker> relogins_;
};
