#pragma once

// The analytics of one player over that player's raw matches, as the analytics endpoint sends
// them: totals, teammates, opponents, civilizations, maps and the player's own recent games.
// Pure and synchronous; the page runs it once per query.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <stdexcept>

// A match value of a kind the computation cannot read (teams that are not a list, a rating that
// is not a number, ...). Its text is fit to show after "查询失败：".
class AnalyticsTypeError : public std::runtime_error {
public:
    explicit AnalyticsTypeError(const QString& what);
    QString message() const { return QString::fromStdString(what()); }
};

// The result: {"stats", "bestTeammates", "opponents", "topCivs", "topMaps", "recentGames"}.
// "recentGames" runs in the reverse of the input order; the other lists are sorted by their
// weight, largest first (ties keep the order in which they were first met). Throws
// AnalyticsTypeError.
QJsonObject computeAnalytics(const QList<QJsonObject>& matches, qint64 profileId);

// x rounded to one decimal, halves away from zero.
double roundToTenth(double x);

// The start of a match as the computation reads it: a number truncated toward zero, else its
// text as a whole decimal number, else 0.
qint64 analyticsStartOf(const QJsonObject& match);

// The analytics endpoint sends starts in seconds or in milliseconds: a value up to 10^12 reads as
// seconds (that is the year 33658 in seconds, and 2001 in milliseconds).
qint64 analyticsStartMs(qint64 started);

// What the page counts for a range: the matches ordered by start, newest first (ties keep the
// server's order), cut to the `limit` newest (all of them when `limit` is below 0), then handed to
// computeAnalytics from the oldest to the newest so that its recent games come out newest first.
QList<QJsonObject> analyticsInput(QList<QJsonObject> matches, qsizetype limit);
