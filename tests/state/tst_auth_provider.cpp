// The login session against a fake server that keeps a cookie session, with the remembered
// password in a store in memory.
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "api/api_client.h"
#include "api/apis.h"
#include "api/file_cookie_jar.h"
#include "fake_server.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"
#include "state/auth_provider.h"
#include "test_util.h"

#include <QCoroTimer>

namespace {

// The keyring as the desktop's is: an answer takes a while to come back.
class SlowCredentialStore : public MemoryCredentialStore {
public:
    // Applied after the secret has been fetched; at 0 the read starts no timer at all.
    int readDelayMs = 0;
    // Goes up before the first suspension, so a test can wait for the moment a re-login reaches
    // the keyring rather than guess at timing.
    int reads = 0;

    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++reads;
        // The secret is what the store held when asked, as over D-Bus.
        const std::optional<QString> secret = co_await MemoryCredentialStore::read(std::move(key));
        // The wait comes after the fetch, so a password removed meanwhile is still handed back. In
        // a log-out during a 400 ms read, the re-login receives "pw" all the same and has to
        // notice by itself that it has been overtaken.
        if (readDelayMs > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(readDelayMs));
        co_return secret;
    }
};

// A server that knows one super administrator and one community administrator of "jia", and
// tells them apart by the session cookie it set. Like a real one, it keeps each session a log-in
// opened until that session logs out.
struct LoginServer {
    // Held by pointer so that a test can reset it and leave the port dead. After that, logins()
    // must not be called, as it goes through this pointer. The routes capture this, so the object
    // must stay where it was built.
    std::unique_ptr<FakeServer> server = std::make_unique<FakeServer>();
    // Holds one entry per kind: a second log-in of the same kind adds nothing, while a super and a
    // community session can be open side by side.
    QSet<QString> sessions;  // of "super" and "community"
    // Works once: the check that meets it clears it, so the checks after that one are answered as
    // usual.
    bool hangNextCheck = false;
    int delayMs = 0;            // of the checks and log-outs
    int loginDelayMs = 0;       // of the log-ins
    int superLoginDelayMs = 0;  // of the super administrator's log-ins, when longer

    LoginServer() {
        server->listen();
        // The session is looked up when the request arrives and only the reply is held back. A
        // delayed answer therefore tells the state at arrival, even if a log-in or log-out has
        // come in since.
        server->route("GET", QStringLiteral("/api/check-auth"), [this](const FakeRequest& r) {
            if (hangNextCheck) {
                // Cleared before the hang, or the check that follows a later log-in would hang
                // too.
                hangNextCheck = false;
                return FakeReply::fail(FakeReply::Fault::Hang);
            }
            const QString session = sessionOf(r);
            QJsonObject o{{"loggedIn", !session.isEmpty()}};
            if (!session.isEmpty()) {
                o.insert("role", session == QLatin1String("super") ? "super_admin" : "community_admin");
                o.insert("username", session == QLatin1String("super") ? "admin" : "jia_admin");
            }
            return FakeReply::json(o).delayed(delayMs);
        });
        // Super administrators have no community. A body without communitySlug reads as a null
        // string, which compares equal to the QString() passed here.
        server->route("POST", QStringLiteral("/api/super-login"), [this](const FakeRequest& r) {
            return login(r, QStringLiteral("super"), QStringLiteral("admin"), QString());
        });
        server->route("POST", QStringLiteral("/api/community-login"), [this](const FakeRequest& r) {
            return login(r, QStringLiteral("community"), QStringLiteral("jia_admin"), QStringLiteral("jia"));
        });
        server->route("POST", QStringLiteral("/api/logout"), [this](const FakeRequest& r) {
            // Closes just the session the cookie names, so one of the other kind stays open. With
            // no valid cookie the name is "" and nothing is removed, yet the reply still reports
            // success.
            sessions.remove(sessionOf(r));
            return FakeReply::json(QJsonObject{{"success", true}}).delayed(delayMs);
        });
    }

