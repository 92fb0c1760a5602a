#pragma once

#include <QString>
#include <QStringList>

// One recent alert of the subscriptions: a game that started or a recruiting room.
struct AlertEvent {
    QString community;    // the community's name as the live status gives it
    QString roomName;     // the room's description, or the community name when it has none
    QStringList players;  // the seats' non-empty aliases, in seat order
    qint64 at = 0;        // epoch milliseconds
    QString label;        // empty for a game start, else the recruiting label

    friend bool operator==(const AlertEvent&, const AlertEvent&) = default;
};
