// The minimap: decoding an analysis into map, terrain, starts and buildings; the terrain image;
// the playback clock and speeds; marker sizes; and the card's ticker, which must only run while
// the card is shown and playing.

#include <QJsonArray>
#include <QJsonDocument>
#include <QSlider>
#include <QTest>

#include "helpers/minimap_data.h"
#include "helpers/minimap_playback.h"
#include "screens/replay/minimap_replay.h"
#include "widget_checks.h"

namespace {

// Text that does not parse gives an empty object and no error, so a typo in a test's JSON acts
// like an analysis without any keys.
QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// Wraps the map part alone: the result has no players and no duration, so only the map rules are
// in play.
QJsonObject withMap(const char* mapJson) {
    QJsonObject a;
    a.insert(QStringLiteral("mapReplay"), obj(mapJson));
    return a;
}

// A player with build positions; `positions` is a JSON list.
QJsonObject onePlayer(const char* positions, const char* extra = "") {
    // The stats key "1" must equal the playerNumber, which is how the positions find their player.
    // The text of `extra` is spliced in right after that number and therefore has to begin with a
    // comma. The fixed values are used by the tests: a duration of 600 s, the colour red and a map
    // 120 wide.
    const QByteArray json = QByteArray(R"({"mapReplay":{"mapWidth":120},"result":{"duration":600},
        "humanPlayers":[{"name":"甲","colorHex":"#FF0000","playerNumber":1)") +
                            extra + R"(}],
        "playerStats":{"1":{"buildPositions":)" +
                            positions + "}}}";
    return QJsonDocument::fromJson(json).object();
}

}  // namespace

// Checks the minimap from the bottom up: JSON is decoded into a MinimapData, from which the
// terrain image is drawn and the visible buildings are counted, then the playback clock is tested
// alone, and at the end the card that joins them. Playback never waits for real time: the tests
// hand in a clock that reads a local variable and move it by hand, so expected positions are
// exact. On the card, a step() after moving the clock stands for a tick of the ticker.
class TestMinimap : public QObject {
    Q_OBJECT

private slots:
    void mapSize_data() {
        QTest::addColumn<QByteArray>("map");
        QTest::addColumn<bool>("hasMap");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        // A missing height takes the width, so 120 alone gives 120 by 120. A height that is
        // present but not positive is not replaced and means no map.
        QTest::newRow("width alone is square") << QByteArray(R"({"mapWidth":120})") << true << 120ll << 120ll;
        QTest::newRow("zero width") << QByteArray(R"({"mapWidth":0,"mapHeight":50})") << false << 0ll << 0ll;
        // The fractions are dropped, not rounded: 80.9 becomes 80 and 40.2 becomes 40.
        QTest::newRow("cut toward zero") << QByteArray(R"({"mapWidth":80.9,"mapHeight":40.2})") << true << 80ll << 40ll;
        QTest::newRow("negative height") << QByteArray(R"({"mapWidth":80,"mapHeight":-3})") << false << 0ll << 0ll;
        // Each side alone fits in 32 bits but the tile count does not; a side this large is no map.
        QTest::newRow("oversized") << QByteArray(R"({"mapWidth":70000,"mapHeight":70000})") << false << 0ll << 0ll;
        // 1e300 is far outside any integer type, so the size has to be refused as a double, before
        // it is converted.
        QTest::newRow("huge") << QByteArray(R"({"mapWidth":1e300})") << false << 0ll << 0ll;
        // A side of 1024 is still accepted; with a height of 1 the map has 1024 tiles.
        QTest::newRow("largest kept") << QByteArray(R"({"mapWidth":1024,"mapHeight":1})") << true << 1024ll << 1ll;
    }
    void mapSize() {
        QFETCH(QByteArray, map);
        QFETCH(bool, hasMap);
        const MinimapData d = MinimapData::decode(withMap(map.constData()));
        QCOMPARE(d.hasMap, hasMap);
        // Says something for the oversized row alone: there the width must be 0 as well, not just
        // hasMap false.
        QCOMPARE(d.mapWidth, QTest::currentDataTag() == QByteArray("oversized") ? 0 : d.mapWidth);
        if (hasMap) {
            QFETCH(qint64, width);
            QFETCH(qint64, height);
            QCOMPARE(d.mapWidth, width);
            QCOMPARE(d.mapHeight, height);
            // The terrain is always filled to the full tile count, even without runs, so it can be
            // indexed by tile without a bounds check of its own.
            QCOMPARE(qint64(d.terrain.size()), width * height);
        } else {
            // Without a map there is no terrain, and the image function copes with that by itself
            // by returning a null image.
            QVERIFY(d.terrain.empty());
            QVERIFY(minimapTerrainImage(d).isNull());
        }
    }

    // The length comes from the result and not from the map, so an analysis without a map still
    // has a playback length.
    void noMapReplay() {
        const MinimapData d = MinimapData::decode(obj(R"({"result":{"duration":10}})"));
        QVERIFY(!d.hasMap);
        QCOMPARE(d.length, 10.0);
        QVERIFY(minimapTerrainImage(d).isNull());
    }

    // The map in this test has 4 by 2 = 8 tiles. `first` names the leading tiles only, and the
    // remaining ones must be 1. In the text numbers row, ["9","2"] gives two tiles of 9, [6,1.9] a
    // single 6, and "a" reads as 0 and fills three tiles.
    void terrainRuns_data() {
        QTest::addColumn<QByteArray>("runs");
        QTest::addColumn<QList<int>>("first");
        // Short runs, a text and a one-element list are skipped; the rest of the map is id 1.
        QTest::newRow("mixed") << QByteArray(R"([[2,3],[5],"x",[7,2]])") << QList<int>{2, 2, 2, 7, 7, 1, 1, 1};
        // Counts of 0 and -4 write nothing and do not move the position, so the 4 lands on the
        // first tile.
        QTest::newRow("empty and negative counts") << QByteArray(R"([[3,0],[3,-4],[4,1]])") << QList<int>{4, 1, 1};
        // Numbers by the readers' rule, as in the building positions: numeric text is its number.
        QTest::newRow("text numbers") << QByteArray(R"([["9","2"],[6,1.9],["a",3]])") << QList<int>{9, 9, 6, 0, 0, 0};
        // Only the first two elements are read: id 8, twice.
        QTest::newRow("extra elements ignored") << QByteArray(R"([[8,2,99,"z"]])") << QList<int>{8, 8, 1};
        // 255, 60 and -1 are kept as they are, although not each has a colour of its own. 1e30
        // does not fit the 16-bit tile and is held at 256.
        QTest::newRow("ids out of range")
            << QByteArray(R"([[255,1],[60,1],[-1,1],[1e30,1]])") << QList<int>{255, 60, -1, 256};
    }
    void terrainRuns() {
        QFETCH(QByteArray, runs);
        QFETCH(QList<int>, first);
        const QByteArray map = R"({"mapWidth":4,"mapHeight":2,"terrainRLE":)" + runs + "}";
        const MinimapData d = MinimapData::decode(withMap(map.constData()));
        QCOMPARE(d.terrain.size(), std::size_t(8));
        for (int i = 0; i < first.size(); ++i) QCOMPARE(int(d.terrain[i]), first.at(i));
        // Tiles the runs did not reach hold the default terrain 1.
        for (std::size_t i = first.size(); i < d.terrain.size(); ++i) QCOMPARE(int(d.terrain[i]), 1);
    }

    // A run far longer than the map stops at the map's tile count.
    void runExpansionIsCapped() {
        const MinimapData d =
            MinimapData::decode(withMap(R"({"mapWidth":3,"mapHeight":3,"terrainRLE":[[5,1e15],[6,4]]})"));
        // The first run alone asks for 1e15 tiles, which could never be allocated, so the cap must
        // apply before the run is expanded. It fills the nine tiles and leaves no room for the
        // second run.
        QCOMPARE(d.terrain.size(), std::size_t(9));
        QVERIFY(std::all_of(d.terrain.begin(), d.terrain.end(), [](qint16 id) { return id == 5; }));
    }

    // Ids without a colour of their own, here 52, 60 and -1, fall back to the colour of id 1. 255
    // is an exception with opaque black.
    void terrainColors_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<uint>("color");
        QTest::newRow("0") << 0ll << 0xFF1A1A2Eu;
        QTest::newRow("1") << 1ll << 0xFF4A7C59u;
        QTest::newRow("11") << 11ll << 0xFF2196F3u;
        QTest::newRow("23") << 23ll << 0xFFF44336u;
        QTest::newRow("39") << 39ll << 0xFF006064u;
        QTest::newRow("51") << 51ll << 0xFF1A3D0Au;
        QTest::newRow("52") << 52ll << 0xFF4A7C59u;
        QTest::newRow("60") << 60ll << 0xFF4A7C59u;
        QTest::newRow("-1") << -1ll << 0xFF4A7C59u;
        QTest::newRow("255") << 255ll << 0xFF000000u;
    }
    void terrainColors() {
        QFETCH(qint64, id);
        QFETCH(uint, color);
        QCOMPARE(minimapTerrainColor(id), QRgb(color));
    }

    void terrainImage() {
        const MinimapData d =
            MinimapData::decode(withMap(R"({"mapWidth":3,"mapHeight":2,"terrainRLE":[[0,2],[255,2],[60,1]]})"));
        // Tiles run row by row, so tile i is the pixel (i % 3, i / 3). The runs give 0, 0, 255 for
        // the upper row and 255, 60 for the lower one. The run of 255 crosses the row end, which
        // would show a mix-up of width and height.
        const QImage img = minimapTerrainImage(d);
        QCOMPARE(img.size(), QSize(3, 2));
        QCOMPARE(img.pixel(0, 0), 0xFF1A1A2Eu);
        QCOMPARE(img.pixel(1, 0), 0xFF1A1A2Eu);
        QCOMPARE(img.pixel(2, 0), 0xFF000000u);
        QCOMPARE(img.pixel(0, 1), 0xFF000000u);
        QCOMPARE(img.pixel(1, 1), 0xFF4A7C59u);  // 60 takes the colour of 1
        QCOMPARE(img.pixel(2, 1), 0xFF4A7C59u);  // no run: terrain 1
    }

    // Every # is removed before the digits are read, so ##12#3456 becomes 123456. Up to six digits
    // get an opaque alpha, while eight carry their own. Of 1FF000000 only the low 32 bits stay,
    // FF000000. A missing, empty or unreadable value gives the fallback.
    void colors_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<uint>("color");
        QTest::newRow("six digits after #") << QJsonValue("#3366CC") << 0xFF3366CCu;
        QTest::newRow("eight digits keep alpha") << QJsonValue("80112233") << 0x80112233u;
        QTest::newRow("# anywhere") << QJsonValue("##12#3456") << 0xFF123456u;
        QTest::newRow("missing") << QJsonValue() << 0xFF2196F3u;
        QTest::newRow("empty") << QJsonValue("") << 0xFF2196F3u;
        QTest::newRow("not hex") << QJsonValue("red") << 0xFF2196F3u;
        QTest::newRow("more than 32 bits") << QJsonValue("1FF000000") << 0xFF000000u;
    }
    void colors() {
        QFETCH(QJsonValue, value);
        QFETCH(uint, color);
        // Both fallback arguments are the same colour, so the rows do not tell which of them was
        // used.
        QCOMPARE(colorFromHex(value, 0xFF2196F3, 0xFF2196F3), QRgb(color));
    }

    void startsAndBuildings() {
        // Earliest position on an axis at 0: no start marker, but a building at (0, 12).
        MinimapData d = MinimapData::decode(
            onePlayer(R"([{"x":40,"y":40,"time":90,"buildingCategory":"house"},{"x":0,"y":12,"time":5}])"));
        QVERIFY(d.starts.isEmpty());
        // The buildings are sorted by time, so the one listed second, at 5 s, comes first. It has
        // no category and gets "default", and its colour is the player's red.
        QCOMPARE(d.builds.size(), 2);
        QCOMPARE(d.builds.at(0).x, 0.0);
        QCOMPARE(d.builds.at(0).category, QStringLiteral("default"));
        QCOMPARE(d.builds.at(0).color, 0xFFFF0000u);
        QCOMPARE(d.builds.at(1).category, QStringLiteral("house"));

        // The bound is 250 tiles whatever the map, and the earliest position gives the start.
        d = MinimapData::decode(onePlayer(
            R"([{"x":250,"y":1,"time":3},{"x":1,"y":-1,"time":4},{"x":249.9,"y":"7","time":"2","buildingCategory":5},{"x":30,"y":20,"time":1}])"));
        // Four positions go in and two stay: x = 250 is on the bound and y = -1 is below 0, while
        // 249.9 with the text "7" is inside. The start is taken from (30, 20) at time 1, although
        // it is listed last.
        QCOMPARE(d.starts.size(), 1);
        QCOMPARE(d.starts.at(0).name, QStringLiteral("甲"));
        QCOMPARE(d.starts.at(0).x, 30.0);
        QCOMPARE(d.builds.size(), 2);
        QCOMPARE(d.builds.at(1).x, 249.9);
        QCOMPARE(d.builds.at(1).y, 7.0);
        // A category given as a number is kept as its text.
        QCOMPARE(d.builds.at(1).category, QStringLiteral("5"));
    }

    void playersChosen() {
        // "humanPlayers" present and empty wins over "players".
        QJsonObject a = onePlayer(R"([{"x":10,"y":10,"time":0}])");
        // The list is copied before the original is emptied in the next line, so "players" holds a
        // valid player that must nevertheless be ignored.
        a.insert(QStringLiteral("players"), a.value(QStringLiteral("humanPlayers")));
        a.insert(QStringLiteral("humanPlayers"), QJsonArray());
        QVERIFY(MinimapData::decode(a).builds.isEmpty());
        // Without it, the players that are not marked as not human.
        a.remove(QStringLiteral("humanPlayers"));
        QCOMPARE(MinimapData::decode(a).builds.size(), 1);
        // Qt's JSON values are copies. The changed player has to be put back into the array, and
        // the array into the analysis, or the flag would be lost.
        QJsonArray players = a.value(QStringLiteral("players")).toArray();
        QJsonObject p = players.at(0).toObject();
        p.insert(QStringLiteral("isHuman"), false);
        players.replace(0, p);
        a.insert(QStringLiteral("players"), players);
        QVERIFY(MinimapData::decode(a).builds.isEmpty());
    }

    void buildingsByTimeAcrossPlayers() {
        const MinimapData d = MinimapData::decode(obj(R"({"humanPlayers":[{"playerNumber":1},{"playerNumber":2}],
            "playerStats":{"1":{"buildPositions":[{"x":1,"y":1,"time":50},{"x":2,"y":2,"time":10}]},
                           "2":{"buildPositions":[{"x":3,"y":3,"time":30},{"x":4,"y":4,"time":"NaN"}]}}})"));
        // The buildings of both players are merged into one order by time. The time "NaN" counts
        // as 0 and so comes first.
        QList<double> times;
        for (const MinimapBuild& b : d.builds) times << b.time;
        QCOMPARE(times, (QList<double>{0, 10, 30, 50}));
        // visibleCount() counts times up to and including the given one: at 30 these are 0, 10 and
        // 30, at -1 there are none. It depends on the sorted order checked above.
        QCOMPARE(d.visibleCount(-1), 0);
        QCOMPARE(d.visibleCount(0), 1);
        QCOMPARE(d.visibleCount(30), 3);
        QCOMPARE(d.visibleCount(1e9), 4);
    }

    // The duration is length * 1000 / speed: 1800 s at 8x take 1,800,000 / 8 = 225,000 ms. No
    // length gives a fixed second, a result below 1 ms is raised to 1, and the upper limit is 2^31
    // - 1.
    void durations_data() {
        QTest::addColumn<double>("length");
        QTest::addColumn<int>("speed");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("1800 s at 8x") << 1800.0 << 8 << 225000ll;
        QTest::newRow("1800 s at 32x") << 1800.0 << 32 << 56250ll;
        QTest::newRow("no length") << 0.0 << 8 << 1000ll;
        QTest::newRow("tiny") << 0.0001 << 32 << 1ll;
        // 2^31 ms at 1x is one past what an animation duration holds.
        QTest::newRow("2^31 ms") << 2147483.648 << 1 << 2147483647ll;
        QTest::newRow("beyond") << 1e12 << 1 << 2147483647ll;
    }
    void durations() {
        QFETCH(double, length);
        QFETCH(int, speed);
        QFETCH(qint64, ms);
        QCOMPARE(MinimapPlayback::durationMsFor(length, speed), ms);
    }

    // Seconds are rounded before they are split, so 59.5 becomes 60 and reads 1:00, not 0:60.
    // Negative times read as 0, and there is no hour field: 3725 s is 62 minutes and 5 seconds.
    void clockText_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "0:00";
        QTest::newRow("negative") << -5.0 << "0:00";
        QTest::newRow("59.5") << 59.5 << "1:00";
        QTest::newRow("119.4") << 119.4 << "1:59";
        QTest::newRow("hour") << 3725.0 << "62:05";
    }
    void clockText() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(MinimapPlayback::formatTime(seconds), text);
    }

    void playbackControls() {
        qint64 now = 0;
        // The lambda holds `now` by reference, so adding to it moves the playback's clock.
        MinimapPlayback pb([&now] { return now; });
        pb.reset(1800);
        QCOMPARE(pb.speed(), 8);
        QCOMPARE(pb.currentTime(), 0.0);
        pb.toggle();
        // 112,500 of 225,000 ms is half of the 1800 s, hence 900.
        now += 112500;  // half of 225 s
        QCOMPARE(pb.currentTime(), 900.0);
        // Faster keeps the position; the rest plays at 16x (56.25 s for the half left).
        pb.changeSpeed(+1);
        QCOMPARE(pb.speed(), 16);
        // At 16x, 28,125 ms are 450 s of game on top of the 900.
        now += 28125;
        QCOMPARE(pb.currentTime(), 1350.0);
        // 60,000 ms would add 960 s where 450 are left, so the position stops at 1.0 and playback
        // ends by itself.
        now += 60000;
        QCOMPARE(pb.position(), 1.0);
        QVERIFY(!pb.playing());
        // Play at the end starts again from 0.
        pb.toggle();
        QVERIFY(pb.playing());
        QCOMPARE(pb.currentTime(), 0.0);
        pb.toggle();
        // Speed changes while paused keep both the position and the pause; the ends hold.
        pb.seek(600);
        // More steps than there are speeds on the way, to show that the value stays at 32 and,
        // further down, at 1 instead of wrapping round.
        for (int i = 0; i < 8; ++i) pb.changeSpeed(+1);
        QCOMPARE(pb.speed(), 32);
        now += 10000;
        QCOMPARE(pb.currentTime(), 600.0);
        QVERIFY(!pb.playing());
        for (int i = 0; i < 8; ++i) pb.changeSpeed(-1);
        QCOMPARE(pb.speed(), 1);
        // Seeking while playing keeps playing; out-of-range seeks are held, and one to the end
        // ends playback.
        pb.toggle();
        // -3 is held at 0. At 1x the next 1000 ms then give exactly 1 s.
        pb.seek(-3);
        QVERIFY(pb.playing());
        now += 1000;
        QCOMPARE(pb.currentTime(), 1.0);
        // Hidden time does not play.
        pb.suspend();
        // Without suspend() these 50 s would have moved the position from 1 to 51.
        now += 50000;
        pb.resume();
        QCOMPARE(pb.currentTime(), 1.0);
        pb.seek(5000);
        QCOMPARE(pb.currentTime(), 1800.0);
        QVERIFY(!pb.playing());
        pb.showAll();
        QVERIFY(!pb.playing());
        QCOMPARE(pb.shownTime(), 1800.0);
    }

    // A game without a length cannot be played: toggle() leaves it stopped. After a seek the
    // current time is the constant kNoLengthTime, whatever was asked for, while the time shown
    // stays 0.
    void noLength() {
        qint64 now = 0;
        MinimapPlayback pb([&now] { return now; });
        pb.reset(0);
        pb.toggle();
        QVERIFY(!pb.playing());
        pb.seek(10);
        QCOMPARE(pb.currentTime(), MinimapPlayback::kNoLengthTime);
        QCOMPARE(pb.shownTime(), 0.0);
    }

    // The size grows with the scale up to a limit and has a floor of 2. A castle takes 5.2 per
    // unit, so 20.8 at 4, and stops at 62.4, reached at a scale of 12. A house takes 2.5 and stops
    // at 9 * 2.5 = 22.5. A category that is not known takes 2.5 as well, giving 5 at 2.
    void markerSizes_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("size");
        QTest::newRow("castle at 4") << "castle" << 4.0 << 20.8;
        QTest::newRow("castle at 0.5") << "castle" << 0.5 << 2.6;
        QTest::newRow("castle capped") << "castle" << 4000.0 / 120 << 62.4;
        QTest::newRow("house capped at 9x") << "house" << 100.0 << 22.5;
        QTest::newRow("wall at 1 is the least") << "wall" << 1.0 << 2.0;
        QTest::newRow("unknown is default") << "siege" << 2.0 << 5.0;
    }
    void markerSizes() {
        QFETCH(QString, category);
        QFETCH(double, scale);
        QFETCH(double, size);
        // Products such as 5.2 * 4 have no exact binary value, so the comparison allows for
        // rounding.
        QVERIFY(qFuzzyCompare(MinimapCategory::of(category).markerSize(scale), size));
    }

    // A game long enough that its position in tenths of a second leaves int: the slider is held
    // at its end instead of converting out of range (the sanitized build aborts on that).
    void sliderOfAVeryLongGame_data() {
        QTest::addColumn<double>("duration");
        QTest::newRow("3e8 s") << 3e8;
        QTest::newRow("1e300 s") << 1e300;
    }
    void sliderOfAVeryLongGame() {
        QFETCH(double, duration);
        qint64 now = 0;
        QJsonObject a = onePlayer(R"([{"x":10,"y":10,"time":0}])");
        // insert() replaces the duration of 600 that onePlayer() set.
        a.insert(QStringLiteral("result"), QJsonObject{{QStringLiteral("duration"), duration}});
        MinimapReplay card(a);
        card.setClock([&now] { return now; });
        card.resize(400, 520);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // 3e8 s are 3e9 tenths, more than an int holds. The maximum is held at 2e9, which still
        // fits.
        QCOMPARE(card.slider()->maximum(), 2'000'000'000);
        card.toggle();
        // 2^40 ms is about 1.1e12, against a longest playback of about 2.1e9 ms.
        now += qint64(1) << 40;  // far past the end of the playback
        card.step();
        QCOMPARE(card.slider()->value(), card.slider()->maximum());
    }

    void cardTickerOnlyWhileShownAndPlaying() {
        qint64 now = 0;
        const QJsonObject a =
            onePlayer(R"([{"x":10,"y":10,"time":0},{"x":20,"y":20,"time":300,"buildingCategory":"castle"}])");
        MinimapReplay card(a);
        // The test clock is set before the card is shown and played, so real time never enters the
        // positions.
        card.setClock([&now] { return now; });
        card.resize(400, 520);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QVERIFY(labelsReadingMarkup(&card).isEmpty());
        QTRY_VERIFY(card.terrainReady());
        QCOMPARE(card.clockText(), QStringLiteral("0:00 / 10:00"));
        // The building at time 0 is visible from the start; the castle at 300 is not yet.
        QCOMPARE(card.visibleBuildings(), 1);
        QVERIFY(!card.tickerRunning());

        card.toggle();
        QVERIFY(card.tickerRunning());
        now += 37500;  // 300 s of game at 8x
        card.step();
        QCOMPARE(card.visibleBuildings(), 2);
        QCOMPARE(card.clockText(), QStringLiteral("5:00 / 10:00"));
        // The slider counts tenths of a second, so 300 s is 3000.
        QCOMPARE(card.slider()->value(), 3000);

        card.hide();
        QVERIFY(!card.tickerRunning());
        // At 8x these 100 s would be 800 s of game, well past the end. The clock text after show()
        // proves that they were not counted.
        now += 100000;
        card.show();
        // Hiding stopped the ticker but not the playback, so showing the card starts it again
        // without another toggle().
        QVERIFY(card.tickerRunning());
        card.step();
        QCOMPARE(card.clockText(), QStringLiteral("5:00 / 10:00"));

        card.toggle();
        QVERIFY(!card.tickerRunning());
        // Setting the slider seeks as a drag would: 1200 tenths are 2:00, and the castle
        // disappears because the view can go back in time.
        card.slider()->setValue(1200);
        QCOMPARE(card.clockText(), QStringLiteral("2:00 / 10:00"));
        QCOMPARE(card.visibleBuildings(), 1);

        // Running into the end stops the ticker by itself.
        card.toggle();
        now += 1000000;
        card.step();
        QVERIFY(!card.tickerRunning());
        QCOMPARE(card.clockText(), QStringLiteral("10:00 / 10:00"));

        // Another analysis starts over; an image still to come for the old one is dropped.
        card.setAnalysis(withMap(R"({"mapWidth":0})"));
        // The new analysis has a width of 0, so a placeholder widget, found by its object name,
        // takes the place of the map.
        QVERIFY(!card.data().hasMap);
        QVERIFY(!card.terrainReady());
        QVERIFY(card.findChild<QWidget*>(QStringLiteral("minimapNoMap")));
    }
};

QTEST_MAIN(TestMinimap)
#include "tst_minimap.moc"
