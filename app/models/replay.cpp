/*
 * Builds the replay records from parsed JSON: a history item reads its players through parseList
 * with the player's own reader. Where a plain text yields nothing it becomes empty, while optional
 * fields stay absent.
 */
#include "models/replay.h"

#include "models/model_readers.h"

using model::parseList;

ReplayHistoryPlayer ReplayHistoryPlayer::fromJson(const QJsonObject& map) {
    return {J::s(map, QStringLiteral("name")).value_or(QString()), J::i(map, QStringLiteral("teamId")),
            J::b(map, QStringLiteral("won"))};
}

ReplayHistoryItem ReplayHistoryItem::fromJson(const QJsonObject& map) {
    ReplayHistoryItem r;
    r.gameId = J::s(map, QStringLiteral("gameId")).value_or(QString());
    r.durationFormatted = J::s(map, QStringLiteral("durationFormatted"));
    r.mapSize = J::s(map, QStringLiteral("mapSize"));
    r.players = parseList<ReplayHistoryPlayer>(map, QStringLiteral("players"), ReplayHistoryPlayer::fromJson);
    return r;
}

ReplayProgress ReplayProgress::fromJson(const QJsonValue& value) {
    ReplayProgress p;
    // The untouched defaults go back, so status is "not_found" and isError() holds; an object
    // without a status ends up with the same text.
    if (!value.isObject()) return p;
    const QJsonObject map = value.toObject();
    p.status = J::s(map, QStringLiteral("status")).value_or(QStringLiteral("not_found"));
    p.progress = J::i(map, QStringLiteral("progress")).value_or(0);
    p.message = J::s(map, QStringLiteral("message")).value_or(QString());
    return p;
}
