#pragma once

// The rules of the administration pages that need no widgets: number texts, the player filter and
// paging, the linked-accounts field, the batch preview, the settings' reading and writing, the
// score-history badge, durations and the report rows.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "models/player.h"

namespace admin {

// `decimals` decimals, halves of the exact value rounded away from zero.
QString fixedDecimals(double v, int decimals);
// One decimal ("4.3").
QString oneDecimal(double v);
// The shortest text that reads back as the same number, with ".0" when it is whole.
QString shortestReal(double v);
// Characters 6 to 16 of a time text with a blank for the "T" ("2026-05-01T20:15:00" gives
// "05-01 20:15"); what there is of
// them for a shorter text.
QString timeStretch(const QString& text);
// The date and time of a reply's ISO timestamp to the minute: "2024-05-01 20:15".
QString dateTimeText(const QString& text);

// A real number typed by the administrator: blanks around it ignored; none unless finite.
std::optional<double> readReal(const QString& text);
// A whole number typed by the administrator: blanks around it ignored; "20.5" is none.
std::optional<qint64> readWhole(const QString& text);
// A fixed score: a finite real of 0 or more.
std::optional<double> readScore(const QString& text);

// ---- player administration

inline constexpr int kPlayersPerPage = 100;
// The players whose lower-cased name or decimal id contains the trimmed, lower-cased query.
QList<Player> filterPlayers(const QList<Player>& players, const QString& query);
// ceil(count / 100), at least 1 and at most 9999.
int pageCount(qsizetype count);
// At most 100 from page × 100 on; none past the end.
QList<Player> pageOf(const QList<Player>& filtered, int page);
// The linked-accounts field: none when it is blank (nothing is sent); else its whole numbers,
// split at every run of commas, full-width commas and blanks (a lone comma gives an empty list).
std::optional<QList<qint64>> parseLinkedAccounts(const QString& text);

// ---- batch win-rate adjustment

// Ids of players and submissions start at 1: a record without one, or with 0 or less, names
// nothing, and acting on it would send "…/0" for something that does not exist. Every action of
// the administration pages takes its id through this.
std::optional<qint64> actionableId(std::optional<qint64> id);
std::optional<qint64> actionableId(const QJsonObject& record, const QString& key = QStringLiteral("id"));

struct BatchPreviewRow {
    qint64 games = 0;
    QString name;
    double newScore = 0;
    double oldScore = 0;
    qint64 pid = 0;
    double winrate = 0;
    friend bool operator==(const BatchPreviewRow&, const BatchPreviewRow&) = default;
};

struct BatchFields {
    QString high = QStringLiteral("60");
    QString raise = QStringLiteral("0.25");
    QString low = QStringLiteral("40");
    QString lower = QStringLiteral("0.25");
    QString minGames = QStringLiteral("20");
};

QList<BatchPreviewRow> computePreview(const QList<QJsonObject>& rows, const BatchFields& fields);

// ---- community server settings

struct AdminSettingsForm {
    QString displayName;
    QString description;
    QString sortMode = QStringLiteral("score");
    QString groupMode = QStringLiteral("score");
    bool autoEnabled = false;
    QString games;
    QString highThreshold;
    QString lowThreshold;
    QString highAdjustment;
    QString lowAdjustment;
    QString autoMinDuration;
    QString activityDays;
    QString activityGames;
    QString activityMinDuration;
    friend bool operator==(const AdminSettingsForm&, const AdminSettingsForm&) = default;
};

// The form filled from the server's object; throws ReplyFormatError when a real key holds a text
// that is not a number.
AdminSettingsForm settingsFormFrom(const QJsonObject& settings);
// All fourteen keys from the form, unparsable numbers replaced by their defaults.
QJsonObject settingsObjectFrom(const AdminSettingsForm& form);

// ---- score history, reports, data tools

struct ChangeBadge {
    QString text;
    bool raise = false;  // green; red otherwise, a change of 0 included
};
ChangeBadge changeBadge(double change);

// "0分", "2分", "1小时2分".
QString durationText(qint64 seconds);

struct ReportRow {
    double avgScore = 0;
    qint64 count = 0;
    double currentScore = 0;
    QString playerName;
    std::optional<qint64> playerId;  // 1 or more; none when the row names no player
    static ReportRow fromJson(const QJsonObject& row);
};

}  // namespace admin
