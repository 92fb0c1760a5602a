#pragma once

// Small helpers for the table-driven model tests: JSON from text and every field value rendered
// as one text, so a table row can name a field and the text it must read.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

inline QJsonObject obj(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

inline const QString kAbsent = QStringLiteral("<absent>");

inline QString show(const QString& v) {
    return v;
}
inline QString show(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
inline QString show(qint64 v) {
    return QString::number(v);
}
inline QString show(double v) {
    return QString::number(v);
}
inline QString show(const QStringList& v) {
    return v.join(u',');
}
template <typename T>
QString show(const std::optional<T>& v) {
    return v ? show(*v) : kAbsent;
}
