/*
 * Checks the start-up rules of host_core.h as plain functions, without a window or a running
 * program. Tables of inputs cover the conversion of arguments from UTF-16, the check of UTF-8
 * arguments, and the scaling of the window placement to a dpi. The hidden-start rule and the
 * choice of a dark frame are checked directly.
 */
#include <QtTest>

#include "host_core.h"

using host::Placement;

// Needed for Placement to serve as a test data column.
Q_DECLARE_METATYPE(host::Placement)

namespace QTest {
// Lets a failed comparison print both placements. Qt Test frees the returned text with delete[],
// so it must come from qstrdup.
template <>
char* toString(const host::Placement& p) {
    return qstrdup(QByteArray("(%1, %2) %3 x %4")
                       .replace("%1", QByteArray::number(p.x))
                       .replace("%2", QByteArray::number(p.y))
                       .replace("%3", QByteArray::number(p.width))
                       .replace("%4", QByteArray::number(p.height))
                       .constData());
}
}  // namespace QTest

class TestHostCore : public QObject {
    Q_OBJECT

private slots:
    void argumentText_data() {
        QTest::addColumn<QString>("utf16");  // as the command line gives it
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << QStringLiteral("--hidden") << QByteArray("--hidden");
        QTest::newRow("chinese") << QStringLiteral("组队") << QByteArray("\xE7\xBB\x84\xE9\x98\x9F");
        QTest::newRow("pair") << QString::fromUtf16(u"a\U0001F600") << QByteArray("a\xF0\x9F\x98\x80");
        // One lone surrogate empties the whole text; the part before it is not kept and no
        // replacement character is put in.
        QTest::newRow("lone high") << QString::fromUtf16(u"ab\xD83D") << QByteArray();
        QTest::newRow("lone high inside") << QString::fromUtf16(u"\xD83Dx") << QByteArray();
        QTest::newRow("lone low") << QString::fromUtf16(u"x\xDE00y") << QByteArray();
        QTest::newRow("swapped pair") << QString::fromUtf16(u"\xDE00\xD83D") << QByteArray();
    }
    void argumentText() {
        QFETCH(QString, utf16);
        QFETCH(QByteArray, utf8);
        // The length is passed explicitly, and the view points into the local string, which
        // outlives the call.
        const std::u16string_view in(reinterpret_cast<const char16_t*>(utf16.utf16()), size_t(utf16.size()));
        QCOMPARE(QByteArray::fromStdString(host::utf8FromUtf16(in)), utf8);
        // What the Linux program passes on unchanged must be the same text.
        if (!utf8.isEmpty()) QCOMPARE(QByteArray::fromStdString(host::validUtf8OrEmpty(utf8.toStdString())), utf8);
    }

    void linuxArgumentText_data() {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<bool>("kept");
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << true;
        // F4 8F BF BF is U+10FFFF, the last code point. The row "above range" would be U+110000,
        // just past it.
        QTest::newRow("highest") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("stray continuation") << QByteArray("a\x80") << false;
        QTest::newRow("cut short") << QByteArray("\xE7\xBB") << false;
        // C0 AF spells "/" in two bytes and E0 80 AF in three. Both must be rejected, since UTF-8
        // allows only the shortest form.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("overlong three") << QByteArray("\xE0\x80\xAF") << false;
        // ED A0 80 would encode U+D800, a surrogate, which is not valid in UTF-8.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("above range") << QByteArray("\xF4\x90\x80\x80") << false;
        // E9 announces a three-byte sequence, but the text ends there.
        QTest::newRow("latin-1") << QByteArray("caf\xE9") << false;
    }
    void linuxArgumentText() {
        QFETCH(QByteArray, in);
        QFETCH(bool, kept);
        // It is all or nothing: "a\x80" loses its valid "a" as well.
        QCOMPARE(QByteArray::fromStdString(host::validUtf8OrEmpty(in.toStdString())), kept ? in : QByteArray());
    }

    void hiddenRule() {
        // The word may stand at any place in the list, and repeating it changes nothing.
        QVERIFY(host::startedHidden({"a", "--hidden"}));
        QVERIFY(host::startedHidden({"--hidden", "--hidden"}));
        // Longer words, other case and an empty list do not hide the window: the app would never
        // show a window the program kept hidden for them.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {}, {"--hiddenX"}, {"x--hidden"}, {"--Hidden"}, {"--hidden=1"}, {"-- hidden"}, {""}})
            QVERIFY(!host::startedHidden(args));
    }

    void dpiPlacement_data() {
        QTest::addColumn<unsigned>("dpi");
        QTest::addColumn<Placement>("expected");
        QTest::newRow("96") << 96u << Placement{30, 30, 1180, 780};
        QTest::newRow("120 truncates") << 120u << Placement{37, 37, 1475, 975};
        QTest::newRow("144") << 144u << Placement{45, 45, 1770, 1170};
        // The factor is 1.75, so 52.5 is cut to 52, while 2065 and 1365 come out exact.
        QTest::newRow("168") << 168u << Placement{52, 52, 2065, 1365};
        QTest::newRow("192") << 192u << Placement{60, 60, 2360, 1560};
        // A dpi of 0 leaves the placement unscaled, as at 96.
        QTest::newRow("no answer") << 0u << Placement{30, 30, 1180, 780};
    }
    void dpiPlacement() {
        QFETCH(unsigned, dpi);
        QFETCH(Placement, expected);
        QCOMPARE(host::scaleToDpi({30, 30, 1180, 780}, dpi), expected);
    }

    void darkFrame() {
        // Zero asks for a dark frame, and both nonzero values for a light one. Without a value the
        // result is empty too, which is not the same as false.
        QCOMPARE(host::darkFrameFor(0u), std::optional<bool>(true));
        QCOMPARE(host::darkFrameFor(1u), std::optional<bool>(false));
        QCOMPARE(host::darkFrameFor(7u), std::optional<bool>(false));
        QCOMPARE(host::darkFrameFor(std::nullopt), std::optional<bool>());
    }
};

// Creates no application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestHostCore)
#include "tst_host_core.moc"