    // The open session the request's cookie names, or "".
    QString sessionOf(const FakeRequest& r) const {
        // Only open sessions are tried, so a cookie left over from a closed session, such as
        // "sid=super" after its log-out, counts as no session.
        for (const QString& s : sessions)
            if (r.header("cookie").contains("sid=" + s.toUtf8())) return s;
        return {};
    }

    // Shared by both log-in routes. User, password and slug must all match; anything else gets a
    // 401 whose message the tests expect to see unchanged as the error text.
    FakeReply login(const FakeRequest& r, const QString& kind, const QString& user, const QString& slug) {
        const QJsonObject b = r.json().toObject();
        if (b.value("username").toString() != user || b.value("password").toString() != QLatin1String("pw") ||
            b.value("communitySlug").toString() != slug)
            return FakeReply::json(QJsonObject{{"success", false}, {"message", "用户名或密码错误"}}, 401);
        // The session opens on arrival, before the delayed reply brings its cookie to the client.
        // Both kinds use the cookie name "sid", so in the client's jar the reply that arrives last
        // decides which account later requests speak for.
        sessions.insert(kind);
        return FakeReply::json(QJsonObject{{"success", true}})
            .withHeader("Set-Cookie: sid=" + kind.toUtf8() + "; Path=/; HttpOnly")
            .delayed(kind == QLatin1String("super") ? std::max(loginDelayMs, superLoginDelayMs) : loginDelayMs);
    }

    // Counts requests, refused ones included, so a test can tell a log-in that was turned down
    // from one that was never sent.
    int logins() const {
        return server->count(QStringLiteral("/api/super-login")) +
               server->count(QStringLiteral("/api/community-login"));
    }
};

// The order of the members matters. The directory comes first because the cookies and preferences
// live in it, and the server comes before the client that takes its address. Destruction runs the
// other way round, so each is gone before what it relies on.
struct Fixture {
    QTemporaryDir dir;
    LoginServer login;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<Apis> apis;
    PreferencesStore prefs{dir.path() + QStringLiteral("/prefs.ini")};
    SlowCredentialStore secrets;

    // An empty base means the fixture's own fake server.
    explicit Fixture(const QString& base = {}) {
        client = std::make_unique<ApiClient>(base.isEmpty() ? login.server->baseUrl() : base,
                                             dir.path() + QStringLiteral("/.cookies/"), ApiTimeouts{2000, 2000, 2000});
        apis = std::make_unique<Apis>(*client);
    }

    // Leaves behind what a log-in with "remember" on would have saved: the password in the secret
    // store and the rest in the preferences. It can run before a provider exists, for its first
    // check to find, or after started(), for a later restore() to find.
    void remember(const QString& type, const QString& user, const QString& slug = {}) {
        awaitTask(secrets.write(AuthProvider::kPasswordEntry, QStringLiteral("pw")));
        prefs.setValue(AuthProvider::kRememberKey, true);
        prefs.setValue(AuthProvider::kUserKey, user);
        prefs.setValue(AuthProvider::kTypeKey, type);
        // Without a slug the key stays absent rather than being written empty.
        if (!slug.isEmpty()) prefs.setValue(AuthProvider::kSlugKey, slug);
        // Ties the saved login to this server; the rows that alter this value show that a re-login
        // is made only when it matches.
        prefs.setValue(AuthProvider::kServerKey, client->baseUrl());
    }

    // A provider whose own first check has run to its end.
    std::unique_ptr<AuthProvider> started() {
        // The spy can be attached after construction because the first check begins in a later
        // turn of the event loop. The second changed signal marks the end of that check, including
        // any re-login it made. A timeout only warns, and the test goes on to fail at its own
        // comparisons.
        auto p = std::make_unique<AuthProvider>(*apis, secrets, prefs);
        QSignalSpy spy(p.get(), &AuthProvider::changed);
        if (!QTest::qWaitFor([&] { return spy.size() >= 2; })) qWarning("the first check did not end");
        return p;
    }
};

