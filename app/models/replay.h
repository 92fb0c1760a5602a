#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

struct ReplayHistoryPlayer {
    QString name;
    std::optional<qint64> teamId;
    bool won = false;

    static ReplayHistoryPlayer fromJson(const QJsonObject& map);
    friend bool operator==(const ReplayHistoryPlayer&, const ReplayHistoryPlayer&) = default;
};

// An analysed replay that the server keeps.
struct ReplayHistoryItem {
    QString gameId;
    std::optional<QString> durationFormatted;  // as the server formats it
    std::optional<QString> mapSize;
    QList<ReplayHistoryPlayer> players;

    static ReplayHistoryItem fromJson(const QJsonObject& map);
    friend bool operator==(const ReplayHistoryItem&, const ReplayHistoryItem&) = default;
};

// The state of a replay-analysis job.
struct ReplayProgress {
    QString status = QStringLiteral("not_found");  // "complete", "error", "not_found" or a running state
    qint64 progress = 0;
    QString message;

    // Anything but an object is a job the server does not know.
    static ReplayProgress fromJson(const QJsonValue& value);

    bool isError() const { return status == QLatin1String("error") || status == QLatin1String("not_found"); }
    bool isDone() const { return status == QLatin1String("complete"); }
    friend bool operator==(const ReplayProgress&, const ReplayProgress&) = default;
};
