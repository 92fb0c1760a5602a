/*
 * Feeds small JSON replies to the readers and checks what each makes of loosely typed values:
 * numbers sent as text, values out of range, wrong kinds, and text too long to show. Most slots
 * are table driven: Qt Test fills a table from the slot ending in _data, then runs the slot of the
 * same name once per row, where QFETCH looks columns up by name and type, so both must be changed
 * together. An absent result and a zero are told apart throughout by an optional and, in the
 * tables, a separate column. The slots share no state and can run in any order.
 */
#include <QJsonDocument>
#include <QtTest>

#include "base/safe_number.h"
#include "json/json_readers.h"
#include "json/reply_text.h"
#include "services/analytics_format.h"

// The helper obj() yields an empty object when its text does not parse or is no object, so a typo
// in a row's JSON looks just like a missing member and can let a row expecting absence pass.
class TestJsonReaders : public QObject {
    Q_OBJECT
    static QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }

private slots:
    // The value column is compared only where present is true; the zeros in the other rows are
    // fillers.
    void wholeNumbers_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("value");
        QTest::newRow("text") << QByteArray(R"({"v":"12"})") << true << qint64(12);
        // Numeric text is the number it spells; with a fraction it names no whole number.
        QTest::newRow("text real") << QByteArray(R"({"v":"12.5"})") << false << qint64(0);
        // Text is judged by the number it spells, not by its form: "4000301.0" has a point but no
        // fraction, so it counts as whole, while "12.5" above does not.
        QTest::newRow("text of a whole real") << QByteArray(R"({"v":"4000301.0"})") << true << qint64(4000301);
        QTest::newRow("text in exponent form") << QByteArray(R"({"v":"1e3"})") << true << qint64(1000);
        QTest::newRow("text past the top in exponent form") << QByteArray(R"({"v":"1e300"})") << true << safe::kMax;
        // This is the counterpart of 1e300: that one is finite and is held at the top, but 1e999
        // is more than a double can hold, so there is no number to hold and the result is absent.
        QTest::newRow("text of no finite number") << QByteArray(R"({"v":"1e999"})") << false << qint64(0);
        QTest::newRow("text NaN") << QByteArray(R"({"v":"NaN"})") << false << qint64(0);
        // A JSON number with a fraction is accepted where text with one is refused. It is cut
        // toward zero, which the negative row pins down: rounding down would give -13 instead of
        // -12.
        QTest::newRow("real") << QByteArray(R"({"v":12.9})") << true << qint64(12);
        QTest::newRow("negative real") << QByteArray(R"({"v":-12.9})") << true << qint64(-12);
        // This is 2^53 + 1, the first whole number a double cannot hold. A reader that went
        // through double would return 9007199254740992, so whole numbers have to be read as
        // integers first.
        QTest::newRow("big whole") << QByteArray(R"({"v":9007199254740993})") << true << qint64(9007199254740993LL);
        QTest::newRow("null") << QByteArray(R"({"v":null})") << false << qint64(0);
        QTest::newRow("missing") << QByteArray(R"({})") << false << qint64(0);
        QTest::newRow("bool") << QByteArray(R"({"v":true})") << false << qint64(0);
        // A number beyond the range is a number all the same: held at the end it lies past.
        QTest::newRow("real past the top") << QByteArray(R"({"v":1e300})") << true << safe::kMax;
        // The 64-bit range ends near -9.22e18, so -9.3e18 lies just outside it. Converting such a
        // double straight to an integer is undefined in C++, hence the range has to be checked
        // before the conversion.
        QTest::newRow("real past the bottom") << QByteArray(R"({"v":-9.3e18})") << true << safe::kMin;
        QTest::newRow("digits past the top") << QByteArray(R"({"v":"99999999999999999999"})") << true << safe::kMax;
        // The leading space is part of the case: blanks before the sign do not stop the text from
        // being read as digits.
        QTest::newRow("digits past the bottom")
            << QByteArray(R"({"v":" -99999999999999999999"})") << true << safe::kMin;
        QTest::newRow("text with a sign") << QByteArray(R"({"v":"+7"})") << true << qint64(7);
        // One stray letter makes the whole text no number; the leading 12 is not salvaged.
        QTest::newRow("word") << QByteArray(R"({"v":"12a"})") << false << qint64(0);
        QTest::newRow("list") << QByteArray(R"({"v":[12]})") << false << qint64(0);
    }
    void wholeNumbers() {
        QFETCH(QByteArray, json);
        QFETCH(bool, present);
        QFETCH(qint64, value);
        const auto v = J::i(obj(json), QStringLiteral("v"));
        QCOMPARE(v.has_value(), present);
        if (present) QCOMPARE(*v, value);
    }

    // There is no absent result here: a missing member and an unknown word both read as false. Any
    // number but zero would do as true, as 2 shows, while text must match "1" or "true" in exactly
    // that case.
    void truthValues_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("value");
        QTest::newRow("yes") << QByteArray(R"({"v":"yes"})") << false;
        QTest::newRow("two") << QByteArray(R"({"v":2})") << true;
        QTest::newRow("zero") << QByteArray(R"({"v":0})") << false;
        QTest::newRow("text one") << QByteArray(R"({"v":"1"})") << true;
        QTest::newRow("text true") << QByteArray(R"({"v":"true"})") << true;
        QTest::newRow("capital TRUE") << QByteArray(R"({"v":"TRUE"})") << false;
        QTest::newRow("missing") << QByteArray(R"({})") << false;
        QTest::newRow("false") << QByteArray(R"({"v":false})") << false;
    }
    void truthValues() {
        QFETCH(QByteArray, json);
        QFETCH(bool, value);
        QCOMPARE(J::b(obj(json), QStringLiteral("v")), value);
    }

    // Text that spells no finite number is no number: read as one, "NaN" made a score of nan
    // that dropped a player from every sort and showed as "nan".
    void reals_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("value");
        QTest::newRow("number") << QByteArray(R"({"v":2.5})") << true << 2.5;
        QTest::newRow("text") << QByteArray(R"({"v":" 2.5 "})") << true << 2.5;
        QTest::newRow("exponent text") << QByteArray(R"({"v":"1e3"})") << true << 1000.0;
        QTest::newRow("huge number") << QByteArray(R"({"v":1e300})") << true << 1e300;
        // Qt's own conversion from text accepts words such as "nan" and "inf" as doubles, so a
        // successful conversion is not enough and the result must be finite too. The word also
        // serves as the row's name.
        for (const char* word : {"NaN", "nan", "inf", "-inf", "Infinity", "-Infinity", "1e999", "abc", ""}) {
            const QByteArray json = QByteArray("{\"v\":\"") + word + "\"}";
            QTest::newRow(*word ? word : "empty") << json << false << 0.0;
        }
        QTest::newRow("truth value") << QByteArray(R"({"v":true})") << false << 0.0;
    }
    void reals() {
        QFETCH(QByteArray, json);
        QFETCH(bool, present);
        QFETCH(double, value);
        const auto v = J::d(obj(json), QStringLiteral("v"));
        QCOMPARE(v.has_value(), present);
        // QCOMPARE compares doubles with a small relative tolerance, so this does not demand
        // equality to the last bit.
        if (present) QCOMPARE(*v, value);
    }

    // Counts are never negative and percentages stay within 0..100, whatever a reply says.
    void countsAndPercentages() {
        // A negative count is held at 0 and stays present, whereas text that is no number is
        // absent; callers can still tell "none" from "not given".
        QCOMPARE(J::count(obj(R"({"v":-5})"), QStringLiteral("v")), std::optional<qint64>(0));
        QCOMPARE(J::count(obj(R"({"v":"12"})"), QStringLiteral("v")), std::optional<qint64>(12));
        QCOMPARE(J::count(obj(R"({"v":"x"})"), QStringLiteral("v")), std::nullopt);
        QCOMPARE(J::count(obj(R"({"v":"1e3"})"), QStringLiteral("v")), std::optional<qint64>(1000));
        QCOMPARE(J::percentOf(QJsonValue(250.0)), std::optional<double>(100.0));
        QCOMPARE(J::percentOf(QJsonValue(-3.0)), std::optional<double>(0.0));
        QCOMPARE(J::percentOf(QJsonValue(QStringLiteral("57.5"))), std::optional<double>(57.5));
        // Infinity is refused before the range is applied; otherwise it would come out as 100.
        QCOMPARE(J::percentOf(QJsonValue(QStringLiteral("inf"))), std::nullopt);
    }

    // A parsed object lists its keys sorted; the order a reply gave them comes from its text.
    void keyOrder_data() {
        QTest::addColumn<QByteArray>("json");
        // The path names the members to step through from the top; an empty path asks for the keys
        // of the top object itself.
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("top") << QByteArray(R"({"z":1,"a":2,"m":3})") << QStringList{} << QStringList{"z", "a", "m"};
        // The values to be skipped hold "}" and "]" inside strings. A scan that counted brackets
        // without minding quotes would leave the list too early and miss "ratings".
        QTest::newRow("nested, past values of every kind")
            << QByteArray(
                   " { \"x\" : [1, {\"a\":\"}\"}, \"]\"], \"ratings\" : {\"unranked\":{\"r\":1},"
                   "\"rm_1v1\":{},\"b\":null} } ")
            << QStringList{"ratings"} << QStringList{"unranked", "rm_1v1", "b"};
        // Keys come back unescaped. The last name ends in an escaped backslash, so the quote after
        // it closes the name; taking that quote as escaped would run on into the value.
        QTest::newRow("escaped names") << QByteArray("{\"r\":{\"a\\\"b\":1,\"\\u4e2d\":2,\"c\\\\\":3}}")
                                       << QStringList{"r"}
                                       << QStringList{QStringLiteral("a\"b"), QStringLiteral("中"),
                                                      QStringLiteral("c\\")};
        // A name given twice is kept where it first stood; the path follows the last, as a parsed
        // object does.
        QTest::newRow("names given twice")
            << QByteArray(R"({"r":{"b":1},"r":{"y":1,"x":2,"y":3}})") << QStringList{"r"} << QStringList{"y", "x"};
        // A missing member, a list where an object is expected and a list at the top all give an
        // empty key list, not an error.
        QTest::newRow("no such member") << QByteArray(R"({"a":{}})") << QStringList{"r"} << QStringList{};
        QTest::newRow("not an object") << QByteArray(R"({"r":[1,2]})") << QStringList{"r"} << QStringList{};
        QTest::newRow("a list at the top") << QByteArray(R"([{"a":1}])") << QStringList{} << QStringList{};
    }
    void keyOrder() {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, path);
        QFETCH(QStringList, keys);
        QCOMPARE(J::keyOrder(json, path), keys);
    }

    // Texts made of counts show them as counted: what the totals take as none is no "-3胜".
    void countsShownAsCounted() {
        const QJsonObject official = obj(R"({"ratings":{"a":{"rating":1500,"wins":-3,"losses":"1e3"},
            "b":{"wins":"12.0","losses":"x"}}})");
        // Lines follow the order asked for, not the reply's. The second "b" and the unknown "gone"
        // add nothing, so four names give two lines, with "b" first. Its missing rating shows as
        // "-" and its losses "x" as 0.
        const QList<ladder::LadderLine> lines = ladder::ladderLines(official, {"b", "a", "b", "gone"});
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].text, QStringLiteral("ELO -  ·  12胜 0负"));
        QCOMPARE(lines[1].text, QStringLiteral("ELO 1500  ·  0胜 1000负"));
        // The totals use the same reading as the lines: wins 0 + 12 = 12, losses 1000 + 0 = 1000.
        QCOMPARE(ladder::totalsOf(official).wins, 12);
        QCOMPARE(ladder::totalsOf(official).losses, 1000);
        const auto h = analytics::headToHeadOf(obj(R"({"games":"1e1","wins1":-1,"wins2":"4.0"})"));
        QCOMPARE((QStringList{h->mine, h->theirs, h->games, h->rate}), (QStringList{"0", "4", "10", "0"}));
    }

    void realsTextsAndLists() {
        QVERIFY(!J::d(obj(R"({"v":"abc"})"), QStringLiteral("v")));
        QCOMPARE(*J::d(obj(R"({"v":"2.5"})"), QStringLiteral("v")), 2.5);
        QCOMPARE(*J::d(obj(R"({"v":3})"), QStringLiteral("v")), 3.0);
        QCOMPARE(*J::s(obj(R"({"v":12})"), QStringLiteral("v")), QStringLiteral("12"));
        QCOMPARE(*J::s(obj(R"({"v":4.5})"), QStringLiteral("v")), QStringLiteral("4.5"));
        QCOMPARE(*J::s(obj(R"({"v":12.0})"), QStringLiteral("v")), QStringLiteral("12"));
        // Qt's default of six significant digits would turn this into 1.23457e+06, so the text
        // needs more precision than that.
        QCOMPARE(*J::s(obj(R"({"v":1234567.5})"), QStringLiteral("v")), QStringLiteral("1234567.5"));
        // Past what a double holds exactly, in the exponent form rather than all its digits.
        QCOMPARE(*J::s(obj(R"({"v":1e300})"), QStringLiteral("v")), QStringLiteral("1e+300"));
        QCOMPARE(*J::s(obj(R"({"v":-2.5e19})"), QStringLiteral("v")), QStringLiteral("-2.5e+19"));
        QCOMPARE(*J::s(obj(R"({"v":true})"), QStringLiteral("v")), QStringLiteral("true"));
        QVERIFY(!J::s(obj(R"({"v":null})"), QStringLiteral("v")));
        QVERIFY(!J::s(QJsonValue(QStringLiteral("not a map")), QStringLiteral("v")));

        // Elements that are no objects are dropped and the rest keep their order: of four elements
        // two remain. QVERIFY leaves the slot on failure, which guards the dereferences after it.
        const auto list = J::list(obj(R"({"v":[1,{"a":1},"x",{"b":2}]})"), QStringLiteral("v"));
        QVERIFY(list);
        QCOMPARE(list->size(), 2);
        QCOMPARE(list->at(0).value(QStringLiteral("a")).toInt(), 1);
        QVERIFY(!J::list(obj(R"({"v":{"a":1}})"), QStringLiteral("v")));
    }

    // The rows are written for the limits the slot below passes, 10 UTF-16 units and 3 lines. The
    // ellipsis comes on top of the limit, so a cut text can be 11 units long.
    void replyTextIsCut_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString emoji = QStringLiteral("😀");  // two UTF-16 units
        QTest::newRow("short") << QStringLiteral("房间已满") << QStringLiteral("房间已满");
        QTest::newRow("at the limit") << QString(10, u'a') << QString(10, u'a');
        QTest::newRow("one over") << QString(11, u'a') << QString(10, u'a') + u'…';
        QTest::newRow("lines") << QStringLiteral("1\n2\n3\n4") << QStringLiteral("1\n2\n3…");
        // Nine letters and the emoji make 11 units. A cut at 10 would keep half of the surrogate
        // pair, so the whole emoji goes and 9 letters remain.
        QTest::newRow("no half character") << QString(9, u'a') + emoji << QString(9, u'a') + u'…';
        // The first 10 units end in two line breaks, which are removed so that the ellipsis
        // follows the text directly.
        QTest::newRow("no trailing break") << QStringLiteral("12345678\n\nabc") << QStringLiteral("12345678…");
    }
    void replyTextIsCut() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(cutReplyText(text, 10, 3), expected);
    }

    void hugeReplyTextIsCutToTheDefault() {
        const QString huge(10 * 1024 * 1024, u'x');
        const QString cut = cutReplyText(huge);
        QCOMPARE(cut.size(), kReplyTextMaxChars + 1);
        QVERIFY(cut.endsWith(u'…'));
        // Lines are separated by breaks, so a text held to n lines has n - 1 of them.
        QCOMPARE(cutReplyText(QStringLiteral("a\n").repeated(500)).count(u'\n'), kReplyTextMaxLines - 1);
    }
};

QTEST_GUILESS_MAIN(TestJsonReaders)
#include "tst_json_readers.moc"
