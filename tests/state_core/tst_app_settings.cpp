/*
 * Exercises AppSettings against a preferences file in a temporary folder: what a first run yields,
 * what setters clamp, trim, store and announce, and what comes back when settings are loaded
 * again. The tests share one file path and load the settings through a PreferencesStore on it.
 * After a setter they compare up to three results: the field, the stored value and the number of
 * changed signals. A second load from the same store plays the part of the next start.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "build_config.h"
#include "platform/preferences_store.h"
#include "state/app_settings.h"

class TestAppSettings : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString ini() const { return dir_.path() + QStringLiteral("/prefs.ini"); }

private slots:
    // QtTest runs this after each test and each data row, so every load meets no file again; the
    // stores are locals and already gone by then.
    void cleanup() { QFile::remove(ini()); }

    void firstRunDefaults() {
        PreferencesStore store(ini());
        std::unique_ptr<AppSettings> s(AppSettings::load(store));
        QCOMPARE(s->baseUrl, QStringLiteral(VELKARO_DEFAULT_SERVER));
        // The ".invalid" domain is reserved and never resolves, so a build configured with a real
        // server address fails here.
        QVERIFY(QStringLiteral(VELKARO_DEFAULT_SERVER).endsWith(QStringLiteral(".invalid")));
        // A second store on the same path shows that load itself wrote the default address, with
        // no setter called.
        PreferencesStore reread(ini());
        QCOMPARE(reread.value(QStringLiteral("baseUrl")).toString(), QStringLiteral(VELKARO_DEFAULT_SERVER));
        QVERIFY(s->soundEnabled && s->notifyEnabled && s->vibrateEnabled && s->tournamentNotify && s->closeToTray);
        QVERIFY(s->only4v4Default);
        QCOMPARE(s->pollIntervalSec, 6);
        QCOMPARE(s->uiScale, 0.0);
        QCOMPARE(s->minAvgScoreAlert, 0.0);
        QVERIFY(s->watchNames.isEmpty() && s->communitySlug.isEmpty());
        QVERIFY(!s->localProfileId);
    }

    void settersClampStoreAndNotify() {
        PreferencesStore store(ini());
        std::unique_ptr<AppSettings> s(AppSettings::load(store));
        QSignalSpy spy(s.get(), &AppSettings::changed);
        s->setPollIntervalSec(1);
        QCOMPARE(store.value(QStringLiteral("pollIntervalSec")).toInt(), 3);
        s->setPollIntervalSec(100);
        QCOMPARE(store.value(QStringLiteral("pollIntervalSec")).toInt(), 60);
        s->setMinAvgScoreAlert(-1);
        QCOMPARE(store.value(QStringLiteral("minAvgScoreAlert")).toDouble(), 0.0);
        s->setMinAvgScoreAlert(12.5);
        QCOMPARE(s->minAvgScoreAlert, 10.0);
        // Only the ends are trimmed: the space after the comma stays, and the newline goes.
        s->setWatchNames(QStringLiteral("  阿强, bob \n"));
        QCOMPARE(store.value(QStringLiteral("watchNames")).toString(), QStringLiteral("阿强, bob"));
        s->setSoundEnabled(false);
        s->setUiScale(1.25);
        // Two poll intervals, two scores, the names, the sound and the scale make 7: a clamped
        // value is announced like any other.
        QCOMPARE(spy.count(), 7);

        // Loaded values are taken as stored, clamps apply only to setters.
        store.setValue(QStringLiteral("pollIntervalSec"), 1);
        std::unique_ptr<AppSettings> again(AppSettings::load(store));
        QCOMPARE(again->pollIntervalSec, 1);
        QCOMPARE(again->soundEnabled, false);
        QCOMPARE(again->uiScale, 1.25);
        QCOMPARE(again->watchNames, QStringLiteral("阿强, bob"));

        // The community choice is stored quietly.
        spy.clear();
        s->setSelectedCommunitySlug(QStringLiteral("alpha"));
        // Code that must follow the community can't rely on changed for it.
        QCOMPARE(spy.count(), 0);
        QCOMPARE(store.value(QStringLiteral("communitySlug")).toString(), QStringLiteral("alpha"));
    }

    void baseUrlNormalisation_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");  // empty: nothing changes
        QTest::newRow("blank") << "   " << QString();
        QTest::newRow("no scheme, trailing slash") << " example.org:8080/ " << "http://example.org:8080";
        QTest::newRow("two slashes keep one") << "https://a.org//" << "https://a.org/";
        QTest::newRow("https kept") << "https://a.org" << "https://a.org";
        QTest::newRow("upper-case scheme kept") << "HTTPS://host" << "HTTPS://host";
        QTest::newRow("Http mixed case") << "Http://host/" << "Http://host";
    }
    void baseUrlNormalisation() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        PreferencesStore store(ini());
        std::unique_ptr<AppSettings> s(AppSettings::load(store));
        const QString before = s->baseUrl;
        QSignalSpy spy(s.get(), &AppSettings::changed);
        s->setBaseUrl(typed);
        if (stored.isEmpty()) {
            QCOMPARE(spy.count(), 0);
            QCOMPARE(s->baseUrl, before);
        } else {
            QCOMPARE(spy.count(), 1);
            QCOMPARE(s->baseUrl, stored);
            QCOMPARE(store.value(QStringLiteral("baseUrl")).toString(), stored);
        }
    }

    void localPlayerTriple() {
        PreferencesStore store(ini());
        std::unique_ptr<AppSettings> s(AppSettings::load(store));
        QSignalSpy spy(s.get(), &AppSettings::changed);
        // Id, name and community are set by one call and announced by one signal, so a listener
        // never sees half a change.
        s->setLocalPlayer(12345, QStringLiteral("小明"), QStringLiteral("alpha"));
        QCOMPARE(store.value(QStringLiteral("localProfileId")).toLongLong(), 12345);
        std::unique_ptr<AppSettings> again(AppSettings::load(store));
        QCOMPARE(again->localProfileId.value_or(0), 12345);
        QCOMPARE(again->localPlayerName, QStringLiteral("小明"));

        // Without an id the whole triple is cleared: the name passed here is dropped, and the id's
        // key is removed rather than stored as 0.
        s->setLocalPlayer(std::nullopt, QStringLiteral("name without id"));
        QVERIFY(!store.contains(QStringLiteral("localProfileId")));
        QCOMPARE(store.value(QStringLiteral("localPlayerName")).toString(), QString());
        QVERIFY(s->localPlayerName.isEmpty() && s->localPlayerCommunity.isEmpty());
        QCOMPARE(spy.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
