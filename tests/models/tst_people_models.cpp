// Readers of the player, community, room and live-status records: two spellings, numbers and
// truth values as text, defaults, and the derived values several screens share.
#include <QtTest>
#include <functional>

#include "model_test_util.h"
#include "models/community.h"
#include "models/live_status.h"
#include "models/player.h"
#include "models/room.h"

namespace {

// Turns one named field of a player into text, so a single table of string rows can check
// integers, decimals, optionals and the nested fx object alike. The keys are labels for the rows
// and need not match the JSON keys.
QString playerField(const Player& p, const QString& f) {
    // The lambdas capture p by reference, so the map has to be rebuilt on each call. A static map
    // would keep referring to the player of the first call after that object is gone.
    const QHash<QString, std::function<QString()>> fields{
        {"id", [&] { return show(p.id); }},
        {"name", [&] { return p.name; }},
        {"score", [&] { return show(p.score); }},
        {"groupScore", [&] { return show(p.groupScore); }},
        {"scoreUpdatedAt", [&] { return show(p.scoreUpdatedAt); }},
        {"profileId", [&] { return show(p.profileId); }},
        {"note", [&] { return show(p.note); }},
        {"markColor", [&] { return show(p.markColor); }},
        {"markExpiresAt", [&] { return show(p.markExpiresAt); }},
        {"fx", [&] { return p.fx ? p.fx->color : kAbsent; }},
    };
    // QHash::value gives an empty std::function for an unknown label, and calling that throws
    // std::bad_function_call. A misspelt field in a row therefore stops the test instead of
    // comparing against an empty string.
    return fields.value(f)();
}

// Unlike the player lookup, this one also goes through shownName(), so rows can check the choice
// between alias and name as well as the stored values.
QString ladderField(const LeaderboardPlayer& p, const QString& f) {
    const QHash<QString, std::function<QString()>> fields{
        {"id", [&] { return show(p.id); }},
        {"name", [&] { return p.name; }},
        {"score", [&] { return show(p.score); }},
        {"profileId", [&] { return show(p.profileId); }},
        {"clanName", [&] { return show(p.clanName); }},
        {"topRating", [&] { return show(p.topRating); }},
        {"hasOfficialData", [&] { return show(p.hasOfficialData); }},
        {"markColor", [&] { return show(p.markColor); }},
        {"markExpiresAt", [&] { return show(p.markExpiresAt); }},
        {"shownName", [&] { return p.shownName(); }},
        {"fx", [&] { return p.fx ? p.fx->color : kAbsent; }},
    };
    return fields.value(f)();
}

// groupMode and sortMode read the stored defaults, which the reader has already mapped from the
// JSON words. Rows using them check that mapping, not a plain copy of the text.
QString communityField(const Community& c, const QString& f) {
    const QHash<QString, std::function<QString()>> fields{
        {"id", [&] { return show(c.id); }},
        {"slug", [&] { return c.slug; }},
        {"displayName", [&] { return show(c.displayName); }},
        {"roomName", [&] { return show(c.roomName); }},
        {"themeId", [&] { return show(c.themeId); }},
        {"groupMode", [&] { return c.defaultGroupMode; }},
        {"sortMode", [&] { return c.defaultSortMode; }},
        {"shownName", [&] { return c.shownName(); }},
        {"features",
         [&] {
             // The order is fixed: smart group, manual group, leaderboard, winrate, replay
             // analysis. Expected strings depend on it, so "true,true,true,true,false" means that
             // only replay analysis is off.
             return show(c.featureSmartGroup) + u',' + show(c.featureManualGroup) + u',' + show(c.featureLeaderboard) +
                    u',' + show(c.featureWinrate) + u',' + show(c.featureReplayAnalysis);
         }},
    };
    return fields.value(f)();
}

// Packs a seat as profile id, alias, team, ready and slot, separated by slashes. A seat reading
// "8/乙/2/true/0" has profile 8, team 2, is ready and sits in slot 0.
QString seatText(const RoomPlayer& p) {
    return show(p.profileId) + u'/' + p.alias + u'/' + show(p.teamId) + u'/' + show(p.isReady) + u'/' + show(p.slot);
}

// Takes a plain Room, so games can be checked through the same lookup once they are converted to
// one.
QString roomField(const Room& r, const QString& f) {
    const QHash<QString, std::function<QString()>> fields{
        {"id", [&] { return show(r.id); }},
        {"mapName", [&] { return r.mapName; }},
        {"maxPlayers", [&] { return show(r.maxPlayers); }},
        {"playerCount", [&] { return show(r.playerCount); }},
        {"hostProfileId", [&] { return show(r.hostProfileId); }},
        {"seats",
         [&] {
             // Seats keep their list order and are joined by a space; a room without players gives
             // an empty string, which is what a row expecting no seats compares with.
             QStringList s;
             for (const RoomPlayer& p : r.players) s << seatText(p);
             return s.join(u' ');
         }},
    };
    return fields.value(f)();
}

}  // namespace

