#pragma once

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Tolerant readers for server maps: the server sends numbers as text, truth values as numbers
// or text, and leaves keys out. Every reader accepts an absent map (a value that is not an
// object counts as absent).
//
// Numbers are read by one rule per kind, and every reader of the program that takes a number
// from outside goes through it (strict readers too: they only refuse what these read as absent):
// - a real (`d`, `realOf`): a JSON number, or a text that spells a finite number ("NaN", "inf"
//   and their kin spell none);
// - a whole number (`i`, `intOf`): a JSON number truncated toward zero, or a text that spells a
//   whole number (digits, or any numeric text without a fraction: "1e3", "12.0"); either held at
//   the ends of qint64 when it lies beyond them, since a number out of range is still a number;
// - a count (`count`, `countOf`): a whole number, and a negative one counts as 0;
// - a percentage (`percentOf`): a real held within 0..100.
struct J {
    static std::optional<QString> s(const QJsonObject& map, const QString& key);
    static std::optional<qint64> i(const QJsonObject& map, const QString& key);
    static std::optional<double> d(const QJsonObject& map, const QString& key);
    static bool b(const QJsonObject& map, const QString& key);
    static std::optional<QList<QJsonObject>> list(const QJsonObject& map, const QString& key);
    static std::optional<qint64> count(const QJsonObject& map, const QString& key);

    static std::optional<QString> s(const QJsonValue& map, const QString& key);
    static std::optional<qint64> i(const QJsonValue& map, const QString& key);
    static std::optional<double> d(const QJsonValue& map, const QString& key);
    static bool b(const QJsonValue& map, const QString& key);
    static std::optional<QList<QJsonObject>> list(const QJsonValue& map, const QString& key);

    // The same conversions applied to a value already taken out of a map.
    static std::optional<QString> textOf(const QJsonValue& v);
    static std::optional<qint64> intOf(const QJsonValue& v);
    static std::optional<double> realOf(const QJsonValue& v);
    static std::optional<qint64> countOf(const QJsonValue& v);
    static std::optional<double> percentOf(const QJsonValue& v);
    static bool boolOf(const QJsonValue& v);
    static QList<QJsonObject> objectsOf(const QJsonArray& a);

    // True when the JSON number was written as a whole number (no fraction, no exponent).
    static bool isWholeNumber(const QJsonValue& v);
    // The same rules on a text alone (a typed field, a map key, a header).
    static std::optional<qint64> wholeText(const QString& text);
    static std::optional<double> realText(const QString& text);

    // The keys of the object at `path` (the member names leading there from the top object; none
    // for the top itself) in the order the text holds them, each once. A parsed object keeps its keys sorted, which
    // loses the order a reply lists things in. Empty when the text holds no object there; `json` must be JSON.
    static QStringList keyOrder(QByteArrayView json, const QStringList& path);
};