// Puts the whole state into one string, so a single comparison covers the flag, the role and the
// name, as in "super_admin/admin". A missing role or name shows as "?", and a logged-out state is
// "out" whatever else it holds.
QString describe(const AuthState& s) {
    return s.loggedIn ? s.role.value_or(QStringLiteral("?")) + u'/' + s.username.value_or(QStringLiteral("?"))
                      : QStringLiteral("out");
}

}  // namespace

// Each test that needs a server builds its own Fixture, so sessions, cookies, secrets and
// preferences do not carry over from one test or data row to the next.
class TestAuthProvider : public QObject {
    Q_OBJECT

private slots:
    void firstReadChecksAndRelogs_data() {
        QTest::addColumn<QString>("type");  // empty: nothing remembered
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("tamper");  // a change to the remembered values
        QTest::addColumn<QString>("expected");
        QTest::newRow("super") << "super"
                               << "admin"
                               << ""
                               << ""
                               << "super_admin/admin";
        QTest::newRow("community") << "community"
                                   << "jia_admin"
                                   << "jia"
                                   << ""
                                   << "community_admin/jia_admin";
        // remember() writes no slug here, and the provider then sends no log-in at all instead of
        // one that would be refused.
        QTest::newRow("community without slug") << "community"
                                                << "jia_admin"
                                                << ""
                                                << ""
                                                << "out";
        QTest::newRow("nothing remembered") << ""
                                            << ""
                                            << ""
                                            << ""
                                            << "out";
        QTest::newRow("remember off") << "super"
                                      << "admin"
                                      << ""
                                      << "remember off"
                                      << "out";
        QTest::newRow("no password") << "super"
                                     << "admin"
                                     << ""
                                     << "no password"
                                     << "out";
        QTest::newRow("empty user") << "super"
                                    << ""
                                    << ""
                                    << ""
                                    << "out";
        // The only row that ends logged out after a log-in was really sent: everything needed is
        // there, and the server says no.
        QTest::newRow("wrong password") << "super"
                                        << "admin"
                                        << ""
                                        << "wrong password"
                                        << "out";
        // The port is the right one and only the host differs, so matching on the port alone would
        // wrongly send the password.
        QTest::newRow("saved for another server") << "super"
                                                  << "admin"
                                                  << ""
                                                  << "other server"
                                                  << "out";
        // The reverse case: the same host with the port one higher must count as another server.
        QTest::newRow("saved for another port") << "super"
                                                << "admin"
                                                << ""
                                                << "other port"
                                                << "out";
        QTest::newRow("saved without server") << "super"
                                              << "admin"
                                              << ""
                                              << "no server"
                                              << "out";
        // An upper-case scheme and a trailing slash still name the same server, so the addresses
        // cannot be compared as plain text.
        QTest::newRow("same server, other spelling") << "super"
                                                     << "admin"
                                                     << ""
                                                     << "spelling"
                                                     << "super_admin/admin";
    }
    void firstReadChecksAndRelogs() {
        QFETCH(QString, type);
        QFETCH(QString, user);
        QFETCH(QString, slug);
        QFETCH(QString, tamper);
        QFETCH(QString, expected);
        Fixture f;
        // Must run before the changes below, which overwrite or remove single values that it
        // saved.
        if (!type.isEmpty()) f.remember(type, user, slug);
        const QUrl base(f.client->baseUrl());
        if (tamper == QLatin1String("remember off")) f.prefs.setValue(AuthProvider::kRememberKey, false);
        if (tamper == QLatin1String("no password")) awaitTask(f.secrets.remove(AuthProvider::kPasswordEntry));
        if (tamper == QLatin1String("wrong password"))
            awaitTask(f.secrets.write(AuthProvider::kPasswordEntry, QStringLiteral("nope")));
        if (tamper == QLatin1String("other server"))
            f.prefs.setValue(AuthProvider::kServerKey, QStringLiteral("http://evil.example:%1").arg(base.port()));
        if (tamper == QLatin1String("other port"))
            f.prefs.setValue(AuthProvider::kServerKey, QStringLiteral("http://127.0.0.1:%1").arg(base.port() + 1));
        if (tamper == QLatin1String("no server")) f.prefs.remove(AuthProvider::kServerKey);
        if (tamper == QLatin1String("spelling"))
            f.prefs.setValue(AuthProvider::kServerKey, QStringLiteral("HTTP://127.0.0.1:%1/").arg(base.port()));

        auto p = std::make_unique<AuthProvider>(*f.apis, f.secrets, f.prefs);
        // Connected after construction: the check has not begun, so no notification is missed.
        QSignalSpy spy(p.get(), &AuthProvider::changed);
        // The check and the re-login together give exactly two notifications; a third for the
        // re-login would fail here if it were seen.
        QTRY_COMPARE(spy.size(), 2);
        QCOMPARE(describe(p->state()), expected);
        // Whether the password left the machine. "wrong password" ends in "out" but still counts
        // one log-in, while "other server" also ends in "out" and must count none.
        const bool sent = expected != QLatin1String("out") || tamper == QLatin1String("wrong password");
        QCOMPARE(f.login.logins(), sent ? 1 : 0);
    }

