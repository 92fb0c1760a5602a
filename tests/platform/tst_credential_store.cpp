// The protected store against a real Secret Service. Runs under scripts/with-keyring, which
// provides a throw-away keyring; elsewhere it is skipped rather than touching the user's own.
#include <QUuid>
#include <QtTest>

#include "platform/credential_store.h"
#include "test_util.h"

class TestCredentialStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qEnvironmentVariable("VELKARO_SECRET_SERVICE") != QLatin1String("1"))
            QSKIP("needs a Secret Service: run under scripts/with-keyring");
    }

    void storeReadDelete() {
        // A service of its own, so a crashed earlier run cannot leave an entry that hides a fault.
        KeychainCredentialStore store(QStringLiteral("velkaro-test-") + QUuid::createUuid().toString(QUuid::Id128));
        const QString key = QStringLiteral("admin_password");
        const QString secret = QStringLiteral("pä55 wörd 密码");

        QCOMPARE(awaitTask(store.read(key)), std::nullopt);
        QVERIFY(awaitTask(store.write(key, secret)));
        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>(secret));

        QVERIFY(awaitTask(store.write(key, QStringLiteral("second"))));
        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>(QStringLiteral("second")));

        QVERIFY(awaitTask(store.remove(key)));
        QCOMPARE(awaitTask(store.read(key)), std::nullopt);
        QVERIFY(awaitTask(store.remove(key)));  // nothing left to delete is still success
    }
};

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credential_store.moc"
