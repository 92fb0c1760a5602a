/*
 * Turns raw lobby seats into members with unique players and unique slots. After sorting, one pass
 * lets seats keep a free slot and sets the others aside. A second pass fills the gaps, which must
 * wait until every claimed slot is known.
 */
#include "helpers/grouping_room.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace {

// A slot below 1 sorts last, so a player listed in slot 0 and in slot 3 keeps the seat in slot 3.
qint64 slotKey(const RoomPlayer& p) { return p.slot < 1 ? std::numeric_limits<qint32>::max() : p.slot; }

bool bySlot(const RoomPlayer& a, const RoomPlayer& b) { return a.slot < b.slot; }

}  // namespace

QList<RoomPlayer> normalizeGroupingMembers(const QList<RoomPlayer>& members) {
    QList<RoomPlayer> seats;
    for (const RoomPlayer& p : members) {
        if (p.profileId && *p.profileId >= 1) seats.append(p);
    }
    std::stable_sort(seats.begin(), seats.end(), [](const RoomPlayer& a, const RoomPlayer& b) {
        const qint64 ka = slotKey(a), kb = slotKey(b);
        if (ka != kb) return ka < kb;
        return *a.profileId < *b.profileId;
    });

    QSet<qint64> seen;
    QSet<qint64> taken;
    QList<RoomPlayer> result;
    QList<RoomPlayer> aside;
    for (const RoomPlayer& p : seats) {
        if (seen.contains(*p.profileId)) continue;
        seen.insert(*p.profileId);
        if (p.slot >= 1 && !taken.contains(p.slot)) {
            taken.insert(p.slot);
            result.append(p);
        } else {
            aside.append(p);
        }
    }

    std::stable_sort(aside.begin(), aside.end(),
                     [](const RoomPlayer& a, const RoomPlayer& b) { return *a.profileId < *b.profileId; });
    // The counter never steps back, as everything below it is taken: with 1 and 3 in use, two
    // leftovers get 2 and 4.
    qint64 next = 1;
    for (RoomPlayer p : aside) {
        while (taken.contains(next)) ++next;
        p.slot = next;
        taken.insert(next);
        result.append(p);
    }
    std::stable_sort(result.begin(), result.end(), bySlot);
    return result;
}
