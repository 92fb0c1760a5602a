/*
 * Turns the public tournament replies into records: each type reads its own object and hands
 * nested arrays to parseList with the element type's reader. Numbers go through strictInt and
 * strictReal, which throw on a malformed value, while missing texts become empty. Some numbers are
 * read and dropped purely for that check. Two lookups then work on the finished records: the team
 * number for one side of a pairing and the title of a live match.
 */
#include "models/tournament.h"

#include "models/model_readers.h"

using model::parseList;
using model::strictInt;
using model::strictReal;

namespace {
// Merges "absent" and "empty" into an empty text, so a field that needs another default has to
// call J::s itself, as mode does below.
QString text(const QJsonObject& map, const QString& key) {
    return J::s(map, key).value_or(QString());
}
}  // namespace

TournamentSummary TournamentSummary::fromJson(const QJsonObject& map) {
    TournamentSummary t;
    t.id = strictInt(map, QStringLiteral("id"), 0);
    t.name = text(map, QStringLiteral("name"));
    t.status = text(map, QStringLiteral("status"));
    t.mode = J::s(map, QStringLiteral("mode")).value_or(QStringLiteral("series"));
    t.approvedCount = strictInt(map, QStringLiteral("approvedCount"), 0);
    t.maxParticipants = strictInt(map, QStringLiteral("max_participants"), 0);
    strictInt(map, QStringLiteral("groupCount"), 0);  // not kept, but a malformed one fails the record
    t.roomName = text(map, QStringLiteral("room_name"));
    return t;
}

StandingMember StandingMember::fromJson(const QJsonObject& map) {
    return {text(map, QStringLiteral("name")), strictReal(map, QStringLiteral("score"), 0.0)};
}

StandingTeam StandingTeam::fromJson(const QJsonObject& map) {
    StandingTeam t;
    t.teamNo = strictInt(map, QStringLiteral("team_no"), 0);
    t.name = text(map, QStringLiteral("name"));
    t.members = parseList<StandingMember>(map, QStringLiteral("members"), StandingMember::fromJson);
    t.rating = strictReal(map, QStringLiteral("rating"), 0.0);
    t.played = strictInt(map, QStringLiteral("played"), 0);
    t.wins = strictInt(map, QStringLiteral("wins"), 0);
    t.draws = strictInt(map, QStringLiteral("draws"), 0);
    t.losses = strictInt(map, QStringLiteral("losses"), 0);
    t.points = strictInt(map, QStringLiteral("points"), 0);
    // Both results are dropped; the calls matter only because a malformed value must still throw.
    strictInt(map, QStringLiteral("gameWins"), 0);
    strictInt(map, QStringLiteral("gameLosses"), 0);
    return t;
}

Standings Standings::fromJson(const QJsonObject& map) {
    Standings s;
    s.teams = parseList<StandingTeam>(map, QStringLiteral("teams"), StandingTeam::fromJson);
    s.rounds = strictInt(map, QStringLiteral("rounds"), 0);
    s.totalPairings = strictInt(map, QStringLiteral("totalPairings"), 0);
    s.playedPairings = strictInt(map, QStringLiteral("playedPairings"), 0);
    return s;
}

// Lets a caller pass on an object it may not have: absent stays absent instead of becoming a table
// with no teams and zero counts.
std::optional<Standings> Standings::fromJson(const std::optional<QJsonObject>& map) {
    if (!map) return std::nullopt;
    return fromJson(*map);
}

TMember TMember::fromJson(const QJsonObject& map) {
    TMember m;
    m.teamIndex = strictInt(map, QStringLiteral("team_index"), 0);
    m.name = text(map, QStringLiteral("name"));
    m.teamNo = strictInt(map, QStringLiteral("team_no"), 0);
    // Read only to reject a malformed rating; no default is passed because the result is not used.
    strictReal(map, QStringLiteral("rating_snapshot"));
    return m;
}

TGame TGame::fromJson(const QJsonObject& map) {
    TGame g;
    g.status = text(map, QStringLiteral("status"));
    // The default is -1 because 0 and 1 are real sides: with 0, a game without a winner would
    // count as won by the first side.
    g.winnerTeamIndex = strictInt(map, QStringLiteral("winner_team_index"), -1);
    strictInt(map, QStringLiteral("game_number"), 0);
    return g;
}