    void noReloginWhenTheSessionHolds() {
        Fixture f;
        f.remember(QStringLiteral("super"), QStringLiteral("admin"));
        // Goes round the provider, straight to the server, and leaves the session cookie in the
        // jar that the provider's requests share.
        awaitTask(f.apis->superLogin(QStringLiteral("admin"), QStringLiteral("pw")));
        auto p = f.started();
        QCOMPARE(describe(p->state()), QStringLiteral("super_admin/admin"));
        // The one log-in is the direct call above. A login is remembered as well, so a needless
        // re-login would make this 2.
        QCOMPARE(f.login.logins(), 1);
    }

    void unreachableServerEndsLoggedOut() {
        Fixture f;
        // Done before the provider exists, so even its first check fails. remember() still works
        // because it takes the address from the client, not from the server.
        f.login.server.reset();  // nothing listens there any more
        f.remember(QStringLiteral("super"), QStringLiteral("admin"));
        auto p = f.started();
        QCOMPARE(describe(p->state()), QStringLiteral("out"));
        awaitTask(p->restore());  // never throws
        QCOMPARE(describe(p->state()), QStringLiteral("out"));
    }

    void logins_data() {
        QTest::addColumn<bool>("super");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");  // state, or the error text
        QTest::newRow("super") << true << "pw"
                               << "super_admin/admin";
        QTest::newRow("community") << false << "pw"
                                   << "community_admin/jia_admin";
        QTest::newRow("refused") << true << "bad"
                                 << "用户名或密码错误";
    }
    // Nothing is remembered, so started() leaves the provider logged out and the spy counts only
    // what the log-in does.
    void logins() {
        QFETCH(bool, super);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        Fixture f;
        auto p = f.started();
        QSignalSpy spy(p.get(), &AuthProvider::changed);
        std::optional<QString> error;
        if (super)
            error = apiErrorOf(p->superLogin(QStringLiteral("admin"), password));
        else
            error = apiErrorOf(p->communityLogin(QStringLiteral("jia_admin"), password, QStringLiteral("jia")));
        // One column serves both outcomes: the error text if the log-in was refused, otherwise the
        // state it led to.
        QCOMPARE(error.value_or(describe(p->state())), expected);
        // A refused log-in changes nothing and so notifies nobody; a successful one notifies once,
        // although it also asks the server who is logged in.
        QCOMPARE(spy.size(), error ? 0 : 1);
        if (error) QCOMPARE(describe(p->state()), QStringLiteral("out"));
    }

