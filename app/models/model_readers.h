#pragma once

// Readers shared by the model parsers: a value under the first of two spellings that yields
// something, and the strict numbers of the public tournament records.

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <optional>

#include "api/json_readers.h"

namespace model {

inline std::optional<QString> s2(const QJsonObject& o, const QString& first, const QString& second) {
    auto v = J::s(o, first);
    return v ? v : J::s(o, second);
}

inline std::optional<qint64> i2(const QJsonObject& o, const QString& first, const QString& second) {
    auto v = J::i(o, first);
    return v ? v : J::i(o, second);
}

// The JSON objects of an array value; empty for anything else.
inline QList<QJsonObject> objects(const QJsonValue& v) {
    return v.isArray() ? J::objectsOf(v.toArray()) : QList<QJsonObject>{};
}

template <typename T, typename Parse>
QList<T> parseAll(const QList<QJsonObject>& items, Parse parse) {
    QList<T> out;
    out.reserve(items.size());
    for (const QJsonObject& o : items) out.append(parse(o));
    return out;
}

template <typename T, typename Parse>
QList<T> parseList(const QJsonObject& o, const QString& key, Parse parse) {
    return parseAll<T>(objects(o.value(key)), parse);
}

// A number that must be a JSON number or null. Throws ReplyFormatError for anything else.
std::optional<double> strictReal(const QJsonObject& o, const QString& key);
qint64 strictInt(const QJsonObject& o, const QString& key, qint64 fallback);
inline double strictReal(const QJsonObject& o, const QString& key, double fallback) {
    return strictReal(o, key).value_or(fallback);
}

}  // namespace model
