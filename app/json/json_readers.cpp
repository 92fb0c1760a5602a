#include "json/json_readers.h"

#include <QJsonDocument>
#include <QVariant>
#include <cmath>
#include <limits>

namespace {

QString realText(double d) {
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Shortest text that reads back as the same number; a whole real keeps its ".0" so that the
    // text tells a real from a whole number, as the server's own clients print it.
    QString t = QString::number(d, 'f', QLocale::FloatingPointShortest);
    if (!t.contains(u'.')) t += QStringLiteral(".0");
    return t;
}

std::optional<qint64> parseWhole(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

}  // namespace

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
        return realText(v.toDouble());
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

std::optional<qint64> J::intOf(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    if (v.isDouble()) {
        if (isWholeNumber(v)) return v.toInteger();
        const double d = v.toDouble();
        if (!std::isfinite(d)) return std::nullopt;
        if (d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
        return static_cast<qint64>(std::trunc(d));
    }
    const auto text = textOf(v);
    if (!text) return std::nullopt;
    return parseWhole(*text);
}

std::optional<double> J::realOf(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    if (v.isDouble()) return v.toDouble();
    const auto text = textOf(v);
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok) return std::nullopt;
    return d;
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

std::optional<QString> J::s(const QJsonObject& map, const QString& key) { return textOf(map.value(key)); }
std::optional<qint64> J::i(const QJsonObject& map, const QString& key) { return intOf(map.value(key)); }
std::optional<double> J::d(const QJsonObject& map, const QString& key) { return realOf(map.value(key)); }
bool J::b(const QJsonObject& map, const QString& key) { return boolOf(map.value(key)); }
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