    // A log-out lasts: without a new log-in with "remember" on, nothing logs in again.
    void logoutLasts() {
        Fixture f;
        f.remember(QStringLiteral("super"), QStringLiteral("admin"));
        // The first check logs in with the remembered password. That is the single log-in still
        // counted at the end of the restore() below.
        auto p = f.started();
        QCOMPARE(describe(p->state()), QStringLiteral("super_admin/admin"));

        QSignalSpy spy(p.get(), &AuthProvider::changed);
        awaitTask(p->logout());
        QCOMPARE(spy.size(), 1);
        QCOMPARE(describe(p->state()), QStringLiteral("out"));
        // With no cookie left, a later check cannot pick the session up again.
        QVERIFY(f.client->cookieJar()->all().isEmpty());
        QVERIFY(!f.secrets.contains(AuthProvider::kPasswordEntry));
        const SavedLogin saved = awaitTask(p->readSaved());
        QCOMPARE(saved.user, std::optional<QString>(QStringLiteral("admin")));  // still fills the form
        QCOMPARE(saved.pass, std::nullopt);

        awaitTask(p->restore());  // a server change or the next start
        QCOMPARE(describe(p->state()), QStringLiteral("out"));
        QCOMPARE(f.login.logins(), 1);

        // Logging in again with "remember" on brings the automatic log-in back.
        awaitTask(p->superLogin(QStringLiteral("admin"), QStringLiteral("pw")));
        // superLogin takes no choice about remembering, so saving the credentials is a call of its
        // own.
        awaitTask(p->saveCredentials({.pass = "pw", .remember = true, .type = "super", .user = "admin"}));
        // Ends the server's session without the provider, whose own logout() would also drop the
        // remembered password. The restore() below then has to use the saved login.
        awaitTask(f.apis->logout());
        awaitTask(p->restore());
        QCOMPARE(describe(p->state()), QStringLiteral("super_admin/admin"));
    }

    // The password may still sit in the locked store, so the log-out cannot rely on its removal.
    // It has to switch the remember flag off in the preferences as well, and that flag is what the
    // first check after it looks at.
    void logoutWithLockedKeyringStillLasts() {
        Fixture f;
        f.remember(QStringLiteral("super"), QStringLiteral("admin"));
        auto p = f.started();
        f.secrets.setLocked(true);
        awaitTask(p->logout());
        QVERIFY(!awaitTask(p->rememberEnabled()));
        awaitTask(p->restore());
        QCOMPARE(describe(p->state()), QStringLiteral("out"));
        QCOMPARE(f.login.logins(), 1);
    }

    void logoutWhenTheServerFails() {
        Fixture f;
        auto p = f.started();
        awaitTask(p->superLogin(QStringLiteral("admin"), QStringLiteral("pw")));
        // The request is dropped without an answer. The log-out must still clear the state and the
        // cookies on this side, whatever the server made of it.
        f.login.server->reply("POST", QStringLiteral("/api/logout"), FakeReply::fail(FakeReply::Fault::Drop));
        awaitTask(p->logout());  // never throws
        QCOMPARE(describe(p->state()), QStringLiteral("out"));
        QVERIFY(f.client->cookieJar()->all().isEmpty());
    }

    void saveCredentials() {
        Fixture f;
        auto p = f.started();
        // Designated initializers must follow the order in which the fields are declared, so a new
        // field has to be named in its proper place in these calls.
        awaitTask(
            p->saveCredentials({.pass = "pw", .remember = true, .slug = "jia", .type = "community", .user = "u"}));
        QVERIFY(awaitTask(p->rememberEnabled()));
        QCOMPARE(f.secrets.peek(AuthProvider::kPasswordEntry), QStringLiteral("pw"));
        // The address is saved with the login, as a later re-login is made only to the server it
        // was saved for.
        QCOMPARE(f.prefs.value(AuthProvider::kServerKey).toString(), f.client->baseUrl());
        // No slug given: the earlier one stays.
        awaitTask(p->saveCredentials({.pass = "pw2", .remember = true, .type = "super", .user = "admin"}));
        // User, type and password are the new ones, while the slug "jia" comes from the first
        // save.
        SavedLogin saved = awaitTask(p->readSaved());
        QCOMPARE(saved.user, std::optional<QString>(QStringLiteral("admin")));
        QCOMPARE(saved.pass, std::optional<QString>(QStringLiteral("pw2")));
        QCOMPARE(saved.type, std::optional<QString>(QStringLiteral("super")));
        QCOMPARE(saved.slug, std::optional<QString>(QStringLiteral("jia")));
        // The password never lands in the preferences file.
        QFile ini(f.prefs.fileName());
        // Searches the raw bytes on disk, so the password would be found whatever key it had been
        // written under.
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(!ini.readAll().contains("pw2"));

        // Turning "remember" off wipes everything saved, the old slug and the stored password
        // included, even though a user and a password are passed in.
        awaitTask(p->saveCredentials({.pass = "pw2", .remember = false, .type = "super", .user = "admin"}));
        QVERIFY(!awaitTask(p->rememberEnabled()));
        saved = awaitTask(p->readSaved());
        QVERIFY(!saved.user && !saved.pass && !saved.type && !saved.slug);
        QVERIFY(!f.secrets.contains(AuthProvider::kPasswordEntry));
    }