// Qt Test finds the tests through the private slots and runs a slot once for each row built by the
// slot of the same name plus "_data". Renaming one of a pair without the other leaves the test
// without its rows.
class TestPeopleModels : public QObject {
    Q_OBJECT

private slots:
    // Bare string literals in a row become QString, decoded as UTF-8, so they fit the field and
    // expected columns. The JSON has to be wrapped in QByteArray to match its column type.
    void player_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // A missing name is built from 玩家 and the id, with the id counting as 0 when it is missing
        // too. The fallback depends on the key being absent: a name that is present but empty
        // stays empty.
        QTest::newRow("name from id") << QByteArray(R"({"id":17})") << "name"
                                      << "玩家17";
        QTest::newRow("no id, no name") << QByteArray("{}") << "name"
                                        << "玩家0";
        QTest::newRow("empty name kept") << QByteArray(R"({"id":3,"name":""})") << "name"
                                         << "";
        QTest::newRow("id as text") << QByteArray(R"({"id":"42"})") << "id"
                                    << "42";
        // The fraction is dropped, not rounded: 7.9 becomes 7, where rounding would give 8.
        QTest::newRow("id truncated") << QByteArray(R"({"id":7.9})") << "id"
                                      << "7";
        QTest::newRow("score text") << QByteArray(R"({"score":"4.5"})") << "score"
                                    << "4.5";
        // Text that is not a number gets the same default, 4, as a missing score. A real 0 must
        // survive, so the default cannot be chosen by testing the score for zero.
        QTest::newRow("score junk") << QByteArray(R"({"score":"abc"})") << "score"
                                    << "4";
        QTest::newRow("score missing") << QByteArray("{}") << "score"
                                       << "4";
        QTest::newRow("score zero kept") << QByteArray(R"({"score":0})") << "score"
                                         << "0";
        // The group score has no default and is not filled in from score: with score 6 alone it
        // stays absent.
        QTest::newRow("group score absent") << QByteArray(R"({"score":6})") << "groupScore" << kAbsent;
        QTest::newRow("group score text") << QByteArray(R"({"groupScore":"5.5"})") << "groupScore"
                                          << "5.5";
        QTest::newRow("snake profile first") << QByteArray(R"({"profile_id":5,"profileId":9})") << "profileId"
                                             << "5";
        // Falling through depends on whether the first spelling can be read, not on whether it
        // exists. "x" is no number, so profileId supplies 9; a null in the next row is passed over
        // in the same way.
        QTest::newRow("unreadable snake falls through")
            << QByteArray(R"({"profile_id":"x","profileId":9})") << "profileId"
            << "9";
        QTest::newRow("null snake falls through") << QByteArray(R"({"profile_id":null,"profileId":"9"})") << "profileId"
                                                  << "9";
        QTest::newRow("camel updated") << QByteArray(R"({"scoreUpdatedAt":"2024-05-01 10:00"})") << "scoreUpdatedAt"
                                       << "2024-05-01 10:00";
        QTest::newRow("snake mark first") << QByteArray(R"({"mark_color":"red","markColor":"blue"})") << "markColor"
                                          << "red";
        // Thirteen digits do not fit in 32 bits, so the expiry needs a 64-bit value even when it
        // arrives as text.
        QTest::newRow("mark expiry text") << QByteArray(R"({"markExpiresAt":"1700000000000"})") << "markExpiresAt"
                                          << "1700000000000";
        QTest::newRow("note number as text") << QByteArray(R"({"note":12})") << "note"
                                             << "12";
        QTest::newRow("fx object") << QByteArray(R"({"fx":{"color":"fire"}})") << "fx"
                                   << "fire";
        // An fx object without a colour still counts as an effect and gets gold. Only an object
        // creates one: in the next row the text "fire" leaves fx absent.
        QTest::newRow("empty fx is gold") << QByteArray(R"({"fx":{}})") << "fx"
                                          << "gold";
        QTest::newRow("fx text ignored") << QByteArray(R"({"fx":"fire"})") << "fx" << kAbsent;
    }
    // The names given to QFETCH must match the column names exactly, and the types must be those
    // the columns were declared with.
    void player() {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(playerField(Player::fromJson(obj(json)), field), expected);
    }

    void ladderPlayer_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // The same JSON gives 5 for Player, which looks at profile_id first. The two readers
        // prefer opposite spellings, so one shared key order would break rows in one of the
        // tables.
        QTest::newRow("camel profile first") << QByteArray(R"({"profile_id":5,"profileId":9})") << "profileId"
                                             << "9";
        QTest::newRow("camel mark first") << QByteArray(R"({"mark_color":"red","markColor":"blue"})") << "markColor"
                                          << "blue";
        QTest::newRow("snake expiry") << QByteArray(R"({"mark_expires_at":5})") << "markExpiresAt"
                                      << "5";
        QTest::newRow("snake clan") << QByteArray(R"({"clan_name":"K"})") << "clanName"
                                    << "K";
        QTest::newRow("top rating text") << QByteArray(R"({"top_rating":"1800"})") << "topRating"
                                         << "1800";
        QTest::newRow("official as number") << QByteArray(R"({"hasOfficialData":1})") << "hasOfficialData"
                                            << "true";
        // The number 1 counts as true, but the word "yes" does not. It gives false rather than an
        // absent value, because the key was present.
        QTest::newRow("official as yes") << QByteArray(R"({"hasOfficialData":"yes"})") << "hasOfficialData"
                                         << "false";
        // Player would build 玩家0 from the same empty object; a ladder player's name simply stays
        // empty.
        QTest::newRow("name empty") << QByteArray("{}") << "name"
                                    << "";
        QTest::newRow("score default") << QByteArray("{}") << "score"
                                       << "4";
        // An alias replaces the name only when it has text: "a" wins over "n", while an empty
        // alias in the next row gives "n" again.
        QTest::newRow("alias shown") << QByteArray(R"({"name":"n","alias":"a"})") << "shownName"
                                     << "a";
        QTest::newRow("empty alias") << QByteArray(R"({"name":"n","alias":""})") << "shownName"
                                     << "n";
        QTest::newRow("fx") << QByteArray(R"({"fx":{"color":"ice"}})") << "fx"
                            << "ice";
    }
    void ladderPlayer() {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(ladderField(LeaderboardPlayer::fromJson(obj(json)), field), expected);
    }

    // The current time is passed in as a column, so the results do not depend on the clock of the
    // machine running the test.
    void effectiveMarkColor_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QString>("expected");
        const qint64 t = 1'700'000'000'000;
        // An expiry of zero or less means the mark does not run out. Without that rule, 0 and -3
        // would both lie before t and hide the colour; a missing expiry acts the same way.
        QTest::newRow("no expiry") << QByteArray(R"({"mark_color":"red","mark_expires_at":0})") << t << "red";
        QTest::newRow("negative expiry") << QByteArray(R"({"mark_color":"red","mark_expires_at":-3})") << t << "red";
        QTest::newRow("expiry absent") << QByteArray(R"({"mark_color":"red"})") << t << "red";
        QTest::newRow("1 ms before") << QByteArray(R"({"mark_color":"red","mark_expires_at":1700000000001})") << t
                                     << "red";
        // The expiry instant itself is already too late: the colour shows only while now is less
        // than the expiry. With t at 1700000000000, an expiry ending in 001 still gives red and
        // one equal to t gives nothing.
        QTest::newRow("at the instant") << QByteArray(R"({"mark_color":"red","mark_expires_at":1700000000000})") << t
                                        << kAbsent;
        QTest::newRow("after") << QByteArray(R"({"mark_color":"red","mark_expires_at":1})") << t << kAbsent;
        // An empty colour is reported as absent, not as an empty string, so callers have a single
        // case for no mark.
        QTest::newRow("empty mark") << QByteArray(R"({"mark_color":""})") << t << kAbsent;
        QTest::newRow("no mark") << QByteArray("{}") << t << kAbsent;
    }
    void effectiveMarkColor() {
        QFETCH(QByteArray, json);
        QFETCH(qint64, now);
        QFETCH(QString, expected);
        // QCOMPARE leaves the function on failure, so the ladder player is compared only after the
        // ordinary player has passed for that row.
        QCOMPARE(show(Player::fromJson(obj(json)).effectiveMarkColor(now)), expected);
        // The ladder player keeps the same rule under its own key order.
        QCOMPARE(show(LeaderboardPlayer::fromJson(obj(json)).effectiveMarkColor(now)), expected);
    }

    void community_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // The stored word is not the incoming one: "score-desc" is kept as "score", while an
        // incoming "score" ends up as "slot". Feeding a stored value back through the reader would
        // therefore change the sorting.
        QTest::newRow("score-desc sorts by score") << QByteArray(R"({"default_sort_mode":"score-desc"})") << "sortMode"
                                                   << "score";
        QTest::newRow("score sorts by slot") << QByteArray(R"({"default_sort_mode":"score"})") << "sortMode"
                                             << "slot";
        QTest::newRow("camel sort") << QByteArray(R"({"defaultSortMode":"score-desc"})") << "sortMode"
                                    << "score";
        QTest::newRow("no sort") << QByteArray("{}") << "sortMode"
                                 << "slot";
        QTest::newRow("dynamic") << QByteArray(R"({"default_group_mode":"dynamic"})") << "groupMode"
                                 << "dynamic";
        // The match is case-sensitive. "Dynamic" is not recognised and falls back to "score",
        // where the lower-case word keeps the dynamic mode.
        QTest::newRow("Dynamic is score") << QByteArray(R"({"default_group_mode":"Dynamic"})") << "groupMode"
                                          << "score";
        // An empty display name counts as none, so the shown name falls back to name.
        QTest::newRow("empty display name") << QByteArray(R"({"name":"N","display_name":""})") << "shownName"
                                            << "N";
        QTest::newRow("display name") << QByteArray(R"({"name":"N","displayName":"D"})") << "shownName"
                                      << "D";
        QTest::newRow("room name snake") << QByteArray(R"({"room_name":"R","roomName":"X"})") << "roomName"
                                         << "R";
        QTest::newRow("theme default") << QByteArray("{}") << "themeId"
                                       << "1";
        QTest::newRow("theme text") << QByteArray(R"({"themeId":"7"})") << "themeId"
                                    << "7";
        QTest::newRow("no switches") << QByteArray("{}") << "features"
                                     << "false,false,false,false,false";
        // Each switch arrives in a different form: 1, "1", "true" and true all turn it on, while
        // "yes" leaves it off. The two raw strings are joined by the compiler into one JSON
        // object.
        QTest::newRow("switches of every kind")
            << QByteArray(R"({"feature_smart_group":1,"feature_manual_group":"1","feature_leaderboard":"true",)"
                          R"("feature_winrate":true,"feature_replay_analysis":"yes"})")
            << "features"
            << "true,true,true,true,false";
    }
    void community() {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(communityField(Community::fromJson(obj(json)), field), expected);
    }

    // This reader takes the switch names without the feature_ prefix used by the community record.
    // A "0" sent as text has to be false, although it is a non-empty string.
    void communityFeatures() {
        const CommunityFeatures f = CommunityFeatures::fromJson(
            obj(R"({"smart_group":1,"manual_group":"0","leaderboard":"true","winrate":false,"replay_analysis":"1"})"));
        QVERIFY(f.smartGroup && !f.manualGroup && f.leaderboard && !f.winrate && f.replayAnalysis);
    }

    void rooms_data() {
        QTest::addColumn<QString>("kind");  // "room" or "game"
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // Zero is a valid limit and stays; only a missing value becomes 8.
        QTest::newRow("max 0 kept") << "room" << QByteArray(R"({"maxplayers":0})") << "maxPlayers"
                                    << "0";
        QTest::newRow("max missing") << "room" << QByteArray("{}") << "maxPlayers"
                                     << "8";
        QTest::newRow("max camel") << "game" << QByteArray(R"({"maxPlayers":"6"})") << "maxPlayers"
                                   << "6";
        QTest::newRow("count text") << "room" << QByteArray(R"({"playerCount":"3"})") << "playerCount"
                                    << "3";
        QTest::newRow("room count snake") << "room" << QByteArray(R"({"player_count":5})") << "playerCount"
                                          << "5";
        // The two readers differ here: a room accepts player_count and host_profile_id, a game
        // does not. For a game, the same input leaves the count at 0 and the host absent.
        QTest::newRow("game count snake ignored") << "game" << QByteArray(R"({"player_count":5})") << "playerCount"
                                                  << "0";
        QTest::newRow("room host snake") << "room" << QByteArray(R"({"host_profile_id":5})") << "hostProfileId"
                                         << "5";
        QTest::newRow("game host snake ignored")
            << "game" << QByteArray(R"({"host_profile_id":5})") << "hostProfileId" << kAbsent;
        QTest::newRow("map camel") << "game" << QByteArray(R"({"mapName":"Arabia"})") << "mapName"
                                   << "Arabia";
        // The number 3 is dropped without leaving a gap, so the second array element becomes the
        // first seat. Its slot, 2, comes from its own key and not from its position in the array.
        QTest::newRow("non-object seat skipped")
            << "room" << QByteArray(R"({"players":[3,{"alias":"甲","slot":2}]})") << "seats"
            << "<absent>/甲/0/false/2";
        // The first seat takes its alias from name. The empty object still makes a seat, called 玩家
        // without a number, on team 0, not ready and in slot 0, so only entries that are not
        // objects are skipped.
        QTest::newRow("seat fallbacks") << "room"
                                        << QByteArray(R"({"players":[{"name":"乙","profile_id":"8","team_id":2,)"
                                                      R"("isReady":"1"},{}]})")
                                        << "seats"
                                        << "8/乙/2/true/0 <absent>/玩家/0/false/0";
        QTest::newRow("ready yes is not ready") << "game" << QByteArray(R"({"players":[{"isReady":"yes"}]})") << "seats"
                                                << "<absent>/玩家/0/false/0";
        // An object in place of the array gives no seats; its values are not read as players.
        QTest::newRow("players not a list") << "room" << QByteArray(R"({"players":{"a":1}})") << "seats"
                                            << "";
    }
    void rooms() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        // Both branches have to yield a Room, so a game is converted and loses what only a game
        // holds. That is why matchId and startedAt are checked in a test of their own.
        const Room r = kind == QLatin1String("room") ? Room::fromJson(obj(json)) : ActiveGame::fromJson(obj(json));
        QCOMPARE(roomField(r, field), expected);
    }

    // Conversion runs both ways: the number 991 becomes the text "991", and startedAt sent as text
    // becomes a number. When missing, matchId is absent while startedAt is 0.
    void activeGameOwnFields() {
        const ActiveGame g = ActiveGame::fromJson(obj(R"({"id":4,"matchId":991,"startedAt":"1700000000000"})"));
        QCOMPARE(g.id, 4);
        QCOMPARE(g.matchId, std::optional<QString>(QStringLiteral("991")));
        QCOMPARE(g.startedAt, 1700000000000);
        QCOMPARE(ActiveGame::fromJson({}).startedAt, 0);
        QCOMPARE(ActiveGame::fromJson({}).matchId, std::nullopt);
    }

    // Here the lower-case mapname beats mapName, and the seats come from matchmembers. Of its two
    // entries, the text "x" is skipped, which leaves one player.
    void simpleRoomAndAvatar() {
        const SimpleRoom r = SimpleRoom::fromJson(
            obj(R"({"description":"开黑","mapname":"M","maxplayers":"6","playerCount":2,"region":"eu",)"
                R"("mapName":"ignored","host_profile_id":77,"matchmembers":[{"profileId":1,"alias":"a"},"x"]})"));
        QCOMPARE(r.description, QStringLiteral("开黑"));
        QCOMPARE(r.mapName, QStringLiteral("M"));
        QCOMPARE(r.maxPlayers, 6);
        QCOMPARE(r.playerCount, 2);
        QCOMPARE(r.region, QStringLiteral("eu"));
        QCOMPARE(r.hostProfileId, std::optional<qint64>(77));
        QCOMPARE(r.players.size(), 1);
        // relayserver_region takes precedence over region, which counts only when the first is not
        // given, as in the record above.
        QCOMPARE(SimpleRoom::fromJson(obj(R"({"relayserver_region":"asia","region":"eu"})")).region,
                 QStringLiteral("asia"));
        QCOMPARE(SimpleRoom::fromJson({}).maxPlayers, 8);

        const AvatarInfo a = AvatarInfo::fromJson(obj(R"({"profileId":"5","name":"N"})"));
        QCOMPARE(a.profileId, std::optional<qint64>(5));
        QCOMPARE(a.name, QStringLiteral("N"));
        // A missing alias stays absent even though a name is present; the name is not copied into
        // it.
        QCOMPARE(a.alias, std::nullopt);
        QCOMPARE(AvatarInfo::fromJson(obj(R"({"profile_id":1,"profileId":2})")).profileId, std::optional<qint64>(1));
    }

    // A null pollError reads as no error rather than as empty text, and a missing community list
    // gives an empty one.
    void liveStatus() {
        const LiveStatus empty = LiveStatus::fromJson(obj(R"({"pollError":null})"));
        QVERIFY(empty.communities.isEmpty());
        QCOMPARE(empty.updatedAt, 0);
        QCOMPARE(empty.pollError, std::nullopt);

        const LiveStatus s = LiveStatus::fromJson(obj(
            R"({"updatedAt":1700000000123,"pollError":"upstream 502","communities":[7,{"communityName":"甲社",)"
            R"("communitySlug":"jia","rooms":[{"id":1,"players":[{"alias":"p"}]}],"games":[{"id":2,"matchId":"m"}]}]})"));
        QCOMPARE(s.updatedAt, 1700000000123);
        QCOMPARE(s.pollError, std::optional<QString>(QStringLiteral("upstream 502")));
        // The 7 in the list is skipped, leaving one community. The size has to be compared before
        // first() is called, since first() requires a non-empty list and a failed comparison
        // leaves the test here.
        QCOMPARE(s.communities.size(), 1);
        const CommunityLive& c = s.communities.first();
        QCOMPARE(c.communityName, QStringLiteral("甲社"));
        QCOMPARE(c.communitySlug, QStringLiteral("jia"));
        QCOMPARE(c.rooms.size(), 1);
        // Reaches down through community, room and seat, showing that the nested records are read
        // as well and not just the outer one.
        QCOMPARE(c.rooms.first().players.first().alias, QStringLiteral("p"));
        QCOMPARE(c.games.size(), 1);
        QCOMPARE(c.games.first().matchId, std::optional<QString>(QStringLiteral("m")));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed; a test that used widgets or
// GUI classes would need a different main macro.
QTEST_GUILESS_MAIN(TestPeopleModels)
#include "tst_people_models.moc"
