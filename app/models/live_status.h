#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "models/room.h"

// One community inside a live-status snapshot: its recruiting rooms and its running games.
struct CommunityLive {
    QString communityName;
    QString communitySlug;
    QList<Room> rooms;
    QList<ActiveGame> games;

    static CommunityLive fromJson(const QJsonObject& map);
    friend bool operator==(const CommunityLive&, const CommunityLive&) = default;
};

// One snapshot of the server's live status.
struct LiveStatus {
    QList<CommunityLive> communities;
    qint64 updatedAt = 0;  // epoch milliseconds of the server's last scan
    std::optional<QString> pollError;

    static LiveStatus fromJson(const QJsonObject& map);
    friend bool operator==(const LiveStatus&, const LiveStatus&) = default;
};

// A digest of a piece of a snapshot's text: equal texts read as equal models, so a piece whose
// digest did not change need not be read again.
struct LiveDigest {
    quint64 a = 0;
    quint64 b = 0;
    static LiveDigest of(QByteArrayView text);
    friend bool operator==(const LiveDigest&, const LiveDigest&) = default;
};
size_t qHash(const LiveDigest& d, size_t seed = 0) noexcept;

// The digests of the text a status was read from, parallel to its communities, rooms and games.
struct LiveDigests {
    struct Community {
        LiveDigest text;
        QList<LiveDigest> rooms;
        QList<LiveDigest> games;
        // The players' texts of each room (game), one room after the other.
        QList<LiveDigest> roomPlayers;
        QList<LiveDigest> gamePlayers;
    };
    // The status's text but its time, whatever carried it (a push, a reply's envelope); absent
    // when unknown.
    std::optional<LiveDigest> shape;
    QList<Community> communities;
};

// A status with the digests of its text: what the next reading compares against.
struct LiveSnapshot {
    LiveStatus status;
    LiveDigests digests;
};

struct LiveRead {
    LiveSnapshot snapshot;
    // Only the snapshot's time differs from the one held: `snapshot` is the one held with that time.
    bool unchanged = false;
};

// How a kind of message holds its status. `parse` reads a whole text (absent: not a snapshot;
// it may throw, as a reply that is not JSON does); `pick` takes the status object out of the
// parsed top value (absent: not a snapshot; it may throw, as an envelope that says failure does).
struct LiveStatusRules {
    std::function<std::optional<QJsonValue>(const QByteArray& text)> parse;
    std::function<std::optional<QJsonObject>(const QJsonValue& top)> pick;
};

// Reads the snapshot held by `text` (a pushed message or a reply) under `rules`, comparing it
// with `held`. The text is looked at before anything is built from it: a snapshot that differs
// from the one held only in its time is recognised without building any model, and otherwise only
// the communities, rooms and games whose text changed are read; the others are the held ones
// (their texts and lists shared). The result equals LiveStatus::fromJson of the picked object.
// Pure and safe on any thread; absent when the text is no snapshot.
std::optional<LiveRead> readLiveSnapshot(const QByteArray& text, const LiveStatusRules& rules,
                                         const LiveSnapshot* held = nullptr);
