#pragma once

// One random change somewhere in a JSON tree, for the tests that drive readers with mutated
// replies: a value replaced by another kind or by a value that found faults before, a key removed,
// a list cut or doubled, a number pushed to an extreme.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>
#include <iterator>
#include <limits>

inline QJsonValue mutateJson(const QJsonValue& v, QRandomGenerator& rng, int depth = 0) {
    const auto pick = [&rng](int n) { return static_cast<int>(rng.bounded(n)); };
    if ((v.isObject() || v.isArray()) && depth < 8 && (depth == 0 || pick(4) != 0)) {
        if (v.isObject()) {
            QJsonObject o = v.toObject();
            if (o.isEmpty()) return o;
            const QString key = o.keys().at(pick(static_cast<int>(o.size())));
            if (pick(10) == 0)
                o.remove(key);
            else
                o.insert(key, mutateJson(o.value(key), rng, depth + 1));
            return o;
        }
        QJsonArray a = v.toArray();
        if (a.isEmpty()) return a;
        const int i = pick(static_cast<int>(a.size()));
        switch (pick(12)) {
            case 0:
                a.removeAt(i);
                break;
            case 1:
                a.append(a.at(i));
                break;
            default:
                a.replace(i, mutateJson(a.at(i), rng, depth + 1));
                break;
        }
        return a;
    }
    // The values that found faults before: the ends of qint64 and beyond, reals far outside
    // it, texts of numbers, and the wrong kinds.
    static const QJsonValue kReplacements[] = {
        QJsonValue(QJsonValue::Null),
        QJsonValue(true),
        QJsonValue(0),
        QJsonValue(-1),
        QJsonValue(qint64(9100000000000000000)),
        QJsonValue(qint64(-9100000000000000000)),
        QJsonValue(std::numeric_limits<qint64>::max()),
        QJsonValue(std::numeric_limits<qint64>::min()),
        QJsonValue(179735234210000115.0),
        QJsonValue(1e19),
        QJsonValue(1.5e43),
        QJsonValue(1.7e118),
        QJsonValue(1e300),
        QJsonValue(-1e300),
        QJsonValue(4294967296.0),
        QJsonValue(2147483647.5),
        QJsonValue(0.49999999999999994),
        QJsonValue(QStringLiteral("")),
        QJsonValue(QStringLiteral("NaN")),
        QJsonValue(QStringLiteral("9223372036854775808")),
        QJsonValue(QStringLiteral("-9223372036854775809")),
        QJsonValue(QStringLiteral("1e999")),
        QJsonValue(QStringLiteral("#zz")),
        QJsonValue(QStringLiteral("<h1 style='color:red'>BIG</h1>")),
        QJsonValue(QStringLiteral("花")),
        QJsonValue(QJsonArray{1}),
        QJsonValue(QJsonArray{QJsonArray{3, 1e12}}),
        QJsonValue(QJsonObject{}),
    };
    if (v.isDouble() && pick(3) == 0) return v.toDouble() * (pick(2) ? -1 : 1e6);
    return kReplacements[pick(static_cast<int>(std::size(kReplacements)))];
}
