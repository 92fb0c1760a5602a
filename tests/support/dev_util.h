/*
 * Loads embedded JSON fixtures, builds the success and refusal envelopes that route handlers
 * return, and reads numbers that may arrive either as JSON numbers or as strings.
 */
#pragma once

// Small reply and reading helpers that the development server's route files share.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "fake_server.h"

namespace devutil {

// A fixture file under ":/fixtures/"; a missing or broken one stops the server at once.
inline QJsonValue loadFixture(const QString& name) {
    QFile f(QStringLiteral(":/fixtures/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", qPrintable(name));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError)
        qFatal("bad fixture %s: %s", qPrintable(name), qPrintable(err.errorString()));
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

inline FakeReply ok(const QJsonValue& data) { return FakeReply::ok(data); }
inline FakeReply okEmpty() { return FakeReply::json(QJsonObject{{"success", true}}); }
// The status defaults to 400, and the body carries success false with the text whatever the status
// is.
inline FakeReply refuse(const QString& message, int status = 400) {
    return FakeReply::json(QJsonObject{{"success", false}, {"message", message}}, status);
}

// Takes 2.5 and "2.5" alike; other text, null or a missing value gives the fallback.
inline double numberOf(const QJsonValue& v, double fallback = 0) {
    if (v.isDouble()) return v.toDouble();
    bool okay = false;
    const double d = v.toString().toDouble(&okay);
    return okay ? d : fallback;
}

// A JSON number loses its fraction, so 12.9 gives 12, but the string "12.9" is not a whole number
// and gives the fallback.
inline qint64 wholeOf(const QJsonValue& v, qint64 fallback = 0) {
    if (v.isDouble()) return static_cast<qint64>(v.toDouble());
    bool okay = false;
    const qint64 i = v.toString().toLongLong(&okay);
    return okay ? i : fallback;
}

}  // namespace devutil