    void rememberDefaultsOff() {
        Fixture f;
        auto p = f.started();
        QVERIFY(!awaitTask(p->rememberEnabled()));
        const SavedLogin saved = awaitTask(p->readSaved());
        QVERIFY(!saved.user && !saved.pass);
    }

    // A check that started before a log-in ends after it: the log-in's state stays. A refused
    // log-in, though, leaves the earlier check in charge.
    void laterOperationWins_data() {
        // The password decides the outcome of the log-in that is made while the check is held.
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        QTest::newRow("log-in succeeds") << "pw"
                                         << "super_admin/admin";
        QTest::newRow("log-in refused") << "bad"
                                        << "out";
    }
    void laterOperationWins() {
        QFETCH(QString, password);
        QFETCH(QString, expected);
        Fixture f;
        auto p = f.started();
        // Starts from a logged-in state so that both rows can show a change: the successful log-in
        // replaces it, and with the refused one the failing check turns it into "out".
        awaitTask(p->communityLogin(QStringLiteral("jia_admin"), QStringLiteral("pw"), QStringLiteral("jia")));
        QCOMPARE(describe(p->state()), QStringLiteral("community_admin/jia_admin"));

        f.login.hangNextCheck = true;
        // A QCoro task starts running when it is called, so the check is on its way before it is
        // awaited.
        QCoro::Task<> check = p->restore();
        // The three are the check of started(), the one that follows the community log-in, and the
        // one now held. Waiting for it makes sure that the hang is used up by this check and not
        // by the one after the super log-in.
        QTRY_COMPARE(f.login.server->count(QStringLiteral("/api/check-auth")), 3);
        apiErrorOf(p->superLogin(QStringLiteral("admin"), password));
        f.login.server.reset();  // the held check now fails
        // A task can only be moved, and the provider has to outlive this wait for the check's
        // failure to be weighed against the newer log-in.
        awaitTask(std::move(check));
        QCOMPARE(describe(p->state()), expected);
    }

    // The provider's own check begins after the construction's turn of the event loop; a log-in
    // or log-out started within that turn is newer and decides the state. A refused log-in leaves
    // the check in charge.
    void operationsOfTheFirstTurnWin_data() {
        QTest::addColumn<QString>("held");  // the session the cookie jar holds at start
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("log-in") << ""
                                << "login"
                                << "super_admin/admin";
        QTest::newRow("refused log-in") << "community"
                                        << "refused"
                                        << "community_admin/jia_admin";
        QTest::newRow("log-out") << "super"
                                 << "logout"
                                 << "out";
    }
    void operationsOfTheFirstTurnWin() {
        QFETCH(QString, held);
        QFETCH(QString, operation);
        QFETCH(QString, expected);
        Fixture f;
        // The session is opened directly through the API, so its cookie is in the jar before the
        // provider is built. For "super" the login is remembered too, which means the log-out also
        // has to stop a re-login.
        if (held == QLatin1String("super")) {
            f.remember(QStringLiteral("super"), QStringLiteral("admin"));
            awaitTask(f.apis->superLogin(QStringLiteral("admin"), QStringLiteral("pw")));
        } else if (held == QLatin1String("community")) {
            awaitTask(f.apis->communityLogin(QStringLiteral("jia_admin"), QStringLiteral("pw"), QStringLiteral("jia")));
        }
        // The preparation above may already have logged in once, so only the difference is checked
        // at the end.
        const int loginsBefore = f.login.logins();

        // The operation has to start right after this, with no return to the event loop in
        // between, or the provider's own check would begin first and the test would cover another
        // case.
        auto p = std::make_unique<AuthProvider>(*f.apis, f.secrets, f.prefs);
        TaskEnd end;
        if (operation == QLatin1String("logout"))
            watchTask(p->logout(), &end);
        else
            watchTask(
                p->superLogin(QStringLiteral("admin"),
                              operation == QLatin1String("refused") ? QStringLiteral("bad") : QStringLiteral("pw")),
                &end);
        QTRY_VERIFY(end.done);
        QTRY_COMPARE(describe(p->state()), expected);
        // Whatever the check answers after that changes nothing.
        QTRY_VERIFY(f.login.server->count(QStringLiteral("/api/check-auth")) >= 2);
        // Leaves 300 ms for a late answer to do harm. The wait ends early on a signal, and its
        // result is ignored because the state is what counts.
        QSignalSpy spy(p.get(), &AuthProvider::changed);
        spy.wait(300);
        QCOMPARE(describe(p->state()), expected);
        // A refused log-in was sent too, so it counts 1. After a log-out the check must not log in
        // again, so that row counts 0.
        QCOMPARE(f.login.logins() - loginsBefore, operation == QLatin1String("logout") ? 0 : 1);
    }

