#include "helpers/score_submit_rules.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "base/safe_number.h"
#include "json/json_readers.h"

namespace scoresubmit {

qint64 ladderRating(const QJsonObject& ladder) {
    const QJsonValue ratings = ladder.value(QStringLiteral("ratings"));
    if (!ratings.isObject()) return 0;
    const auto of = [&ratings](const char* key) -> qint64 {
        const QJsonValue entry = ratings.toObject().value(QLatin1String(key));
        if (!entry.isObject()) return 0;
        // By the readers' whole-number rule: a rating written as numeric text is that rating.
        return J::intOf(entry.toObject().value(QStringLiteral("rating"))).value_or(0);
    };
    return std::max(of("3"), of("4"));
}

int suggestedTenths(qint64 r) {
    // Ten times the score of each band as a fraction n / d of whole numbers; rounded half up as
    // (2n + d) / 2d.
    qint64 n = 0, d = 1;
    if (r < 1000) return 40;
    if (r >= 2200) return 85;
    if (r < 1200) {
        n = r + 200;  // 3.0 + (r - 1000) / 200 * 0.5
        d = 40;
    } else if (r < 1400) {
        n = r - 400;  // 4.0 + (r - 1200) / 200
        d = 20;
    } else if (r < 1600) {
        n = r + 800;  // 5.5 + (r - 1400) / 200 * 0.5
        d = 40;
    } else if (r < 1800) {
        n = r - 400;  // 6.0 + (r - 1600) / 200
        d = 20;
    } else {
        n = 3 * r + 200;  // 7.0 + (r - 1800) / 400 * 1.5
        d = 80;
    }
    return static_cast<int>((2 * n + d) / (2 * d));
}

QString suggestedText(qint64 rating) {
    const int t = suggestedTenths(rating);
    return QString::number(t / 10) + u'.' + QString::number(t % 10);
}

std::optional<QString> blockReason(const std::optional<QJsonObject>& check, const QString& failure) {
    if (!check) {
        // The check did not answer: nothing is known about the player, so say that, not that
        // the player is already listed.
        return failure.isEmpty() ? QStringLiteral("无法确认该玩家是否已在玩家列表中，请稍后重试")
                                 : QStringLiteral("无法确认该玩家是否已在玩家列表中：") + failure;
    }
    const QJsonValue exists = check->value(QStringLiteral("exists"));
    const QJsonValue success = check->value(QStringLiteral("success"));
    if ((exists.isBool() && !exists.toBool()) || (success.isBool() && success.toBool())) return std::nullopt;
    const auto message = J::textOf(check->value(QStringLiteral("message")));
    return message && !message->isEmpty() ? *message : kAlreadyListed;
}

std::optional<double> parseScore(const QString& text) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v) || v < 1.0 || v > 10.0) return std::nullopt;
    return v;
}

qint64 toEpochMs(qint64 t) {
    return t > 1000000000000LL ? t : safe::mul(t, 1000);
}

QString matchWhen(std::optional<qint64> started, std::optional<qint64> finished) {
    if (!started || *started <= 0) return {};
    const qint64 startMs = toEpochMs(*started);
    QString text =
        QStringLiteral("📅 ") + QDateTime::fromMSecsSinceEpoch(startMs).toString(QStringLiteral("MM/dd HH:mm"));
    if (finished && *finished > 0) {
        const qint64 seconds = static_cast<qint64>(std::llround((toEpochMs(*finished) - startMs) / 1000.0));
        if (seconds >= 1)
            text += QStringLiteral(" · ") + QString::number(seconds / 60) + u':' +
                    QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}

}  // namespace scoresubmit
