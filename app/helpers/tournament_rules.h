#pragma once

// The rules the tournament pages apply to the server's records: labels of modes and statuses, the
// search for one's own team, one's schedule and the results of pairings. Pure functions over the
// models, so that the tables of cases need no page.

#include <QList>
#include <QRgb>
#include <QString>
#include <optional>

#include "models/tournament.h"

namespace tournament {

inline constexpr QRgb kGreen = 0xFF3DDC84;
inline constexpr QRgb kTeal = 0xFF36D1C4;
inline constexpr QRgb kRed = 0xFFFF5C72;
inline constexpr QRgb kBlue = 0xFF3D9EFF;
inline constexpr QRgb kAmber = 0xFFFFB648;
inline constexpr QRgb kOrange = 0xFFFF8A3D;
inline constexpr QRgb kGrey = 0xFF9E9E9E;

// "系列赛", "淘汰制", "积分制", or the mode as sent.
QString modeLabel(const QString& mode);
// "筹备中" ... "已归档", or the status as sent.
QString statusLabel(const QString& status);
// The trophy colour of a status; `primary` for a completed one.
QRgb statusColor(const QString& status, QRgb primary);
// "<mode> · <status> · n/m人[ · 房间 r]".
QString summaryLine(const TournamentSummary& t);

bool isPlaying(const LiveMatch& m);
QString liveTitle(const LiveMatch& m);     // the title and "  第n轮"
QString liveSubtitle(const LiveMatch& m);  // tournament, state, players and venue

// The team a query picks: a whole number picks the team with that number when there is one; any
// other text picks the one team with a member whose name contains it (ignoring case). None when
// nothing or more than one team matches.
std::optional<qint64> searchTeam(const Standings& standings, const QString& query);

// The standings row of a team number, else the first row; none for empty standings.
std::optional<StandingTeam> myRow(const Standings& standings, qint64 teamNo);
// My pairings, by round.
QList<TGroup> myPairings(const QList<TGroup>& groups, qint64 teamNo);
std::optional<StandingTeam> opponent(const Standings& standings, const TGroup& g, qint64 teamNo);
// "胜 m:o", "负 m:o", "平 m:o", "进行中" or "未打" from my side.
QString resultOf(const TGroup& g, qint64 teamNo);
QRgb resultColor(const QString& result);

struct RoundStatus {
    QString text;
    QRgb color;
};
// A pairing's status in the rounds list, from side A's view.
RoundStatus roundStatus(const TGroup& g);
// "3号队 vs 5号队", or the label, "组 " and the format.
QString pairingTitle(const TGroup& g);
QString pairingSubtitle(const TGroup& g);

struct Round {
    qint64 number;
    QList<TGroup> pairings;
};
// Rounds ascending, the server's order within each.
QList<Round> rounds(const QList<TGroup>& groups);

// "已赛 p/t 场[ · 共 r 轮] · 胜3平1负0".
QString standingsSummary(const Standings& s);

}  // namespace tournament
