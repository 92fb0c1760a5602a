// Renders the update's two dialogs, in a light and a dark theme, as PNG files in the folder named
// by VELKARO_SCREENSHOTS (scripts/screenshots sets it).
#include <QDir>
#include <QTest>

#include "screens/desktop/update_dialogs.h"
#include "theme/app_theme.h"
#include "widgets/kit_style.h"

// Qt Test runs initTestCase first to set dir_, then dialogs once for each row of dialogs_data. A
// run applies its row's theme before building the widgets, then passes three dialog states to
// save, with the row's tag keeping the file names apart.
class TestUpdaterScreenshots : public QObject {
    Q_OBJECT
    QString dir_;

    void save(QWidget* w, const QString& name) {
        w->adjustSize();
        w->show();
        QTest::qWait(50);
        // A failed QVERIFY returns from save alone: the test is marked failed, but dialogs goes on
        // to its next picture.
        QVERIFY(w->grab().save(dir_ + u'/' + name + QStringLiteral(".png")));
    }

private slots:
    void initTestCase() {
        dir_ = qEnvironmentVariable("VELKARO_SCREENSHOTS");
        // A skip in initTestCase skips the test functions too, so nothing is written without a
        // folder.
        if (dir_.isEmpty()) QSKIP("VELKARO_SCREENSHOTS is not set");
        QDir().mkpath(dir_);
    }

    void dialogs_data() {
        QTest::addColumn<int>("theme");
        QTest::newRow("light") << 0;
        // The row holds an index into appThemes(); without a dark theme, only the light row runs.
        for (int i = 0; i < appThemes().size(); ++i)
            if (appThemes().at(i).isDark) {
                QTest::newRow("dark") << i;
                break;
            }
    }
    void dialogs() {
        QFETCH(int, theme);
        Kit::applyTheme(appThemes().at(theme));
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        UpdateOfferDialog offer({2026110201, QStringLiteral("2026.11.02"), 48'500'000, QStringLiteral("/d.zip")}, nullptr);
        save(&offer, QStringLiteral("update-offer-") + tag);
        UpdateProgressDialog progress(nullptr);
        progress.setProgress(21'000'000, 48'500'000, QStringLiteral("下载中"));
        save(&progress, QStringLiteral("update-progress-") + tag);
        // The same dialog goes from 21 of 48.5 million to a total of 0, the unknown-size case.
        progress.setProgress(0, 0, QStringLiteral("下载中"));
        save(&progress, QStringLiteral("update-progress-unknown-") + tag);
    }
};

QTEST_MAIN(TestUpdaterScreenshots)
#include "shot_updater.moc"
