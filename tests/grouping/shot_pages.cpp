// Renders both grouping pages with results against the development server's data, as PNG files
// in the folder named by VELKARO_SCREENSHOTS (scripts/screenshots sets it). Without the
// variable there is nothing to do.
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "dev_fixtures.h"
#include "grouping_fixture.h"
#include "screens/grouping/auto_group_screen.h"
#include "screens/grouping/group_banner.h"
#include "screens/grouping/manual_group_screen.h"
#include "test_util.h"
#include "theme/app_theme.h"
#include "widgets/kit_style.h"

// Each test builds a fixture and its development data through open(), drives one page as a user
// would, and hands it to save(). cleanup() then takes both down, so no state passes between
// pictures except the folder in dir_.
class TestGroupingScreenshots : public QObject {
    Q_OBJECT

    QString dir_;
    std::unique_ptr<GroupingFixture> f_;
    // Built over f_->server, so it has to go before f_ does; being declared after f_ gives that
    // order on destruction too.
    std::unique_ptr<DevFixtures> dev_;

    // The community list has to be loaded before selectBySlug() can find the slug, and a community
    // has to be selected before a page is built, since the pages take their setup from it.
    void open(const QString& slug, int theme) {
        f_ = std::make_unique<GroupingFixture>();
        dev_ = std::make_unique<DevFixtures>(f_->server);
        awaitTask(f_->scope.communities().load());
        f_->scope.communities().selectBySlug(slug);
        QVERIFY(f_->scope.communities().selected());
        Kit::applyTheme(themeById(theme));  // an id: 1 gradient, 2 dark, 22 light
    }

    void save(QWidget* w, const QString& name) {
        // Let the reveal and the banner's typing and flashes play out before the picture.
        QTest::qWait(700);
        // A line is at rest once it has stopped typing and has counted kFlashes flashes. A widget
        // without banner lines skips the loop and is pictured after the fixed wait.
        for (GroupBannerLine* line : w->findChildren<GroupBannerLine*>())
            QTRY_VERIFY_WITH_TIMEOUT(!line->typing() && line->flashCount() == GroupBannerLine::kFlashes, 10000);
        QVERIFY(w->grab().save(dir_ + u'/' + name + QStringLiteral(".png")));
    }

private slots:
    void initTestCase() {
        dir_ = qEnvironmentVariable("VELKARO_SCREENSHOTS");
        // A skip in initTestCase() skips the test functions too, so no page is opened without a
        // folder to write to.
        if (dir_.isEmpty()) QSKIP("VELKARO_SCREENSHOTS is not set");
        QDir().mkpath(dir_);
    }
    void cleanup() {
        if (f_) f_->drain();
        // Requests have ended by now, so nothing is being answered while the data and then its
        // server go away. f_ is null after bannerStyles(), which opens no fixture.
        dev_.reset();
        f_.reset();
    }

    // The row name becomes the file name. An empty query searches with what the page put in its
    // field and goes on to a grouped result; "list" runs the same search but stops at the room
    // list; other text is typed in, here to show a search that finds nothing.
    void autoPage_data() {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<int>("theme");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("query");
        QTest::newRow("grouping-auto-wide") << "skarn-cn" << 1 << QSize(1180, 1900) << "";
        QTest::newRow("grouping-auto-medium") << "skarn-cn" << 22 << QSize(860, 1500) << "";
        QTest::newRow("grouping-auto-dynamic-narrow-dark") << "dawn" << 6 << QSize(560, 2600) << "";
        QTest::newRow("grouping-auto-rooms") << "skarn-cn" << 1 << QSize(1180, 1300) << "list";
        QTest::newRow("grouping-auto-none") << "skarn-cn" << 1 << QSize(900, 900) << "不存在的房间";
    }
    void autoPage() {
        QFETCH(QString, slug);
        QFETCH(int, theme);
        QFETCH(QSize, size);
        QFETCH(QString, query);
        open(slug, theme);
        AutoGroupScreen page;
        // The pause ends at once, so the test doesn't sit through it. The lambda captures nothing,
        // so its coroutine can't outlive any captured data.
        page.setDelay([](int) -> QCoro::Task<> { co_return; });
        page.resize(size);
        page.show();
        QTRY_VERIFY(page.winrate7().has_value());
        if (!query.isEmpty() && query != QLatin1String("list")) page.queryField()->setText(query);
        page.search();
        QTRY_VERIFY(!page.loading());
        // A single room is grouped by the search itself. With several, the first is picked here so
        // that the picture shows a result instead of the list.
        if (query.isEmpty() && page.rooms().size() > 1) {
            page.selectRoom(page.rooms().first());
            QTRY_VERIFY(!page.loading());
        }
        save(&page, QString::fromLatin1(QTest::currentDataTag()));
    }

    void manualPage_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QSize>("size");
        QTest::newRow("grouping-manual-wide") << 1 << QSize(1180, 1700);
        QTest::newRow("grouping-manual-narrow-dark") << 2 << QSize(520, 2300);
    }
    // Gives two pictures for each row: the candidates after the search, with "-candidates" added
    // to the name, and the grouped result.
    void manualPage() {
        QFETCH(int, theme);
        QFETCH(QSize, size);
        open(QStringLiteral("skarn-cn"), theme);
        ManualGroupScreen page;
        page.resize(size);
        page.show();
        page.queryField()->setText(QStringLiteral("天梯"));
        page.search();
        QTRY_VERIFY(!page.loading());
        save(&page, QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral("-candidates"));
        // first() must not be called on an empty list, so the test stops here if the search found
        // no room.
        QVERIFY(!page.candidates().isEmpty());
        page.fillFromRoom(page.candidates().first());
        QTRY_VERIFY(!page.loading());
        page.group();
        save(&page, QString::fromLatin1(QTest::currentDataTag()));
    }

    // Uses bare banner lines on a plain sheet, without server or community, to compare the three
    // font families side by side.
    void bannerStyles() {
        QWidget sheet;
        auto* col = new QVBoxLayout(&sheet);
        for (const char* family : {"default", "ink", "serif"}) {
            GroupBanner b;
            b.content = QStringLiteral("今晚八点 天梯开黑 不见不散 (%1)").arg(QLatin1String(family));
            b.fontFamily = QLatin1String(family);
            b.fontSize = 20;
            b.color = QLatin1String(family) == QLatin1String("ink") ? QStringLiteral("red") : QStringLiteral("gold");
            col->addWidget(new GroupBannerLine(b, &sheet));
        }
        sheet.setStyleSheet(QStringLiteral("background: #20232a;"));
        sheet.resize(640, 220);
        sheet.show();
        save(&sheet, QStringLiteral("grouping-banner-styles"));
    }
};

QTEST_MAIN(TestGroupingScreenshots)
#include "shot_pages.moc"
