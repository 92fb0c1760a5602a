#pragma once

// The rules of a score submission for a newcomer: the score suggested from the official rating,
// what blocks a profile, the score as typed, and the texts of a recent match.

#include <QJsonObject>
#include <QString>
#include <optional>

namespace scoresubmit {

inline const QString kAlreadyListed = QStringLiteral("该玩家已在玩家列表中，无需上报");

// The higher of the ratings under "3" and "4" of the ladder data's "ratings"; 0 when missing.
qint64 ladderRating(const QJsonObject& ladder);
// The suggested score in tenths, rounded to the nearest tenth with halves up, computed in whole
// numbers so that no rating lands on the wrong side of a half.
int suggestedTenths(qint64 rating);
// "4.0", "3.3", ...
QString suggestedText(qint64 rating);

// Why a profile may not be submitted, or none. `check` is the opened check reply; none when the
// check itself failed (with its error text in `failure`).
std::optional<QString> blockReason(const std::optional<QJsonObject>& check, const QString& failure = {});

// The typed score when it is a number from 1 to 10.
std::optional<double> parseScore(const QString& text);

// Epoch seconds up to 1e12, epoch milliseconds beyond; in milliseconds.
qint64 toEpochMs(qint64 t);
// "📅 MM/dd HH:mm" and " · m:ss" when the match lasted a second or more; empty without a start.
QString matchWhen(std::optional<qint64> started, std::optional<qint64> finished);

}  // namespace scoresubmit
