#include "json/json_readers.h"

#include <QJsonDocument>
#include <QSet>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/safe_number.h"

namespace {

QString shortestRealText(double d) {
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Shortest text that reads back as the same number; a whole real keeps its ".0" so that the
    // text tells a real from a whole number, as the server's own clients print it. From 1e16 on
    // (past the whole numbers a double holds exactly) the exponent form: 1e300 written out whole
    // is 301 digits.
    if (std::abs(d) >= 1e16) return QString::number(d, 'g', QLocale::FloatingPointShortest);
    QString t = QString::number(d, 'f', QLocale::FloatingPointShortest);
    if (!t.contains(u'.')) t += QStringLiteral(".0");
    return t;
}

// Walks JSON text without building anything: enough to find an object and list its keys. The
// text has been parsed already, so it is well formed; a walk that runs off its end stops.
class JsonWalk {
public:
    explicit JsonWalk(QByteArrayView text) : t_(text) {}

    bool at(char c) {
        space();
        return i_ < t_.size() && t_[i_] == c;
    }
    void step() { ++i_; }
    qsizetype pos() const { return i_; }
    void seek(qsizetype p) { i_ = p; }

    // The string at the current place, decoded.
    std::optional<QString> string() {
        if (!at('"')) return std::nullopt;
        const qsizetype start = i_++;
        bool escaped = false;
        while (i_ < t_.size()) {
            const char c = t_[i_++];
            if (c == '\\') {
                escaped = true;
                ++i_;
            } else if (c == '"') {
                break;
            }
        }
        const QByteArrayView raw = t_.sliced(start, std::min(i_, t_.size()) - start);
        if (raw.size() < 2) return std::nullopt;
        if (!escaped) return QString::fromUtf8(raw.sliced(1, raw.size() - 2));
        const QJsonDocument doc = QJsonDocument::fromJson('[' + raw.toByteArray() + ']');
        return doc.array().at(0).toString();
    }

    // Past the value at the current place, however deeply it nests (without recursion).
    void skipValue() {
        space();
        if (i_ >= t_.size()) return;
        const char first = t_[i_];
        if (first == '"') {
            string();
            return;
        }
        if (first != '{' && first != '[') {
            while (i_ < t_.size() && !isEnd(t_[i_])) ++i_;
            return;
        }
        qsizetype depth = 0;
        while (i_ < t_.size()) {
            const char c = t_[i_];
            if (c == '"') {
                string();
                continue;
            }
            ++i_;
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return;
        }
    }

    // Calls `member(key)` for each member of the object at the current place, with the walk at
    // the member's value; `member` leaves the walk anywhere inside or past that value's start.
    template <typename Member>
    bool members(Member member) {
        if (!at('{')) return false;
        step();
        while (i_ < t_.size() && !at('}')) {
            const std::optional<QString> key = string();
            if (!key || !at(':')) return false;
            step();
            space();
            const qsizetype value = i_;
            member(*key, value);
            seek(value);
            skipValue();
            if (at(',')) step();
        }
        return true;
    }

private:
    static bool isEnd(char c) {
        return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\n' || c == '\r' || c == '\t';
    }
    void space() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t')) ++i_;
    }

    QByteArrayView t_;
    qsizetype i_ = 0;
};

}  // namespace

std::optional<qint64> J::wholeText(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 10);
    if (ok) return v;
    // Digits beyond the range are a whole number all the same: held at the end they point to.
    const bool negative = t.startsWith(u'-');
    const QStringView digits = QStringView(t).sliced(negative || t.startsWith(u'+') ? 1 : 0);
    if (digits.isEmpty()) return std::nullopt;
    const bool allDigits = std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (allDigits) return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    // Other numeric text is the number it spells: "1e3" and "12.0" are whole as the numbers 1e3
    // and 12.0 are. A text with a fraction ("12.5") names no whole number (an id, a count typed
    // as text), as before.
    const std::optional<double> real = realText(t);
    if (!real || *real != std::trunc(*real)) return std::nullopt;
    return safe::clampInt64(*real);
}

