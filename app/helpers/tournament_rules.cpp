/*
 * Turns the server's tournament records into the Chinese labels, colours and short lines that
 * pages show, and picks out one team's part of them. A team number found by searchTeam is what
 * myRow, myPairings, opponent and resultOf take to choose a side. resultOf and roundStatus share
 * two private helpers, so a pairing's result is counted from its games in one place, once from a
 * team's side and once from side A's. Nothing is kept between calls except a constant label table.
 */
#include "helpers/tournament_rules.h"

#include <QMap>
#include <algorithm>

namespace tournament {

QString modeLabel(const QString& mode) {
    if (mode == QLatin1String("series")) return QStringLiteral("系列赛");
    if (mode == QLatin1String("elimination")) return QStringLiteral("淘汰制");
    if (mode == QLatin1String("roundrobin")) return QStringLiteral("积分制");
    return mode;
}

QString statusLabel(const QString& status) {
    static const QMap<QString, QString> labels{
        {QStringLiteral("setup"), QStringLiteral("筹备中")},
        {QStringLiteral("registration"), QStringLiteral("报名中")},
        {QStringLiteral("grouping"), QStringLiteral("分组中")},
        {QStringLiteral("ongoing"), QStringLiteral("进行中")},
        {QStringLiteral("completed"), QStringLiteral("已结束")},
        {QStringLiteral("archived"), QStringLiteral("已归档")},
    };
    // The second argument is the fallback, so a status without an entry is shown as it came.
    return labels.value(status, status);
}

QRgb statusColor(const QString& status, QRgb primary) {
    if (status == QLatin1String("registration")) return kTeal;
    if (status == QLatin1String("ongoing") || status == QLatin1String("grouping")) return kGreen;
    if (status == QLatin1String("completed")) return primary;
    // Setup, archived and any unknown status end here.
    return kGrey;
}

QString summaryLine(const TournamentSummary& t) {
    QString s = modeLabel(t.mode) + QStringLiteral(" · ") + statusLabel(t.status) + QStringLiteral(" · ") +
                QString::number(t.approvedCount) + u'/' + QString::number(t.maxParticipants) + QStringLiteral("人");
    if (!t.roomName.isEmpty()) s += QStringLiteral(" · 房间 ") + t.roomName;
    return s;
}

bool isPlaying(const LiveMatch& m) {
    return m.kind == QLatin1String("playing");
}

QString liveTitle(const LiveMatch& m) {
    return m.title() + QStringLiteral("  第") + QString::number(m.round) + QStringLiteral("轮");
}

QString liveSubtitle(const LiveMatch& m) {
    return m.tournamentName + QStringLiteral(" · ") +
           (isPlaying(m) ? QStringLiteral("激战中") : QStringLiteral("集结中")) + QStringLiteral(" · ") +
           QString::number(m.present) + u'/' + QString::number(m.total) + QStringLiteral("人 · 房间 ") + m.venueName;
}

std::optional<qint64> searchTeam(const Standings& standings, const QString& query) {
    const QString q = query.trimmed();
    if (q.isEmpty()) return std::nullopt;
    bool whole = false;
    const qint64 n = q.toLongLong(&whole);
    // A number is looked up only as a team number and never falls through to names: "12" with no
    // team 12 gives none, even if a member is called "abc12". Digits too large for 64 bits fail
    // the conversion and are searched as a name.
    if (whole) {
        for (const StandingTeam& t : standings.teams)
            if (t.teamNo == n) return n;
        return std::nullopt;
    }
    const QString lower = q.toLower();
    std::optional<qint64> found;
    int matches = 0;
    for (const StandingTeam& t : standings.teams) {
        // any_of counts a team once however many of its members match, so two hits within one team
        // still leave the query unambiguous.
        const bool hit = std::any_of(t.members.cbegin(), t.members.cend(),
                                     [&lower](const StandingMember& m) { return m.name.toLower().contains(lower); });
        if (!hit) continue;
        ++matches;
        // Holds the last hit, which is why the result is used only when the count is exactly one.
        found = t.teamNo;
    }
    return matches == 1 ? found : std::nullopt;
}

std::optional<StandingTeam> myRow(const Standings& standings, qint64 teamNo) {
    for (const StandingTeam& t : standings.teams)
        if (t.teamNo == teamNo) return t;
    // front() needs a non-empty list. The fallback row belongs to another team, so a caller that
    // must know compares its teamNo.
    if (standings.teams.isEmpty()) return std::nullopt;
    return standings.teams.front();
}

QList<TGroup> myPairings(const QList<TGroup>& groups, qint64 teamNo) {
    QList<TGroup> out;
    for (const TGroup& g : groups)
        if (g.teamNoA() == teamNo || g.teamNoB() == teamNo) out.append(g);
    // The stable sort keeps the incoming order of pairings within the same round.
    std::stable_sort(out.begin(), out.end(), [](const TGroup& a, const TGroup& b) { return a.round < b.round; });
    return out;
}

std::optional<StandingTeam> opponent(const Standings& standings, const TGroup& g, qint64 teamNo) {
    // A team that is on neither side is treated as side B, so side A's row comes back.
    const qint64 other = g.teamNoA() == teamNo ? g.teamNoB() : g.teamNoA();
    for (const StandingTeam& t : standings.teams)
        if (t.teamNo == other) return t;
    return std::nullopt;
}

namespace {

bool tournamentAnyStarted(const TGroup& g) {
    // Any status but "pending" counts as started, a completed game included; a pairing without
    // games has not started.
    return std::any_of(g.games.cbegin(), g.games.cend(),
                       [](const TGame& game) { return game.status != QLatin1String("pending"); });
}

// Completed games won by side 0 and by side 1.
std::pair<qint64, qint64> tournamentWins(const TGroup& g) {
    qint64 a = 0, b = 0;
    for (const TGame& game : g.games) {
        // Unfinished games are left out even if they carry a winner, and a completed game whose
        // winner is neither 0 nor 1 adds to neither side.
        if (game.status != QLatin1String("completed")) continue;
        if (game.winnerTeamIndex == 0) ++a;
        if (game.winnerTeamIndex == 1) ++b;
    }
    return {a, b};
}

QString tournamentScore(qint64 x, qint64 y) {
    return QString::number(x) + u':' + QString::number(y);
}

}  // namespace

QString resultOf(const TGroup& g, qint64 teamNo) {
    if (g.status != QLatin1String("completed"))
        return tournamentAnyStarted(g) ? QStringLiteral("进行中") : QStringLiteral("未打");
    const bool sideA = g.teamNoA() == teamNo;
    const auto [a, b] = tournamentWins(g);
    // The score is turned so that the team's own wins come first: with 1 win for A and 2 for B,
    // team B reads "胜 2:1" and team A "负 1:2".
    const qint64 m = sideA ? a : b;
    const qint64 o = sideA ? b : a;
    if (m > o) return QStringLiteral("胜 ") + tournamentScore(m, o);
    if (o > m) return QStringLiteral("负 ") + tournamentScore(m, o);
    return QStringLiteral("平 ") + tournamentScore(m, o);
}

QRgb resultColor(const QString& result) {
    // Decides by the leading character of the text resultOf makes, so a change of wording there
    // must be made here too. Draws and pairings in progress both end up blue.
    if (result.startsWith(QStringLiteral("胜"))) return kGreen;
    if (result.startsWith(QStringLiteral("负"))) return kRed;
    if (result == QStringLiteral("未打")) return kGrey;
    return kBlue;
}

RoundStatus roundStatus(const TGroup& g) {
    if (g.status != QLatin1String("completed"))
        return tournamentAnyStarted(g) ? RoundStatus{QStringLiteral("进行中"), kBlue}
                                       : RoundStatus{QStringLiteral("未打"), kGrey};
    const auto [a, b] = tournamentWins(g);
    if (a > b) return {QStringLiteral("A胜 ") + tournamentScore(a, b), kOrange};
    // The score stays in A:B order even when B wins, so 1 against 2 reads "B胜 1:2".
    if (b > a) return {QStringLiteral("B胜 ") + tournamentScore(a, b), kBlue};
    return {QStringLiteral("平 ") + tournamentScore(a, b), kAmber};
}

QString pairingTitle(const TGroup& g) {
    const qint64 a = g.teamNoA(), b = g.teamNoB();
    // Both numbers must be at least 1 for the team form; otherwise the pairing is named by its
    // label.
    if (a >= 1 && b >= 1)
        return QString::number(a) + QStringLiteral("号队 vs ") + QString::number(b) + QStringLiteral("号队");
    return g.label + QStringLiteral("组 ") + g.format.toUpper();
}

QString pairingSubtitle(const TGroup& g) {
    return g.format.toUpper() + QStringLiteral(" BO") + QString::number(g.bestOf);
}

QList<Round> rounds(const QList<TGroup>& groups) {
    // QMap iterates in ascending key order, which is what sorts the rounds; an unordered hash
    // would lose that.
    QMap<qint64, QList<TGroup>> byRound;
    for (const TGroup& g : groups) byRound[g.round].append(g);
    QList<Round> out;
    for (auto it = byRound.begin(); it != byRound.end(); ++it) out.append({it.key(), it.value()});
    return out;
}

QString standingsSummary(const Standings& s) {
    QString line = QStringLiteral("已赛 ") + QString::number(s.playedPairings) + u'/' +
                   QString::number(s.totalPairings) + QStringLiteral(" 场");
    if (s.rounds >= 1) line += QStringLiteral(" · 共 ") + QString::number(s.rounds) + QStringLiteral(" 轮");
    // The points rule is fixed text, not read from the standings.
    return line + QStringLiteral(" · 胜3平1负0");
}

}  // namespace tournament
