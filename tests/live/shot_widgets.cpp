// Renders the local-player picker (without and with a choice, and its dialog) and the sound
// preview against the development server's data, as PNG files in the folder named by
// VELKARO_SCREENSHOTS (scripts/screenshots sets it).
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "api/api_client.h"
#include "api/apis.h"
#include "dev_fixtures.h"
#include "fake_server.h"
#include "platform/preferences_store.h"
#include "services/audio_service.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "theme/app_theme.h"
#include "widgets/kit_style.h"
#include "screens/desktop/local_player_selector.h"
#include "widgets/page_kit.h"
#include "screens/desktop/reminder_sound_preview.h"

// Each data row builds its own preferences, server, client and settings around a temporary folder,
// applies one theme, grabs a page of three cards, then clicks the second picker and grabs its
// dialog. The services are locals declared before the page, so the page and its widgets are
// destroyed while the services still exist. The images are for a person to look at; the checks
// cover only that the files were saved, the dialog opened and its list filled.
class TestLiveScreenshots : public QObject {
    Q_OBJECT

    QString dir_;

private slots:
    void initTestCase() {
        dir_ = qEnvironmentVariable("VELKARO_SCREENSHOTS");
        // A skip here makes Qt Test skip the test functions too, so panels() can rely on dir_.
        if (dir_.isEmpty()) QSKIP("VELKARO_SCREENSHOTS is not set");
        QDir().mkpath(dir_);
    }

    void panels_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("name");
        // The name becomes the file name, so two rows with the same name would overwrite each
        // other's images.
        QTest::newRow("light") << 22 << "live-widgets-light";
        QTest::newRow("gradient") << 1 << "live-widgets-gradient";
        QTest::newRow("dark") << 2 << "live-widgets-dark";
    }
    void panels() {
        QFETCH(int, theme);
        QFETCH(QString, name);
        QTemporaryDir dir;
        FakeServer server;
        QVERIFY(server.listen());
        DevFixtures dev(server);
        PreferencesStore store(dir.path() + QStringLiteral("/prefs.ini"));
        PreferencesStore::setInstance(&store);
        std::unique_ptr<AppSettings> settings(AppSettings::load(store));
        ApiClient client(server.baseUrl(), dir.path() + QStringLiteral("/.cookies/"));
        Apis apis(client);
        AudioService audio;
        AppScope scope(*settings, client, apis, audio);
        Kit::applyTheme(themeById(theme));

        QWidget page;
        page.resize(620, 330);
        auto* col = new QVBoxLayout(&page);
        auto* card1 = new AppCard;
        card1->contentLayout()->addWidget(new LocalPlayerSelector);
        col->addWidget(card1);
        // Set between the two pickers: the first is built with no player stored, the second with
        // one already there.
        settings->setLocalPlayer(2000297, QStringLiteral("弓手小李"), QStringLiteral("skarn-cn"));
        auto* card2 = new AppCard;
        auto* chosen = new LocalPlayerSelector;
        card2->contentLayout()->addWidget(chosen);
        col->addWidget(card2);
        auto* card3 = new AppCard;
        card3->contentLayout()->addWidget(new ReminderSoundPreview);
        col->addWidget(card3);
        col->addStretch(1);
        page.show();
        QTest::qWait(300);
        QVERIFY(page.grab().save(dir_ + u'/' + name + QStringLiteral(".png")));

        QTest::mouseClick(chosen->findChild<QPushButton*>("pickLocalPlayer"), Qt::LeftButton);
        // The lookup runs only once the click has returned, so the picker must open its dialog
        // without blocking in exec().
        auto* dialog = chosen->window()->findChild<QDialog*>(QString::fromLatin1(LocalPlayerSelector::kDialogName));
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QListWidget*>()->count() > 0, 10000);
        QTest::qWait(200);
        QVERIFY(dialog->grab().save(dir_ + u'/' + name + QStringLiteral("-dialog.png")));
        dialog->reject();
        // The client and the server go at the end of this scope, so the row first waits until no
        // reply is left under the client.
        QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply*>().isEmpty(), 10000);
    }
};

QTEST_MAIN(TestLiveScreenshots)
#include "shot_widgets.moc"
