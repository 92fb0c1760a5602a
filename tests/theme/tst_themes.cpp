#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include "platform/preferences_store.h"
#include "test_util.h"
#include "theme/app_theme.h"
#include "theme/theme_gradient_ext.h"
#include "theme/theme_provider.h"
#include "widgets/kit_style.h"

namespace {

QColor c(QRgb v) {
    return QColor::fromRgba(v);
}

QStringList g_styleWarnings;

void captureStyleWarnings(QtMsgType, const QMessageLogContext&, const QString& msg) {
    if (msg.contains(QLatin1String("parse")) || msg.contains(QLatin1String("stylesheet"))) g_styleWarnings.append(msg);
}

}  // namespace

class TestThemes : public QObject {
    Q_OBJECT

private slots:
    void table_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("primary");
        QTest::addColumn<QColor>("card");
        QTest::addColumn<QColor>("inputFill");
        QTest::addColumn<QList<QColor>>("bg");
        QTest::addColumn<QList<QColor>>("button");
        QTest::newRow("1") << 1 << "紫蓝毛玻璃" << false << c(0xFF667EEA) << c(0xFAFFFFFF) << c(0xFFF9FAFB)
                           << QList<QColor>{c(0xFF667EEA), c(0xFF764BA2)}
                           << QList<QColor>{c(0xFF667EEA), c(0xFF764BA2)};
        QTest::newRow("2") << 2 << "暗黑霓虹" << true << c(0xFF00F5FF) << c(0xF521252E) << c(0xE0262A33)
                           << QList<QColor>{c(0xFF0C0C1D), c(0xFF1A1A3E), c(0xFF2D1B69)}
                           << QList<QColor>{c(0xFF00F5FF), c(0xFFFF006E)};
        QTest::newRow("36") << 36 << "焦糖拿铁" << false << c(0xFF92400E) << c(0xFAFFFFFF) << c(0xFFFAF5EF)
                            << QList<QColor>{c(0xFFE8D5C0), c(0xFFC2956B)}
                            << QList<QColor>{c(0xFF92400E), c(0xFFB45309)};
        QTest::newRow("49") << 49 << "金质暗夜" << true << c(0xFFC7B47A) << c(0xF518191B) << c(0xFF18191B)
                            << QList<QColor>{c(0xFF0F172A), c(0xFF1E293B), c(0xFF334155)}
                            << QList<QColor>{c(0xFFC7B47A), c(0xFF526B7C)};
        QTest::newRow("54") << 54 << "霜铁暗夜" << true << c(0xFFA8C4D8) << c(0xF5121820) << c(0xFF121820)
                            << QList<QColor>{c(0xFF0C1014), c(0xFF141A22), c(0xFF1A222E)}
                            << QList<QColor>{c(0xFFA8C4D8), c(0xFF6B8EA8)};
    }
    void table() {
        QFETCH(int, id);
        const AppThemeDef& t = themeById(id);
        QCOMPARE(t.id, id);
        QTEST(t.name, "name");
        QTEST(t.isDark, "dark");
        QTEST(t.primary, "primary");
        QTEST(t.card, "card");
        QTEST(t.inputFill, "inputFill");
        QTEST(t.bgGradient, "bg");
        QTEST(t.buttonGradient, "button");
    }

    void allThemesInOrder() {
        const auto& all = appThemes();
        QCOMPARE(all.size(), 54);
        for (qsizetype i = 0; i < all.size(); ++i) {
            QCOMPARE(all.at(i).id, i + 1);
            QVERIFY(!all.at(i).name.isEmpty());
            QVERIFY(all.at(i).bgGradient.size() >= 2);
        }
        QCOMPARE(themeById(12).emoji, QStringLiteral("🌙"));
        QCOMPARE(themeById(15).emoji, QStringLiteral("🏝️"));
    }

    void unknownIdsGiveThemeOne_data() {
        QTest::addColumn<int>("id");
        QTest::newRow("0") << 0;
        QTest::newRow("55") << 55;
        QTest::newRow("-3") << -3;
    }
    void unknownIdsGiveThemeOne() {
        QFETCH(int, id);
        QCOMPARE(themeById(id).id, 1);
    }

    // The background decides the title colours, not the theme's dark flag (theme 1 is light on a
    // dark gradient).
    void darkGradientRule_data() {
        QTest::addColumn<QList<QColor>>("colors");
        QTest::addColumn<bool>("dark");
        QTest::newRow("empty") << QList<QColor>{} << true;
        QTest::newRow("white") << QList<QColor>{c(0xFFFFFFFF)} << false;
        QTest::newRow("black") << QList<QColor>{c(0xFF000000)} << true;
        QTest::newRow("theme 2 (0.014)") << themeById(2).bgGradient << true;
        QTest::newRow("theme 1 (0.18)") << themeById(1).bgGradient << true;
        QTest::newRow("theme 5 (0.51)") << themeById(5).bgGradient << false;
        QTest::newRow("theme 19 (0.445)") << themeById(19).bgGradient << false;
        QTest::newRow("theme 4 (0.406)") << themeById(4).bgGradient << true;
        // The ends weigh double: a light middle does not make a dark gradient light.
        QTest::newRow("dark ends") << QList<QColor>{c(0xFF000000), c(0xFFFFFFFF), c(0xFF000000)} << true;
        QTest::newRow("light ends") << QList<QColor>{c(0xFFFFFFFF), c(0xFF000000), c(0xFFFFFFFF)} << false;
    }
    void darkGradientRule() {
        QFETCH(QList<QColor>, colors);
        QTEST(isDarkGradient(colors), "dark");
    }

    // The gradient's title and muted colours keep the usual greys where those read on every stop
    // of it; theme 1's blue corner allows no grey, and the muted line on it is white as well.
    void extensionColours_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QColor>("title");
        QTest::addColumn<QColor>("muted");
        QTest::newRow("1 dark gradient") << 1 << c(0xFFF3F4F6) << c(0xFFD3DBE6);
        QTest::newRow("22 light gradient") << 22 << c(0xFF1F2937) << c(0xFF4B5563);
        QTest::newRow("49 dark theme") << 49 << c(0xFFF3F4F6) << c(0xFFCBD5E1);
    }
    void extensionColours() {
        QFETCH(int, id);
        const AppThemeDef& def = themeById(id);
        const ThemeGradientExt e = ThemeGradientExt::fromDef(def);
        QFETCH(QColor, title);
        QFETCH(QColor, muted);
        QCOMPARE(e.titleOnBg.rgba(), title.rgba());
        QCOMPARE(e.mutedOnBg.rgba(), muted.rgba());
        QCOMPARE(e.text, def.text);
        QCOMPARE(e.navBar, def.navBar);
        QCOMPARE(e.isDark, def.isDark);
    }

    void readableText_data() {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        QTest::newRow("white") << QColor(Qt::white) << c(0xFF1F2937);
        QTest::newRow("light nav bar") << themeById(1).navBar << c(0xFF1F2937);
        QTest::newRow("dark nav bar") << themeById(2).navBar << QColor(Qt::white);
        QTest::newRow("black87") << Kit::withOpacity(Qt::black, 0.87) << QColor(Qt::white);
        QTest::newRow("mid grey") << c(0xFF808080) << QColor(Qt::white);
    }
    void readableText() {
        QFETCH(QColor, background);
        QTEST(readableOn(background), "text");
    }

    // A status colour keeps itself where it reads and moves towards white or black only as far as
    // the contrast needs, on every theme's gradient.
    void statusColoursReadOnEveryGradient() {
        const QColor green = c(0xFF4CAF50);
        QCOMPARE(legibleOn(green, QColor(Qt::black)), green);
        for (const AppThemeDef& t : appThemes()) {
            const QColor bg = gradientTone(t.bgGradient);
            const QColor shown = legibleOn(green, bg);
            QVERIFY2(contrastRatio(shown, bg) >= 3.0, qPrintable(t.name));
            // Lighter on a gradient darker than itself, darker on a lighter one: the green keeps its
            // side of the gradient, as the white titles beside it do, wherever that side reads.
            const bool lighter = relativeLuminance(green) >= relativeLuminance(bg);
            const QColor end = lighter ? QColor(Qt::white) : QColor(Qt::black);
            if (shown != green && contrastRatio(end, bg) >= 3.0)
                QCOMPARE(relativeLuminance(shown) > relativeLuminance(green), lighter);
        }
    }

    // On every theme's gradient, as drawn, the title and muted colours reach 4.5:1 everywhere
    // between its ends, and so do white and black labels on the button gradient (one of them):
    // where the theme's own colours allow neither, the gradient is drawn deeper, keeping the
    // title's side (theme 1's white titles stay white) and as close to the theme as that allows.
    void gradientTextReadsOnEveryStop() {
        auto least = [](const QColor& text, const QList<QColor>& stops) {
            double l = 21;
            for (const QColor& s : gradientSamples(stops)) l = std::min(l, contrastRatio(text, s));
            return l;
        };
        for (const AppThemeDef& t : appThemes()) {
            const ThemeGradientExt e = ThemeGradientExt::fromDef(t);
            for (const QColor& text : {e.titleOnBg, e.mutedOnBg})
                QVERIFY2(least(text, e.bgGradient) >= 4.5, qPrintable(t.name));
            QVERIFY2(std::max(least(Qt::white, e.buttonGradient), least(Qt::black, e.buttonGradient)) >= 4.5,
                     qPrintable(t.name));
            // Only what does not read moves.
            if (least(e.titleOnBg, t.bgGradient) >= 4.5) QCOMPARE(e.bgGradient, t.bgGradient);
        }
        QCOMPARE(ThemeGradientExt::fromDef(themeById(1)).titleOnBg, c(0xFFF3F4F6));
        QVERIFY(relativeLuminance(ThemeGradientExt::fromDef(themeById(1)).bgGradient.first()) <
                relativeLuminance(themeById(1).bgGradient.first()));
    }

    // The primary and accent are drawn as text on the card and under the raised buttons' black or
    // white: both read at 4.5:1 in every theme, and a primary that did stays the theme's own.
    void primaryReadsOnCardAndUnderItsLabel() {
        for (const AppThemeDef& t : appThemes()) {
            const QColor card = QColor(t.card.rgb());
            const QColor ink = t.isDark ? QColor(Qt::black) : QColor(Qt::white);
            for (const QColor& c : {heldPrimary(t), heldAccent(t)})
                QVERIFY2(contrastRatio(c, card) >= 4.5, qPrintable(t.name));
            QVERIFY2(contrastRatio(heldPrimary(t), ink) >= 4.5, qPrintable(t.name));
            if (contrastRatio(t.primary, card) >= 4.5) QCOMPARE(heldPrimary(t), t.primary);
        }
    }

    // A translucent tone gains opacity before it changes hue; on grounds both light and dark a tone
    // stays where it reads best.
    void legibleOnSeveralGrounds() {
        const QColor white(Qt::white);
        const QColor faded = Kit::withOpacity(c(0xFF1F2937), 0.3);
        const QColor shown = legibleOnAll(faded, {white}, 4.5);
        QVERIFY(shown.alphaF() > faded.alphaF());
        QCOMPARE(shown.rgb(), faded.rgb());
        QVERIFY(contrastRatio(blendOver(shown, white), white) >= 4.5);
        const QColor green = c(0xFF4CAF50);
        QCOMPARE(legibleOnAll(green, {QColor(Qt::black)}), green);
        // Towards either end it would lose on one ground what it gains on the other.
        QCOMPARE(legibleOnAll(green, {white, QColor(Qt::black)}, 4.5), green);
    }

    void everyStyleSheetParses() {
        QPushButton probe(QStringLiteral("x"));
        probe.setProperty("kitVariant", QStringLiteral("outlined"));
        // Every platform's style masks a password with a character of its own.
        QLineEdit secret;
        secret.setEchoMode(QLineEdit::Password);
        g_styleWarnings.clear();
        const auto previous = qInstallMessageHandler(captureStyleWarnings);
        for (const AppThemeDef& def : appThemes()) {
            const ThemeData data = def.toThemeData();
            const QColor primary = heldPrimary(def);
            QVERIFY(data.styleSheet.contains(
                QStringLiteral("rgba(%1, %2, %3, 255)").arg(primary.red()).arg(primary.green()).arg(primary.blue())));
            QCOMPARE(data.palette.color(QPalette::Highlight), primary);
            QCOMPARE(data.palette.color(QPalette::Text), def.text);
            probe.setStyleSheet(data.styleSheet);
            probe.ensurePolished();
            probe.grab();
            secret.setStyleSheet(data.styleSheet);
            QCOMPARE(secret.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &secret), 0x2022);
        }
        qInstallMessageHandler(previous);
        QVERIFY2(g_styleWarnings.isEmpty(), qPrintable(g_styleWarnings.join(u'\n')));
    }

    void kitAppliesOnlyOnChange() {
        Kit::clearTheme();
        Kit::applyTheme(themeById(3));
        QCOMPARE(Kit::ext()->primary, heldPrimary(themeById(3)));
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("QPushButton")));
        qApp->setStyleSheet(QStringLiteral("QWidget {}"));
        Kit::applyTheme(themeById(3));  // the same theme: nothing is re-applied
        QCOMPARE(qApp->styleSheet(), QStringLiteral("QWidget {}"));
        Kit::applyTheme(themeById(4));
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("QPushButton")));
        QCOMPARE(qApp->palette().color(QPalette::Highlight), heldPrimary(themeById(4)));
        Kit::clearTheme();
        qApp->setStyleSheet(QString());
    }

    // --- ThemeProvider --------------------------------------------------------------------

    void providerFollowsCommunityUntilOverridden() {
        QTemporaryDir dir;
        PreferencesStore store(dir.filePath(QStringLiteral("p.ini")));
        ThemeProvider p(store);
        QSignalSpy changed(&p, &ThemeProvider::changed);
        QCOMPARE(p.current().id, 1);
        p.setCommunityTheme(0);
        QCOMPARE(p.current().id, 1);
        p.setCommunityTheme(-4);
        QCOMPARE(p.communityThemeId(), 1);
        awaitTask(p.setOverride(12));
        p.setCommunityTheme(7);
        QCOMPARE(p.current().id, 12);
        awaitTask(p.setOverride(std::nullopt));
        QCOMPARE(p.current().id, 7);
        QCOMPARE(changed.count(), 5);
    }

    void providerPersistsOverride() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("p.ini"));
        {
            PreferencesStore store(ini);
            ThemeProvider p(store);
            awaitTask(p.setOverride(33));
        }
        {
            PreferencesStore store(ini);
            QCOMPARE(store.value(ThemeProvider::kOverrideKey).toInt(), 33);
            ThemeProvider p(store);
            QCOMPARE(p.overrideId(), std::optional<int>(33));
            QCOMPARE(p.current().name, QStringLiteral("糖果粉"));
            awaitTask(p.setOverride(std::nullopt));
        }
        PreferencesStore store(ini);
        QVERIFY(!store.contains(ThemeProvider::kOverrideKey));
    }

    void providerIgnoresUnknownSavedTheme_data() {
        QTest::addColumn<QVariant>("saved");
        QTest::newRow("99") << QVariant(99);
        QTest::newRow("0") << QVariant(0);
        QTest::newRow("text") << QVariant(QStringLiteral("abc"));
    }
    void providerIgnoresUnknownSavedTheme() {
        QFETCH(QVariant, saved);
        QTemporaryDir dir;
        PreferencesStore store(dir.filePath(QStringLiteral("p.ini")));
        store.setValue(ThemeProvider::kOverrideKey, saved);
        ThemeProvider p(store);
        QCOMPARE(p.overrideId(), std::nullopt);
        p.setCommunityTheme(8);
        QCOMPARE(p.current().id, 8);
    }
};

QTEST_MAIN(TestThemes)
#include "tst_themes.moc"
