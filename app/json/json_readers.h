#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// Tolerant readers for server maps: the server sends numbers as text, truth values as numbers
// or text, and leaves keys out. Every reader accepts an absent map (a value that is not an
// object counts as absent).
struct J {
    static std::optional<QString> s(const QJsonObject& map, const QString& key);
    static std::optional<qint64> i(const QJsonObject& map, const QString& key);
    static std::optional<double> d(const QJsonObject& map, const QString& key);
    static bool b(const QJsonObject& map, const QString& key);
    static std::optional<QList<QJsonObject>> list(const QJsonObject& map, const QString& key);

    static std::optional<QString> s(const QJsonValue& map, const QString& key);
    static std::optional<qint64> i(const QJsonValue& map, const QString& key);
    static std::optional<double> d(const QJsonValue& map, const QString& key);
    static bool b(const QJsonValue& map, const QString& key);
    static std::optional<QList<QJsonObject>> list(const QJsonValue& map, const QString& key);

    // The same conversions applied to a value already taken out of a map.
    static std::optional<QString> textOf(const QJsonValue& v);
    static std::optional<qint64> intOf(const QJsonValue& v);
    static std::optional<double> realOf(const QJsonValue& v);
    static bool boolOf(const QJsonValue& v);
    static QList<QJsonObject> objectsOf(const QJsonArray& a);

    // True when the JSON number was written as a whole number (no fraction, no exponent).
    static bool isWholeNumber(const QJsonValue& v);
};