std::optional<double> J::realText(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double d = t.toDouble(&ok);
    // "nan", "inf" and a text beyond the reals spell no number that can be shown or added up.
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

QStringList J::keyOrder(QByteArrayView json, const QStringList& path) {
    JsonWalk walk(json);
    for (const QString& name : path) {
        // The last member of a name is the one a parsed object keeps.
        std::optional<qsizetype> found;
        const bool object = walk.members([&](const QString& key, qsizetype value) {
            if (key == name) found = value;
        });
        if (!object || !found) return {};
        walk.seek(*found);
    }
    QStringList keys;
    QSet<QString> seen;
    walk.members([&keys, &seen](const QString& key, qsizetype) {
        if (seen.contains(key)) return;
        seen.insert(key);
        keys.append(key);
    });
    return keys;
}

bool J::isWholeNumber(const QJsonValue& v) {
    if (!v.isDouble()) return false;
    const int type = v.toVariant().typeId();
    return type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::ULongLong;
}

std::optional<QString> J::textOf(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            return std::nullopt;
        case QJsonValue::String:
            return v.toString();
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double:
            if (isWholeNumber(v)) return QString::number(v.toInteger());
            return shortestRealText(v.toDouble());
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

std::optional<qint64> J::intOf(const QJsonValue& v) {
    if (v.isDouble()) {
        // The parser keeps a whole number exactly (beyond 2^53 too); asking for it as one is far
        // cheaper than asking which kind of number it is. The sentinel is also what a fraction or
        // a huge value clamps to at the bottom, which the fallback gives again.
        constexpr qint64 kNotWhole = std::numeric_limits<qint64>::min();
        if (const qint64 n = v.toInteger(kNotWhole); n != kNotWhole) return n;
        const double d = v.toDouble();
        if (std::isnan(d)) return std::nullopt;
        return safe::clampInt64(d);
    }
    // A truth value, a list or an object spells no number.
    if (!v.isString()) return std::nullopt;
    return wholeText(v.toString());
}

std::optional<double> J::realOf(const QJsonValue& v) {
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d)) return std::nullopt;
        return d;
    }
    if (!v.isString()) return std::nullopt;
    return realText(v.toString());
}

std::optional<qint64> J::countOf(const QJsonValue& v) {
    const std::optional<qint64> n = intOf(v);
    if (!n) return std::nullopt;
    return std::max<qint64>(0, *n);
}

std::optional<double> J::percentOf(const QJsonValue& v) {
    const std::optional<double> d = realOf(v);
    if (!d) return std::nullopt;
    return std::clamp(*d, 0.0, 100.0);
}

bool J::boolOf(const QJsonValue& v) {
    if (v.isBool()) return v.toBool();
    if (v.isDouble()) return v.toDouble() != 0.0;
    if (v.isString()) {
        const QString t = v.toString();
        return t == QLatin1String("1") || t == QLatin1String("true");
    }
    return false;
}

QList<QJsonObject> J::objectsOf(const QJsonArray& a) {
    QList<QJsonObject> out;
    out.reserve(a.size());
    for (const QJsonValue& e : a) {
        if (e.isObject()) out.append(e.toObject());
    }
    return out;
}

std::optional<QString> J::s(const QJsonObject& map, const QString& key) {
    return textOf(map.value(key));
}
std::optional<qint64> J::i(const QJsonObject& map, const QString& key) {
    return intOf(map.value(key));
}
std::optional<double> J::d(const QJsonObject& map, const QString& key) {
    return realOf(map.value(key));
}
bool J::b(const QJsonObject& map, const QString& key) {
    return boolOf(map.value(key));
}
std::optional<qint64> J::count(const QJsonObject& map, const QString& key) {
    return countOf(map.value(key));
}
std::optional<QList<QJsonObject>> J::list(const QJsonObject& map, const QString& key) {
    const QJsonValue v = map.value(key);
    if (!v.isArray()) return std::nullopt;
    return objectsOf(v.toArray());
}

std::optional<QString> J::s(const QJsonValue& map, const QString& key) {
    if (!map.isObject()) return std::nullopt;
    return s(map.toObject(), key);
}
std::optional<qint64> J::i(const QJsonValue& map, const QString& key) {
    if (!map.isObject()) return std::nullopt;
    return i(map.toObject(), key);
}
std::optional<double> J::d(const QJsonValue& map, const QString& key) {
    if (!map.isObject()) return std::nullopt;
    return d(map.toObject(), key);
}
bool J::b(const QJsonValue& map, const QString& key) {
    if (!map.isObject()) return false;
    return b(map.toObject(), key);
}
std::optional<QList<QJsonObject>> J::list(const QJsonValue& map, const QString& key) {
    if (!map.isObject()) return std::nullopt;
    return list(map.toObject(), key);
}
