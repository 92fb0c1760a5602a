#pragma once

// The app's shared objects over the development server's data with its cookie session, for the
// administration pages.

#include <QApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "api/api_client.h"
#include "api/apis.h"
#include "dev_fixtures.h"
#include "fake_server.h"
#include "platform/preferences_store.h"
#include "screens/admin/admin_kit.h"
#include "services/audio_service.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "state/auth_provider.h"
#include "state/community_provider.h"
#include "test_util.h"
#include "widgets/toast.h"

struct AdminFixture {
    QTemporaryDir dir;
    FakeServer server;
    DevFixtures dev{server};
    PreferencesStore store{dir.path() + QStringLiteral("/prefs.ini")};
    std::unique_ptr<AppSettings> settings{AppSettings::load(store)};
    // The app's own phase limits: the server runs in this process, so on a loaded machine a short
    // limit mistakes the test's own slowness for a stalled server and fails the call.
    ApiClient client{server.listen() ? server.baseUrl() : QString(), dir.path() + QStringLiteral("/.cookies/"),
                     ApiTimeouts{}};
    Apis apis{client};
    AudioService audio;
    AppScope scope{*settings, client, apis, audio};
    QWidget window;  // the pages live in here, so toasts and sheets have a window

    AdminFixture() {
        Apis::clearBannerCache();
        window.resize(1000, 760);
        // The login state checks the session by itself once it exists; let that check end first,
        // or it would overrule a log-in of the test that started before it.
        QSignalSpy spy(&scope.auth(), &AuthProvider::changed);
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 2, 5000);
    }
    ~AdminFixture() { drain(); }

    void drain() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().isEmpty(), 30000);
    }

    // Logs in as the super administrator ("admin") or the community administrator ("cn_admin").
    void login(bool super = true) {
        if (super)
            awaitTask(scope.auth().superLogin(QStringLiteral("admin"), QStringLiteral("admin")));
        else
            awaitTask(scope.auth().communityLogin(QStringLiteral("cn_admin"), QStringLiteral("admin"),
                                                  QString::fromLatin1(DevFixtures::kDefaultSlug)));
        QVERIFY(scope.auth().state().loggedIn);
    }

    void select(const QString& slug) {
        awaitTask(scope.communities().load());
        scope.communities().selectBySlug(slug);
        QVERIFY(scope.communities().selected());
    }

    // Puts `page` into the window and shows it.
    template <typename Page>
    Page* show(Page* page) {
        page->setParent(&window);
        page->resize(window.size());
        window.show();
        page->show();
        return page;
    }

    QString toastText() { return toastIn(&window); }
    static QString toastIn(QWidget* w) {
        Toast* t = Toast::current(w->window());
        return t ? t->message() : QString();
    }
};

// Presses the confirming ("dialogYes") or the cancelling ("dialogNo") button of the dialog titled
// `title` once it shows.
inline bool answerDialog(const QString& title, bool yes, const QString& text = QString()) {
    QDialog* d = nullptr;
    for (int i = 0; i < 500 && !(d = admin::openDialog(title)); ++i) QTest::qWait(10);
    if (!d) return false;
    if (!text.isNull()) {
        auto* field = d->findChild<QLineEdit*>(QStringLiteral("dialogField"));
        if (!field) return false;
        field->setText(text);
    }
    auto* b = d->findChild<QPushButton*>(yes ? QStringLiteral("dialogYes") : QStringLiteral("dialogNo"));
    if (!b) return false;
    b->click();
    return true;
}

// The login dialog showing over `window` now (a closed one lingers until it is deleted).
inline QDialog* shownLoginDialog(QWidget& window) {
    for (QDialog* d : window.findChildren<QDialog*>(QStringLiteral("loginDialog")))
        if (d->isVisible()) return d;
    return nullptr;
}

inline QJsonObject bodyOf(const FakeRequest& r) {
    return QJsonDocument::fromJson(r.body).object();
}