TGroup TGroup::fromJson(const QJsonObject& map) {
    TGroup g;
    // Checked but not stored, so groups cannot be told apart by id afterwards.
    strictInt(map, QStringLiteral("id"), 0);
    g.label = text(map, QStringLiteral("label"));
    g.round = strictInt(map, QStringLiteral("round"), 1);
    g.format = text(map, QStringLiteral("format"));
    g.bestOf = strictInt(map, QStringLiteral("best_of"), 1);
    g.status = text(map, QStringLiteral("status"));
    g.members = parseList<TMember>(map, QStringLiteral("members"), TMember::fromJson);
    g.games = parseList<TGame>(map, QStringLiteral("games"), TGame::fromJson);
    return g;
}

// Gives the first positive team number among the members of that side, or 0 when there is none.
// With members (side 0, no 0), (side 0, no 7) and (side 1, no 3), side 0 gives 7 and side 1 gives
// 3.
qint64 TGroup::teamNoOf(qint64 side) const {
    for (const TMember& m : members)
        if (m.teamIndex == side && m.teamNo > 0) return m.teamNo;
    return 0;
}

TournamentDetail TournamentDetail::fromJson(const QJsonValue& result) {
    const QJsonObject map = result.isObject() ? result.toObject() : QJsonObject();
    TournamentDetail d;
    const QJsonValue tournament = map.value(QStringLiteral("tournament"));
    d.tournament = TournamentSummary::fromJson(tournament.isObject() ? tournament.toObject() : QJsonObject());
    const QJsonValue standings = map.value(QStringLiteral("standings"));
    // Anything but an object leaves standings absent, which keeps "no standings" distinct from a
    // table that is empty.
    if (standings.isObject()) d.standings = Standings::fromJson(standings.toObject());
    d.groups = parseList<TGroup>(map, QStringLiteral("groups"), TGroup::fromJson);
    return d;
}

namespace {
// Holds one side of a live match just long enough for LiveMatch::fromJson to copy it into its flat
// sideA and sideB fields.
struct Side {
    qint64 no = 0;
    QStringList names;
};

// A missing or non-object side gives number 0 and no names, but a malformed "no" inside an object
// still throws.
Side sideOf(const QJsonObject& map, const QString& key) {
    Side side;
    const QJsonValue v = map.value(key);
    if (!v.isObject()) return side;
    const QJsonObject o = v.toObject();
    side.no = strictInt(o, QStringLiteral("no"), 0);
    const QJsonValue names = o.value(QStringLiteral("names"));
    if (names.isArray()) {
        // Entries that yield no text are skipped, so a name's position in the list may differ from
        // its position in the reply.
        for (const QJsonValue& n : names.toArray())
            if (auto t = J::textOf(n)) side.names.append(*t);
    }
    return side;
}
}  // namespace

LiveMatch LiveMatch::fromJson(const QJsonObject& map) {
    LiveMatch m;
    m.tournamentId = strictInt(map, QStringLiteral("tournamentId"), 0);
    m.tournamentName = text(map, QStringLiteral("tournamentName"));
    m.round = strictInt(map, QStringLiteral("round"), 1);
    m.kind = text(map, QStringLiteral("kind"));
    m.venueName = text(map, QStringLiteral("venueName"));
    m.present = strictInt(map, QStringLiteral("present"), 0);
    m.total = strictInt(map, QStringLiteral("total"), 0);
    const Side a = sideOf(map, QStringLiteral("sideA"));
    const Side b = sideOf(map, QStringLiteral("sideB"));
    m.sideANo = a.no;
    m.sideBNo = b.no;
    m.sideANames = a.names;
    m.sideBNames = b.names;
    return m;
}

// Team numbers are used only when both are positive: 3 and 5 give "3号队 vs 5号队". If either is 0,
// both sides fall back to names, so A and B against C give "A/B VS C".
QString LiveMatch::title() const {
    if (sideANo > 0 && sideBNo > 0)
        return QString::number(sideANo) + QStringLiteral("号队 vs ") + QString::number(sideBNo) +
               QStringLiteral("号队");
    return sideANames.join(u'/') + QStringLiteral(" VS ") + sideBNames.join(u'/');
}
