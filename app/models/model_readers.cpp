#include "models/model_readers.h"

#include "models/reply_format_error.h"

namespace model {

// Strict only in what they refuse: a number is read by the readers' one rule (numeric text is
// its number, a whole number beyond the range is held at its end), and what is no number at all
// fails the record.
std::optional<double> strictReal(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    const std::optional<double> d = J::realOf(v);
    if (!d) throw ReplyFormatError(key);
    return d;
}

qint64 strictInt(const QJsonObject& o, const QString& key, qint64 fallback) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return fallback;
    const std::optional<qint64> n = J::intOf(v);
    if (!n) throw ReplyFormatError(key);
    return *n;
}

}  // namespace model