    // A log-out wins over a re-login that started before it, wherever that re-login is: waiting
    // for the keyring, or waiting for the server's answer.
    void logoutWinsOverARunningRelogin_data() {
        QTest::addColumn<bool>("atTheKeyring");
        QTest::newRow("reading the password") << true;
        QTest::newRow("logging in") << false;
    }
    void logoutWinsOverARunningRelogin() {
        QFETCH(bool, atTheKeyring);
        Fixture f;
        // Started before anything is remembered, so the first check neither reads the keyring nor
        // logs in. The counters below then begin at zero for the re-login under test.
        auto p = f.started();
        f.remember(QStringLiteral("super"), QStringLiteral("admin"));
        // The 400 ms keep the re-login at the chosen point long enough for the log-out to overtake
        // it there.
        if (atTheKeyring)
            f.secrets.readDelayMs = 400;
        else
            f.login.loginDelayMs = 400;
        TaskEnd relogin;
        watchTask(p->restore(), &relogin);
        if (atTheKeyring)
            QTRY_COMPARE(f.secrets.reads, 1);
        else
            QTRY_COMPARE(f.login.logins(), 1);
        awaitTask(p->logout());
        QTRY_VERIFY(relogin.done);

        // A re-login caught at the keyring must never send its request, though the read still
        // returns the password. One caught later has already been sent, so it counts 1 and what
        // matters is that its cookie does not stay in the jar.
        QCOMPARE(f.login.logins(), atTheKeyring ? 0 : 1);
        QVERIFY(f.client->cookieJar()->all().isEmpty());
        QCOMPARE(describe(p->state()), QStringLiteral("out"));
        // Without the delay, a re-login that restore() should not make would finish at once and
        // show in the state below.
        f.login.loginDelayMs = 0;
        awaitTask(p->restore());
        QCOMPARE(describe(p->state()), QStringLiteral("out"));
    }

    // The user logs in while the automatic re-login waits for its slow reply. Had both gone out
    // at once, the re-login's cookie, arriving last, would replace the user's session in the jar
    // and the server would answer for the remembered account.
    void userLoginAfterASlowRelogin() {
        Fixture f;
        auto p = f.started();
        f.remember(QStringLiteral("super"), QStringLiteral("admin"));
        // Only super log-ins are slowed. The community log-in is answered at once and would
        // overtake the re-login if both were sent together.
        f.login.superLoginDelayMs = 400;
        TaskEnd relogin;
        watchTask(p->restore(), &relogin);
        QTRY_COMPARE(f.login.logins(), 1);
        awaitTask(p->communityLogin(QStringLiteral("jia_admin"), QStringLiteral("pw"), QStringLiteral("jia")));
        QTRY_VERIFY(relogin.done);

        QCOMPARE(describe(p->state()), QStringLiteral("community_admin/jia_admin"));
        // Asks the server with the cookie now in the jar. The provider's state alone could look
        // right while the jar held the remembered account's session.
        QCOMPARE(describe(awaitTask(f.apis->checkAuth())), QStringLiteral("community_admin/jia_admin"));
        QCOMPARE(f.login.logins(), 2);
    }

