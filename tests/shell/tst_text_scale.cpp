// Every page at every text scale the program offers or keeps (the settings' 100 %, 125 % and
// 150 %, and 2.0, which a stored value or the automatic scale of a large screen gives): each text
// keeps its glyphs whole. Boxes of a fixed size cut numbers so that they read as other numbers
// ("8.00" became "3.00" at 2.0) and cut lines to their top half.
#include <QTest>

#include "dev_pages.h"
#include "widget_checks.h"
#include "widgets/kit_style.h"

class TestTextScale : public QObject {
    Q_OBJECT

    // Every page opened once, then looked at under each scale at `size`.
    void walk(QSize size, const QList<double>& scales) {
        DevShell app(size);
        if (QTest::currentTestFailed()) return;
        app.openTheDefaultCommunityAsAdmin();
        const auto restore = qScopeGuard([] { Kit::setTextScaleOverride(std::nullopt); });
        QStringList faults;
        // VELKARO_PAGES=levels,admin-hub looks at those pages alone, while mending one.
        const QStringList only = qEnvironmentVariable("VELKARO_PAGES").split(u',', Qt::SkipEmptyParts);
        for (const DevPage& page : devPages(app) + devOtherPages(app)) {
            if (!only.isEmpty() && !only.contains(QLatin1String(page.name))) continue;
            Kit::setTextScaleOverride(std::nullopt);
            page.open();
            if (QTest::currentTestFailed()) return;
            app.settle(150);
            for (double scale : scales) {
                Kit::setTextScaleOverride(scale);
                app.settle(150, 50);
                const QList<CutText> cut = cutTexts(&app.window);
                faults << cutLines(QStringLiteral("%1 at %2").arg(QLatin1String(page.name)).arg(scale), cut);
            }
            page.close();
            if (QTest::currentTestFailed()) return;
        }
        DevShell::report(faults, QStringLiteral("texts are cut"));
    }

private slots:
    void initTestCase() { Kit::installFonts(); }

    void largeWindow() { walk(QSize(1180, 780), {1.0, 1.25, 1.5, 2.0}); }
    void smallestWindow() { walk(QSize(940, 640), {1.0, 1.25, 1.5}); }
};

QTEST_MAIN(TestTextScale)
#include "tst_text_scale.moc"
