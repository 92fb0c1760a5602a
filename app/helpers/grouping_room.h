#pragma once

#include <QList>

#include "models/room.h"

// The seats of a lobby as grouping members: seats with a profile id of 1 or more, one seat per
// player, every member with a distinct slot of 1 or more, sorted by slot. A player's first seat
// wins; members without a usable slot, or whose slot is taken, get the lowest free slots in
// profile-id order.
QList<RoomPlayer> normalizeGroupingMembers(const QList<RoomPlayer>& members);
