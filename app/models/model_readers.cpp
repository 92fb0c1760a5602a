#include "models/model_readers.h"

#include <cmath>

#include "models/reply_format_error.h"

namespace model {

std::optional<double> strictReal(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isDouble()) throw ReplyFormatError(key);
    return v.toDouble();
}

qint64 strictInt(const QJsonObject& o, const QString& key, qint64 fallback) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return fallback;
    if (!v.isDouble()) throw ReplyFormatError(key);
    if (J::isWholeNumber(v)) return v.toInteger();
    const double d = v.toDouble();
    // A real far outside the whole-number range cannot be truncated into one.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) throw ReplyFormatError(key);
    return static_cast<qint64>(std::trunc(d));
}

}  // namespace model
