#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <type_traits>

#include "theme/app_theme.h"
#include "widgets/kit_paint.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"
#include "widgets/page_kit.h"
#include "widgets/pfx_text.h"
#include "widgets/plain_text.h"
#include "widgets/toast.h"

// The frames take their parts in types of their own, so that a call with two parts the other way
// round does not compile.
static_assert(std::is_constructible_v<GradientScaffold, KitAppBar*, QWidget*>);
static_assert(!std::is_constructible_v<GradientScaffold, QWidget*, KitAppBar*>);
static_assert(!std::is_constructible_v<GradientScaffold, QWidget*, QWidget*>);
static_assert(!std::is_constructible_v<ResponsiveTwoPane, QWidget*, QWidget*, int, int>);
static_assert(!std::is_constructible_v<ResponsiveTwoPane, QWidget*, QWidget*, int>);

class TestPageKit : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Kit::clearTheme(); }

    void toastReplacesTheMessageOnScreen() {
        QWidget window;
        auto* child = new QLabel(&window);
        window.resize(600, 400);
        window.show();
        toast(child, QStringLiteral("第一条"));
        toast(child, QStringLiteral("第二条"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<Toast*> shown = window.findChildren<Toast*>();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->message(), QStringLiteral("第二条"));
        QVERIFY(shown.first()->isVisible());
        QCOMPARE(Toast::current(&window), shown.first());
        // It floats at the bottom of the window, inside it.
        QVERIFY(window.rect().contains(shown.first()->geometry()));
        QVERIFY(shown.first()->geometry().bottom() > window.height() - 40);
    }

    void toastColours_data() {
        QTest::addColumn<int>("theme");  // 0: none
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        // Before a theme is applied the kit draws with the default theme's colours.
        QTest::newRow("no theme") << 0 << themeById(1).navBar << QColor::fromRgba(0xFF1F2937);
        QTest::newRow("light nav bar") << 1 << themeById(1).navBar << QColor::fromRgba(0xFF1F2937);
        QTest::newRow("dark nav bar") << 2 << themeById(2).navBar << QColor(Qt::white);
    }
    void toastColours() {
        QFETCH(int, theme);
        if (theme) Kit::applyTheme(themeById(theme));
        QWidget window;
        window.show();
        toast(&window, QStringLiteral("已复制"));
        Toast* t = Toast::current(&window);
        QVERIFY(t);
        QTEST(t->background(), "background");
        QTEST(t->foreground(), "text");
    }

    void toastWithoutWindowIsHarmless() { toast(nullptr, QStringLiteral("x")); }

    void avatarInitial_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("leading blanks") << "  bob"
                                        << "B";
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("blanks only") << "   "
                                     << "?";
        QTest::newRow("chinese") << "张三"
                                 << "张";
        QTest::newRow("outside the basic plane") << "𝒜lice"
                                                 << "𝒜";
    }
    void avatarInitial() {
        QFETCH(QString, name);
        QTEST(NameAvatar::initialOf(name), "initial");
    }

    void twoPaneSwitchesAtTheBreakpoint() {
        QCOMPARE(ResponsiveTwoPane::twoColumnsAt(760), true);
        QCOMPARE(ResponsiveTwoPane::twoColumnsAt(759.9), false);
        auto* left = new QLabel(QStringLiteral("left"));
        auto* right = new QLabel(QStringLiteral("right"));
        ResponsiveTwoPane pane(left, right);
        pane.resize(760, 500);
        pane.show();
        QApplication::processEvents();
        QVERIFY(pane.isTwoColumns());
        QCOMPARE(left->window(), &pane);
        const QPoint l = left->mapTo(&pane, QPoint(0, 0));
        const QPoint r = right->mapTo(&pane, QPoint(0, 0));
        QVERIFY(r.x() >= ResponsiveTwoPane::kLeftWidth);  // side by side
        QVERIFY(l.x() < ResponsiveTwoPane::kLeftWidth);
        pane.resize(759, 500);
        QApplication::processEvents();
        QVERIFY(!pane.isTwoColumns());
        QVERIFY(left->isVisible() && right->isVisible());  // moved, not rebuilt
        QVERIFY(right->mapTo(&pane, QPoint(0, 0)).y() > left->mapTo(&pane, QPoint(0, 0)).y());
        pane.resize(1000, 500);
        QVERIFY(pane.isTwoColumns());
        QVERIFY(left->isVisible() && right->isVisible());
    }

    void twoPaneSizesInEitherOrder() {
        using TP = ResponsiveTwoPane;
        TP a(new QWidget, new QWidget, TP::LeftWidth{220}, TP::Breakpoint{500});
        TP b(new QWidget, new QWidget, TP::Breakpoint{500}, TP::LeftWidth{220});
        TP c(new QWidget, new QWidget, TP::LeftWidth{220});
        for (TP* p : {&a, &b}) {
            QCOMPARE(p->breakpoint(), 500);
            QCOMPARE(p->leftWidth(), 220);
            p->resize(500, 300);
            QVERIFY(p->isTwoColumns());
        }
        QCOMPARE(c.breakpoint(), TP::kBreakpoint);
        QCOMPARE(c.leftWidth(), 220);
    }

    void scaffoldPutsTheBarOverTheBody() {
        auto* bar = new KitAppBar(QStringLiteral("标题"));
        auto* body = new QWidget;
        GradientScaffold page(bar, body);
        page.resize(400, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.appBar(), bar);
        QCOMPARE(page.body(), body);
        QVERIFY(bar->geometry().bottom() < body->geometry().top());
        GradientScaffold bare(new QWidget);
        QCOMPARE(bare.appBar(), nullptr);
    }

    void kitLabelsShowMarkupAsText() {
        const QString markup = QStringLiteral("<h1 style='color:red'>房</h1><img src=x><a href=y>z</a>");
        KitLabel plain(markup);
        KitLabel sized(markup, 14, 700, QColor(Qt::red));
        for (KitLabel* l : {&plain, &sized}) {
            QCOMPARE(l->textFormat(), Qt::PlainText);
            QCOMPARE(l->text(), markup);
        }
        // Drawn as characters: as wide as the text itself, where a heading would be far shorter.
        QVERIFY(plain.sizeHint().width() >= QFontMetrics(plain.font()).horizontalAdvance(markup) - 2);
        QCOMPARE(sized.palette().color(QPalette::WindowText), QColor(Qt::red));
        // The kit's own views show their messages the same way.
        EmptyState empty(markup, QStringLiteral("inbox"));
        ErrorView error(markup, [] {});
        AdaptivePageScaffold frame(markup, new QWidget);
        for (QWidget* w :
             {static_cast<QWidget*>(&empty), static_cast<QWidget*>(&error), static_cast<QWidget*>(&frame)}) {
            for (QLabel* l : w->findChildren<QLabel*>()) QCOMPARE(l->textFormat(), Qt::PlainText);
        }
    }

    // A tooltip of outside text shows its characters: read back as the tooltip's label renders it,
    // and drawn without the red heading the markup asks for.
    void tooltipsShowMarkupAsText() {
        const QString markup = QStringLiteral("<h1 style='color:red'>BIG</h1>");
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        plaintext::setToolTip(&window, markup);
        QTextDocument doc;
        doc.setHtml(window.toolTip());
        QCOMPARE(doc.toPlainText(), markup);
        QCOMPARE(plaintext::toolTip(QString()), QString());  // no text, no tooltip
        QTextDocument lines;
        lines.setHtml(plaintext::toolTip(QStringLiteral("甲 & 乙\n<b>丙</b>")));
        QCOMPARE(lines.toPlainText(), QStringLiteral("甲 & 乙\n<b>丙</b>"));

        plaintext::showToolTip(window.mapToGlobal(QPoint(10, 10)), markup, &window, window.rect());
        QLabel* tip = nullptr;
        QTRY_VERIFY((tip = qobject_cast<QLabel*>(QApplication::activePopupWidget())) || [&tip] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible()) tip = qobject_cast<QLabel*>(w);
            return tip != nullptr;
        }());
        QTextDocument shown;
        shown.setHtml(tip->text());
        QCOMPARE(shown.toPlainText(), markup);
        const QImage image = tip->grab().toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 80 && c.blue() < 80) ++red;
            }
        QCOMPARE(red, 0);
        QToolTip::hideText();
    }

    // Text without break points wraps anywhere; other text is left as it is.
    void longRunsWrapAnywhere_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("changed");
        QTest::newRow("short") << QStringLiteral("加载失败：timeout") << false;
        QTest::newRow("words") << QStringLiteral("the server said no to this request, please try again later") << false;
        QTest::newRow("chinese") << QString(120, QChar(0x6587)) << false;
        QTest::newRow("one long word") << QString(300, u'x') << true;
        QTest::newRow("long address") << QStringLiteral("错误：https://example.invalid/") + QString(80, u'a') << true;
        // Emoji break between each other already; a word of combining sequences does not.
        QTest::newRow("emoji run") << QString::fromUtf8("😀").repeated(40) << false;
        QTest::newRow("combining marks") << QString::fromUtf8("e\u0301").repeated(30) << true;
    }
    void longRunsWrapAnywhere() {
        QFETCH(QString, text);
        QFETCH(bool, changed);
        const QString shown = plaintext::breakAnywhere(text);
        QCOMPARE(shown != text, changed);
        QCOMPARE(plaintext::withoutAddedBreaks(shown), text);
        // No surrogate pair and no character with its combining mark is split by a break point.
        for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
            if (shown.at(i).isHighSurrogate()) QVERIFY(shown.at(i + 1).isLowSurrogate());
            if (shown.at(i) == QChar(0x200B)) QVERIFY(shown.at(i + 1).category() != QChar::Mark_NonSpacing);
        }
        // The kit's message views keep to their width however the text runs.
        EmptyState empty(text, QStringLiteral("inbox"));
        ErrorView error(text, [] {});
        // So do the pages' own message lines (statuses, failures, a server's reason).
        KitLabel line;
        plaintext::setWrappedText(&line, text);
        QCOMPARE(empty.message(), text);
        QCOMPARE(error.message(), text);
        QCOMPARE(plaintext::withoutAddedBreaks(line.text()), text);
        for (QWidget* w : {static_cast<QWidget*>(&empty), static_cast<QWidget*>(&error), static_cast<QWidget*>(&line)})
            QVERIFY2(w->minimumSizeHint().width() <= 400, qPrintable(QString::number(w->minimumSizeHint().width())));
    }

    // The icons come from the font built into the program, never from a system folder.
    void iconFontIsBuiltIn() {
        QVERIFY(QFile::exists(Kit::kIconFontResource));
        QCOMPARE(Kit::iconFamily(), QStringLiteral("Material Icons"));
        const QFontMetrics fm(Kit::iconFont(24));
        for (const char* name : {"search", "arrow_back", "refresh", "error_outline", "groups"}) {
            QVERIFY2(fm.inFontUcs4(Kit::iconCode(name)), name);
        }
        QVERIFY(Kit::uiFamilies().contains(QStringLiteral("Microsoft YaHei UI")));
    }

    void kitLabelsFollowTheTextScale() {
        KitLabel l(QStringLiteral("文字"), 10, 400);
        QCOMPARE(l.font().pixelSize(), 10);
        Kit::setTextScaleOverride(1.5);
        l.show();  // re-read when shown
        QCOMPARE(l.font().pixelSize(), 15);
        Kit::setTextScaleOverride(std::nullopt);
        KitLabel* icon = KitLabel::icon(QStringLiteral("search"), 20);
        QCOMPARE(icon->text(), Kit::iconText("search"));
        QCOMPARE(icon->font().family(), Kit::iconFamily());
        delete icon;
    }

    void buttonsAndCardsRunTheirActionOnlyWhenGiven() {
        QWidget window;
        auto* col = new QVBoxLayout(&window);
        int taps = 0;
        auto* inert = new GradientButton(QStringLiteral("开始分组"), QStringLiteral("play_arrow"));
        auto* live = new GradientButton(QStringLiteral("分 组"), QStringLiteral("groups"), [&] { ++taps; });
        AppCardOptions opts;
        opts.onTap = [&] { taps += 10; };
        auto* card = new AppCard(new QLabel(QStringLiteral("卡片")), opts);
        auto* still = new AppCard(new QLabel(QStringLiteral("静止")));
        for (QWidget* w : {static_cast<QWidget*>(inert), static_cast<QWidget*>(live), static_cast<QWidget*>(card),
                           static_cast<QWidget*>(still)}) {
            col->addWidget(w);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(inert, Qt::LeftButton);
        QCOMPARE(taps, 0);
        QTest::mouseClick(live, Qt::LeftButton);
        QCOMPARE(taps, 1);
        QTest::mouseClick(card, Qt::LeftButton);
        QCOMPARE(taps, 11);
        QTest::mouseClick(still, Qt::LeftButton);
        QCOMPARE(taps, 11);
        // A page withholds the action while its request runs and gives it back afterwards.
        live->setOnTap({});
        QTest::mouseClick(live, Qt::LeftButton);
        QCOMPARE(taps, 11);
        QVERIFY(inert->isEnabled());  // looks the same: not greyed out
    }

    void shadowsPaintOutsideWithoutTakingSpace() {
        Kit::applyTheme(themeById(2));
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, Qt::black);
        window.setPalette(pal);
        auto* card = new AppCard(new QLabel(QStringLiteral("x")));
        card->setParent(&window);
        card->setGeometry(40, 40, 200, 80);
        window.resize(280, 180);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(card->geometry(), QRect(40, 40, 200, 80));
        const QImage img = window.grab().toImage();
        // Under the card's bottom edge the shadow tints the black background.
        const QColor below = img.pixelColor(140, 40 + 80 + 6);
        QVERIFY2(below.red() + below.green() + below.blue() > 0, qPrintable(below.name()));
        QCOMPARE(img.pixelColor(5, 5), QColor(Qt::black));
    }

    // A card's shadow is put together from one small blurred box for every size: it must look as
    // the shadow blurred at the card's own size does, wide or tall, at 1x and 2x, and round a
    // card small enough to be blurred whole.
    void aShadowOfAnySizeLooksAsIfBlurredAtIt_data() {
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<double>("dpr");
        QTest::newRow("wide card") << QSizeF(420, 160) << 1.0;
        QTest::newRow("tall card 2x") << QSizeF(130, 371) << 2.0;
        QTest::newRow("odd sizes 1.5x") << QSizeF(301, 97) << 1.5;
        QTest::newRow("too small to cut") << QSizeF(30, 24) << 1.0;
    }
    void aShadowOfAnySizeLooksAsIfBlurredAtIt() {
        QFETCH(QSizeF, box);
        QFETCH(double, dpr);
        const double radius = 12;
        const double blur = 18;
        const QColor color(20, 30, 60, 90);
        const QImage whole = KitBlur::boxShadow(box, radius, blur, color, dpr);
        QImage drawn(whole.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(dpr);
        drawn.fill(Qt::transparent);
        const double margin = (whole.width() / dpr - box.width()) / 2.0;
        {
            QPainter p(&drawn);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            KitBlur::drawBoxShadow(p, QRectF(QPointF(margin, margin), box), radius, blur, color, dpr,
                                   QRegion(QRect(QPoint(0, 0), (QSizeF(whole.size()) / dpr).toSize() + QSize(1, 1))));
        }
        int worst = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                worst = std::max(worst, std::abs(qAlpha(whole.pixel(x, y)) - qAlpha(drawn.pixel(x, y))));
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("alpha differs by %1").arg(worst)));
    }

    void scaffoldBackButtonPopsThePage() {
        Navigator nav;
        nav.setHome(new QLabel(QStringLiteral("home")));
        auto* page = new AdaptivePageScaffold(QStringLiteral("手动智能分组"), new QLabel(QStringLiteral("body")));
        nav.push(page);
        nav.resize(600, 400);
        nav.show();
        QCOMPARE(page->title(), QStringLiteral("手动智能分组"));
        QAbstractButton* back = nullptr;
        for (auto* b : page->findChildren<KitIconButton*>()) {
            if (b->toolTip() == QStringLiteral("返回")) back = b;
        }
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(nav.count(), 1);
        // On the home page there is nothing to go back to.
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(nav.count(), 1);
    }

    // Titles and muted texts take their colours from what they lie on: the gradient's title
    // colours on the bare page, the text colours on a card, a page frame, a dialog or a marked
    // panel, whichever is nearest.
    // A page's background drawn whole (at half the resolution, doubled) or in a small part is the
    // gradient filled at full resolution, to within a step of colour, over the whole page.
    void pageBackgroundIsTheGradientEverywhere() {
        Kit::applyTheme(themeById(1));
        GradientScaffold page(new QWidget);
        page.resize(500, 320);
        QImage want(page.size(), QImage::Format_RGB32);
        {
            QPainter p(&want);
            QLinearGradient g(QPointF(0, 0), QPointF(page.width(), page.height()));
            const QList<QColor> stops = Kit::ext()->bgGradient;
            for (qsizetype i = 0; i < stops.size(); ++i) g.setColorAt(double(i) / double(stops.size() - 1), stops[i]);
            p.fillRect(want.rect(), g);
        }
        const auto close = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
                   std::abs(qBlue(a) - qBlue(b)) <= 3;
        };
        for (const QRect& part : {page.rect(), QRect(300, 200, 40, 30)}) {
            const QImage got = page.grab(part).toImage().convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < got.height(); y += 7)
                for (int x = 0; x < got.width(); x += 7)
                    if (!close(got.pixel(x, y), want.pixel(part.x() + x, part.y() + y)))
                        QFAIL(qPrintable(QStringLiteral("(%1,%2) of %3x%4")
                                             .arg(part.x() + x)
                                             .arg(part.y() + y)
                                             .arg(part.width())
                                             .arg(part.height())));
        }
    }

    void titlesFollowWhatTheyLieOn() {
        Kit::applyTheme(themeById(1));  // a light theme on a dark gradient: the two differ
        const ThemeGradientExt& t = *Kit::ext();
        QVERIFY(t.titleOnBg != t.text);
        GradientScaffold page(new QWidget);
        auto* bare = new SectionTitle(QStringLiteral("全部赛事"), QStringLiteral("emoji_events"), page.body());
        auto* card = new AppCard(nullptr, {}, page.body());
        auto* onCard = new SectionTitle(QStringLiteral("总战绩"), QStringLiteral("insights"), card);
        auto* panel = new QWidget(page.body());
        Kit::markSurface(panel);
        auto* inPanel = new QWidget(panel);
        auto* gradientInCard = new QWidget(card);
        Kit::markSurface(gradientInCard, false);
        QDialog dialog;
        auto* inDialog = new QWidget(&dialog);
        QCOMPARE(Kit::titleColor(bare), t.titleOnBg);
        QCOMPARE(Kit::mutedColor(bare), t.mutedOnBg);
        QCOMPARE(Kit::titleColor(onCard), t.text);
        QCOMPARE(Kit::mutedColor(onCard), t.subText);
        QCOMPARE(Kit::titleColor(inPanel), t.text);
        QCOMPARE(Kit::titleColor(gradientInCard), t.titleOnBg);
        QCOMPARE(Kit::titleColor(inDialog), t.text);
        // An empty list on a card reads in the card's grey, not in the light grey of the gradient.
        auto* empty = new EmptyState(QStringLiteral("暂无对局记录"), QStringLiteral("inbox"));
        card->contentLayout()->addWidget(empty);
        page.show();
        QCOMPARE(empty->findChildren<QLabel*>().last()->palette().color(QPalette::WindowText), t.subText);
    }

    // A kit text of a colour of its own is held to what it lies on, known once it is placed: a
    // status green darkens on a white card and lightens on a dark gradient, keeping its hue; a
    // grey reaches 4.5:1 on a translucent panel; white on a button gradient that runs into cyan
    // turns black; an outlined button in the primary colour reads on a gradient of that colour.
    void coloursAreHeldToWhatTheyLieOn_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("ground");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("ratio");
        const QColor green = QColor::fromRgba(0xFF4CAF50);
        QTest::newRow("green on a white card") << 22 << "card" << green << 3.0;
        QTest::newRow("green on a dark gradient") << 1 << "gradient" << green << 3.0;
        QTest::newRow("green on a dark theme's card") << 2 << "card" << QColor::fromRgba(0xFF1B5E20) << 3.0;
        QTest::newRow("grey on a translucent panel") << 1 << "panel" << QColor::fromRgba(0xFF6B7280) << 4.5;
        QTest::newRow("white on a cyan gradient") << 2 << "button gradient" << QColor(Qt::white) << 4.5;
        // A list row that is a button: its label colour (white) must not stand in for the grey.
        QTest::newRow("grey in a button row on a card") << 22 << "button row" << QColor::fromRgba(0xFF475569) << 4.5;
    }
    void coloursAreHeldToWhatTheyLieOn() {
        QFETCH(int, theme);
        QFETCH(QString, ground);
        QFETCH(QColor, color);
        QFETCH(double, ratio);
        Kit::applyTheme(themeById(theme));
        GradientScaffold page(new QWidget);
        QWidget* host = page.body();
        if (ground == QLatin1String("card")) host = new AppCard(nullptr, {}, page.body());
        if (ground == QLatin1String("panel")) {
            host = new QWidget(page.body());
            Kit::markFilled(host, Kit::withOpacity(Qt::white, 0.45));
        }
        if (ground == QLatin1String("button gradient")) {
            host = new QWidget(page.body());
            Kit::markGradient(host, [] { return Kit::ext()->buttonGradient; });
        }
        if (ground == QLatin1String("button row")) {
            auto* card = new AppCard(nullptr, {}, page.body());
            host = new QPushButton(card);
            host->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
        }
        auto* label = new KitLabel(QStringLiteral("招募中"), 13, 600, color);
        label->setParent(host);  // placed after it was made, as a layout does
        page.show();
        const QColor shown = label->shownColor();
        QCOMPARE(label->color(), std::optional<QColor>(color));
        const QList<QColor> grounds = Kit::groundsOf(label);
        QVERIFY(!grounds.isEmpty());
        // A tone is held against the whole of a gradient, a grey against each part of it.
        const bool tone = color.hslSaturationF() >= 0.3;
        const QList<QColor> against = tone ? QList<QColor>{gradientTone(grounds)} : grounds;
        for (const QColor& g : against)
            QVERIFY2(contrastRatio(shown, g) >= ratio - 0.05,
                     qPrintable(shown.name() + QStringLiteral(" on ") + g.name()));
        if (tone) QVERIFY2(std::abs(shown.hslHue() - color.hslHue()) <= 12, qPrintable(shown.name()));
        if (ground == QLatin1String("button gradient")) QVERIFY(relativeLuminance(shown) < 0.2);

        // An outlined button in the primary colour lies on a gradient of that colour.
        auto* button = new KitButton(KitButton::Variant::Outlined, QStringLiteral("进语音房"), {}, page.body());
        button->show();
        QTRY_VERIFY(contrastRatio(button->inkColor(), gradientTone(Kit::groundsOf(button))) >= 2.95);
    }

    // A faint tint of a card (a row marked inside a card) casts no shadow: it would show through
    // the tint as a grey band.
    void faintTintsCastNoShadow() {
        Kit::applyTheme(themeById(22));
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, Qt::white);
        window.setPalette(pal);
        auto* tint = new AppCard(nullptr, AppCardOptions{{}, 8, QColor(0, 0, 0, 0), {}, {}}, &window);
        tint->setGeometry(40, 40, 200, 60);
        window.resize(280, 140);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage img = window.grab().toImage();
        QCOMPARE(img.pixelColor(140, 70), QColor(Qt::white));
        QCOMPARE(img.pixelColor(140, 40 + 60 + 6), QColor(Qt::white));
    }

    // A scroll area's content paints nothing itself: the window colour is the gradient's first
    // colour, which would cover whatever the area lies on.
    void scrollContentDoesNotFill() {
        auto* content = new QWidget;
        QScrollArea* area = kitScrollArea(content);
        QVERIFY(!content->autoFillBackground());
        auto* other = new QWidget;
        setScrollContent(area, other);
        QVERIFY(!other->autoFillBackground());
        delete area;
    }

    // A text editor grows with its lines between its bounds and shows a scroll bar only past
    // the upper one.
    void textEditorsGrowWithTheirLines() {
        Kit::applyTheme(themeById(1));  // the fields' border and padding come from the style sheet
        QPlainTextEdit edit;
        edit.resize(320, 10);
        fitTextLines(&edit, 8, 12);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        const int eight = edit.height();
        edit.setPlainText(QStringLiteral("行\n").repeated(9));  // ten lines
        QTRY_VERIFY(edit.height() > eight);
        QTRY_VERIFY(!edit.verticalScrollBar()->isVisible());
        edit.setPlainText(QStringLiteral("行\n").repeated(11));  // twelve lines
        QTRY_VERIFY(!edit.verticalScrollBar()->isVisible());
        const int twelve = edit.height();
        edit.setPlainText(QStringLiteral("行\n").repeated(30));
        QTest::qWait(20);
        QCOMPARE(edit.height(), twelve);
        QTRY_VERIFY(edit.verticalScrollBar()->isVisible());
    }

    void errorViewRetries() {
        int retries = 0;
        ErrorView view(QStringLiteral("请求失败"), [&] { ++retries; });
        view.show();
        QCOMPARE(view.message(), QStringLiteral("请求失败"));
        QCOMPARE(view.retryButton()->text(), QStringLiteral("重试"));
        QTest::mouseClick(view.retryButton(), Qt::LeftButton);
        QCOMPARE(retries, 1);
    }

    // The root view changes the text scale by setting the application font: shown text follows,
    // and text built earlier but shown later takes the scale of the moment it is shown.
    void textFollowsTheTextScale() {
        QWidget page;
        auto* col = new QVBoxLayout(&page);
        auto* badge = new StatusBadge(QStringLiteral("招募中"), Qt::green);
        auto* name =
            new PfxText(QStringLiteral("玩家"), std::nullopt, PfxStyle{13, 700, std::nullopt, std::nullopt, 0});
        col->addWidget(badge);
        col->addWidget(name);
        page.show();
        PfxText later(QStringLiteral("玩家"), std::nullopt, PfxStyle{13, 700, std::nullopt, std::nullopt, 0});
        const QSize before = badge->sizeHint();
        QCOMPARE(name->textFont().pixelSize(), 13);
        Kit::setTextScaleOverride(1.5);
        QFont f = QApplication::font();
        f.setPixelSize(f.pixelSize() + 7);
        QApplication::setFont(f);
        QApplication::processEvents();               // the font events are posted
        QCOMPARE(name->textFont().pixelSize(), 20);  // 13 × 1.5, rounded
        QCOMPARE(name->sizeHint().height(), QFontMetrics(name->textFont()).height());
        QVERIFY(badge->sizeHint().height() > before.height());
        later.show();
        QCOMPARE(later.sizeHint().height(), name->sizeHint().height());
        Kit::setTextScaleOverride(std::nullopt);
    }

    void iconsExistInTheFont_data() {
        QTest::addColumn<QString>("name");
        for (const char* n :
             {"arrow_back", "refresh", "error_outline", "play_arrow", "groups", "emoji_events", "list", "rocket_launch",
              "group_off", "person", "content_copy", "format_list_numbered", "sort", "star"}) {
            QTest::newRow(n) << QString::fromLatin1(n);
        }
    }
    void iconsExistInTheFont() {
        QFETCH(QString, name);
        const QString text = Kit::iconText(name);
        QCOMPARE(text.size() > 0, true);
        QVERIFY(QFontMetrics(Kit::iconFont(24)).inFontUcs4(text.toUcs4().first()));
        QVERIFY(Kit::iconText(QStringLiteral("no_such_icon")).isEmpty());
    }
};

QTEST_MAIN(TestPageKit)
#include "tst_page_kit.moc"
