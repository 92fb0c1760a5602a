#pragma once

// Readers shared by the model parsers: a value under the first of two spellings that yields
// something, the values of many keys in one walk, lists of objects, and the strict numbers of the
// public tournament records.

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <array>
#include <optional>

#include "json/json_readers.h"

namespace model {

inline std::optional<QString> s2(const QJsonObject& o, const QString& first, const QString& second) {
    auto v = J::s(o, first);
    return v ? v : J::s(o, second);
}

inline std::optional<qint64> i2(const QJsonObject& o, const QString& first, const QString& second) {
    auto v = J::i(o, first);
    return v ? v : J::i(o, second);
}

// The value under a key, found without making a text of the key; undefined when it is missing.
inline QJsonValue valueAt(const QJsonObject& o, QLatin1StringView key) {
    const auto it = o.constFind(key);
    return it == o.constEnd() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(it.value());
}

// The values of a fixed set of keys, found in one walk over the map: for the long player lists a
// sequential walk beats a search per key, most of which find nothing. Only the entries are
// remembered; a value is taken out when it is read, and a key the map lacks reads as nothing.
template <std::size_t N>
class KeyValues {
public:
    KeyValues(const QJsonObject& map, const std::array<QLatin1StringView, N>& keys) {
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            const QString key = it.key();
            for (std::size_t i = 0; i < N; ++i) {
                if (!found_[i] && key.size() == keys[i].size() && key == keys[i]) {
                    found_[i] = true;
                    entries_[i] = it;
                    break;
                }
            }
        }
    }
    QJsonValue operator[](std::size_t i) const {
        return found_[i] ? QJsonValue(entries_[i].value()) : QJsonValue(QJsonValue::Undefined);
    }

    // What `read` makes of the value of key i; nothing when the key is missing.
    template <typename Read>
    auto get(std::size_t i, Read read) const -> decltype(read(QJsonValue())) {
        if (!found_[i]) return std::nullopt;
        return read(entries_[i].value());
    }
    // The first of two spellings that yields something.
    template <typename Read>
    auto either(std::size_t first, std::size_t second, Read read) const {
        auto v = get(first, read);
        return v ? v : get(second, read);
    }

private:
    std::array<QJsonObject::const_iterator, N> entries_{};
    std::array<bool, N> found_{};
};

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

// A number that must be there as a number (a JSON number or numeric text, by J's rule) or be null.
// Throws ReplyFormatError for anything else.
std::optional<double> strictReal(const QJsonObject& o, const QString& key);
qint64 strictInt(const QJsonObject& o, const QString& key, qint64 fallback);
inline double strictReal(const QJsonObject& o, const QString& key, double fallback) {
    return strictReal(o, key).value_or(fallback);
}

}  // namespace model
