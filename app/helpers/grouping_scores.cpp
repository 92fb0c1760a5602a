/*
 * Supplies the numbers a grouping starts from: base scores, dynamic scores and recent records,
 * plus the conversion of a score to and from text. Both row converters use winrateRowId, so a row
 * lands under the same id in either result. Unreadable scores and counts fall back to defaults,
 * while a row without a usable id is dropped because it has no key.
 */
#include "helpers/grouping_scores.h"

#include <QLocale>
#include <cmath>
#include <limits>

#include "json/json_readers.h"
#include "json/reply_text.h"

QHash<qint64, Player> playersByProfile(const QList<Player>& players) {
    QHash<qint64, Player> out;
    out.reserve(players.size());
    for (const Player& p : players) out.insert(p.profileId.value_or(p.id), p);
    return out;
}

double groupingBaseScore(std::optional<qint64> profileId, const QHash<qint64, Player>& players,
                         const QJsonObject& refs) {
    if (profileId) {
        const auto it = players.constFind(*profileId);
        // Being in the list settles it: a stored score of 0 is returned as it is, and `refs` is
        // not consulted.
        if (it != players.constEnd()) return it->groupScore.value_or(it->score);
        const QJsonValue ref = refs.value(QString::number(*profileId));
        if (ref.isObject()) {
            if (const auto highest = J::d(ref.toObject(), QStringLiteral("highest"))) return *highest;
        }
    }
    return 4.0;
}

std::optional<qint64> winrateRowId(const QJsonObject& row) {
    for (const char* key : {"profileId", "profile_id", "id"}) {
        // A key that does not read as a whole number passes the turn to the next, but 0 does not:
        // it is returned, and the callers drop the row.
        if (const auto id = J::i(row, QLatin1String(key))) return id;
    }
    return std::nullopt;
}

QHash<qint64, DynamicScoreResult> dynamicScoresFromRows(const QList<QJsonObject>& rows) {
    QHash<qint64, DynamicScoreResult> out;
    for (const QJsonObject& row : rows) {
        const qint64 id = winrateRowId(row).value_or(0);
        if (id < 1) continue;
        const double base = J::d(row, QStringLiteral("score")).value_or(4.0);
        const qint64 wins = J::i(row, QStringLiteral("wins")).value_or(0);
        const qint64 losses = J::i(row, QStringLiteral("losses")).value_or(0);
        out.insert(id, computeDynamicScore(base, Wins{wins}, Losses{losses}));
    }
    return out;
}

QHash<qint64, Winrate7> winrate7FromRows(const QList<QJsonObject>& rows) {
    QHash<qint64, Winrate7> out;
    for (const QJsonObject& row : rows) {
        const auto id = winrateRowId(row);
        if (!id || *id < 1) continue;
        Winrate7 r;
        r.matches = gameCount(Wins{J::i(row, QStringLiteral("wins")).value_or(0)},
                              Losses{J::i(row, QStringLiteral("losses")).value_or(0)});
        r.wr = J::d(row, QStringLiteral("winrate")).value_or(0.0);
        out.insert(*id, r);
    }
    return out;
}

std::optional<double> parseScoreText(const QString& text) {
    const QString t = text.trimmed();
    if (t == QLatin1String("Infinity") || t == QLatin1String("+Infinity"))
        return std::numeric_limits<double>::infinity();
    if (t == QLatin1String("-Infinity")) return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

QString scoreText(double score) {
    // NaN and the infinities leave first, or the suffix rule below would turn "inf" into "inf.0".
    if (std::isnan(score)) return QStringLiteral("NaN");
    if (std::isinf(score)) return score > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    QString t = QString::number(score, 'g', QLocale::FloatingPointShortest);
    // 4 prints as "4" and becomes "4.0"; an exponent form such as 1e+21 is left alone, since
    // "1e+21.0" is not a number.
    if (!t.contains(u'.') && !t.contains(u'e')) t += QStringLiteral(".0");
    return t;
}