    // The scope may go (at exit) with any operation of the provider on its way: each ends
    // without touching the freed object (the sanitizers see any access).
    void destroyedMidOperation_data() {
        // Each row names the operation that is under way when the provider is destroyed.
        QTest::addColumn<QString>("operation");
        QTest::newRow("check") << "check";
        QTest::newRow("keyring read of the re-login") << "keyring";
        QTest::newRow("re-login") << "relogin";
        QTest::newRow("log-in") << "login";
        QTest::newRow("log-out") << "logout";
    }
    void destroyedMidOperation() {
        QFETCH(QString, operation);
        Fixture f;
        auto p = f.started();
        // A log-out needs an open session to end; the delays are set only afterwards, so this
        // log-in is quick.
        if (operation == QLatin1String("logout"))
            awaitTask(p->superLogin(QStringLiteral("admin"), QStringLiteral("pw")));
        // Saved after started(), so that its first check does not use the login up and the
        // restore() below has to log in again.
        if (operation == QLatin1String("keyring") || operation == QLatin1String("relogin"))
            f.remember(QStringLiteral("super"), QStringLiteral("admin"));
        if (operation == QLatin1String("keyring")) {
            f.secrets.readDelayMs = 300;
        } else {
            f.login.delayMs = 300;
            f.login.loginDelayMs = 300;
        }

        TaskEnd end;
        const int requestsBefore = int(f.login.server->requests.size());
        if (operation == QLatin1String("login"))
            watchTask(p->superLogin(QStringLiteral("admin"), QStringLiteral("pw")), &end);
        else if (operation == QLatin1String("logout"))
            watchTask(p->logout(), &end);
        else
            watchTask(p->restore(), &end);
        if (operation == QLatin1String("keyring")) {
            QTRY_COMPARE(f.secrets.reads, 1);
        } else {
            // A re-login is the second request, after the check that found no session, so 2 means
            // that it is on its way. The other operations are caught at their first request, and
            // the 300 ms delay keeps the next from following before the count is seen.
            const int expected = operation == QLatin1String("relogin") ? 2 : 1;
            QTRY_COMPARE(int(f.login.server->requests.size()) - requestsBefore, expected);
        }
        // Only the provider goes; the server, the client and the stores stay alive, so the pending
        // reply or keyring read still arrives and resumes the operation.
        p.reset();
        // The operation has to end rather than stay suspended for good. It must also end before
        // this function does, since its outcome is written to the local variable end.
        QTRY_VERIFY(end.done);
    }

    // The number 1 and the text "true" count as logged in, but "yes" does not. That row also shows
    // that the role is read on its own: isSuperAdmin() is true there although loggedIn is false,
    // so it does not by itself mean that somebody is logged in.
    void authState_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("super");
        QTest::newRow("super") << QByteArray(R"({"loggedIn":true,"role":"super_admin"})") << true << true;
        QTest::newRow("community admin") << QByteArray(R"({"loggedIn":1,"role":"community_admin"})") << true << false;
        QTest::newRow("no role") << QByteArray(R"({"loggedIn":"true"})") << true << false;
        QTest::newRow("yes is not true") << QByteArray(R"({"loggedIn":"yes","role":"super_admin"})") << false << true;
        QTest::newRow("empty") << QByteArray("{}") << false << false;
    }
    void authState() {
        QFETCH(QByteArray, json);
        QFETCH(bool, loggedIn);
        QFETCH(bool, super);
        const AuthState s = AuthState::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(s.loggedIn, loggedIn);
        QCOMPARE(s.isSuperAdmin(), super);
    }
};

// Runs the tests with a core application, which gives the event loop that the network and timers
// need but no GUI. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestAuthProvider)
#include "tst_auth_provider.moc"
