#include "models/live_status.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <array>
#include <cstring>

#include "models/model_readers.h"

using model::parseList;

CommunityLive CommunityLive::fromJson(const QJsonObject& map) {
    CommunityLive c;
    c.communityName = J::s(map, QStringLiteral("communityName")).value_or(QString());
    c.communitySlug = J::s(map, QStringLiteral("communitySlug")).value_or(QString());
    c.rooms = parseList<Room>(map, QStringLiteral("rooms"), Room::fromJson);
    c.games = parseList<ActiveGame>(map, QStringLiteral("games"), ActiveGame::fromJson);
    return c;
}

LiveStatus LiveStatus::fromJson(const QJsonObject& map) {
    LiveStatus s;
    s.communities = parseList<CommunityLive>(map, QStringLiteral("communities"), CommunityLive::fromJson);
    s.updatedAt = J::i(map, QStringLiteral("updatedAt")).value_or(0);
    s.pollError = J::s(map, QStringLiteral("pollError"));
    return s;
}

LiveDigest LiveDigest::of(QByteArrayView text) {
    // Two independent 64-bit hashes: a collision would keep a stale room on screen.
    return {qHash(text, size_t(0x9e3779b97f4a7c15ULL)), qHash(text, size_t(0xc2b2ae3d27d4eb4fULL))};
}

size_t qHash(const LiveDigest& d, size_t seed) noexcept {
    return size_t(d.a) ^ seed;
}

namespace {

struct Span {
    qsizetype from = 0;
    qsizetype to = 0;  // one past the end
};

// An array whose elements are read one by one. In the text that the structure around it is
// parsed from, it stands as "[n]", n its place in the list of such arrays.
struct Elided {
    Span whole;
    QList<Span> elements;  // every element, each an object
};

// A walk over JSON text that finds where values begin and end without building anything. It
// knows strings, brackets and separators; literals and numbers are checked by the parse of the
// pieces that are read. Any surprise makes the caller read the whole text the usual way.
//
// The text is passed over once, at the start, to pair every bracket outside a string with the one
// that closes it (brackets are only counted; that they pair by kind is left to the parse of the
// pieces): the walk then finds the end of a community, a room or a player without reading it again,
// where counting from each value's start read the lobby once per level of nesting.
class Walk {
public:
    explicit Walk(QByteArrayView t) : t_(t) { pairBrackets(); }

    qsizetype space(qsizetype i) const {
        while (i < t_.size() && (t_[i] == ' ' || t_[i] == '\n' || t_[i] == '\r' || t_[i] == '\t')) ++i;
        return i;
    }

    // One past the closing quote of the string that opens at i; -1 when it never closes.
    // `escaped`: set when the string holds an escape.
    qsizetype stringEnd(qsizetype i, bool* escaped = nullptr) const {
        const char* const data = t_.data();
        const qsizetype size = t_.size();
        const qsizetype from = i + 1;
        for (++i; i < size;) {
            const void* quote = std::memchr(data + i, '"', size_t(size - i));
            if (!quote) return -1;
            const qsizetype q = static_cast<const char*>(quote) - data;
            // The quote closes the string unless an odd run of backslashes stands before it.
            qsizetype slashes = 0;
            while (q - slashes - 1 >= i && data[q - slashes - 1] == '\\') ++slashes;
            if (slashes % 2 == 0) {
                if (escaped && std::memchr(data + from, '\\', size_t(q - from))) *escaped = true;
                return q + 1;
            }
            i = q + 1;
        }
        return -1;
    }

    // One past the value that starts at i; -1 when the text ends first or a bracket does not match.
    qsizetype valueEnd(qsizetype i) const {
        if (i >= t_.size()) return -1;
        const char first = t_[i];
        if (first == '"') return stringEnd(i);
        if (first != '{' && first != '[') {
            while (i < t_.size() && t_[i] != ',' && t_[i] != '}' && t_[i] != ']' && t_[i] != ' ' && t_[i] != '\n' &&
                   t_[i] != '\r' && t_[i] != '\t')
                ++i;
            return i;
        }
        // The walk goes forward nearly always: the search starts from the bracket found last.
        const qsizetype n = opens_.size();
        qsizetype k = hint_;
        if (k >= n || opens_[k] != i) {
            const auto begin = opens_.cbegin();
            if (k < n && opens_[k] < i) {
                qsizetype from = k + 1;
                qsizetype step = 1;
                while (from + step - 1 < n && opens_[from + step - 1] < i) {
                    from += step;
                    step *= 2;
                }
                k = std::lower_bound(begin + from, begin + std::min(n, from + step), i) - begin;
            } else {
                k = std::lower_bound(begin, begin + std::min(k, n), i) - begin;
            }
            if (k == n || opens_[k] != i) return -1;  // inside a string: no value starts there
        }
        hint_ = k + 1;
        return closes_[k];
    }

    // Calls member(key, value span) for each member of the object at i; false on a surprise
    // (a key spelt with escapes among them: the key it means is not read here).
    template <typename Member>
    bool members(qsizetype i, Member member) const {
        if (i >= t_.size() || t_[i] != '{') return false;
        i = space(i + 1);
        if (i < t_.size() && t_[i] == '}') return true;
        while (i < t_.size()) {
            if (t_[i] != '"') return false;
            bool escaped = false;
            const qsizetype keyEnd = stringEnd(i, &escaped);
            if (keyEnd < 0 || escaped) return false;
            const QByteArrayView key = t_.sliced(i + 1, keyEnd - i - 2);
            i = space(keyEnd);
            if (i >= t_.size() || t_[i] != ':') return false;
            const qsizetype v = space(i + 1);
            const qsizetype ve = valueEnd(v);
            if (ve < 0 || ve == v) return false;
            if (!member(key, Span{v, ve})) return false;
            i = space(ve);
            if (i < t_.size() && t_[i] == '}') return true;
            if (i >= t_.size() || t_[i] != ',') return false;
            i = space(i + 1);
        }
        return false;
    }

    // The array at `whole.from` with its elements; false on a surprise. An element that is no
    // object is one: the walk does not check literals or numbers ("tru", an empty place between
    // two commas), and the readers would skip it unread where the whole parse refuses the text.
    bool elements(Elided& out) const {
        qsizetype i = space(out.whole.from + 1);
        if (i < out.whole.to && t_[i] == ']') return true;
        while (i < out.whole.to) {
            const qsizetype e = valueEnd(i);
            if (e < 0 || t_[i] != '{') return false;
            out.elements.append(Span{i, e});
            i = space(e);
            if (i < t_.size() && t_[i] == ']') return i + 1 == out.whole.to;
            if (i >= t_.size() || t_[i] != ',') return false;
            i = space(i + 1);
        }
        return false;
    }

    QByteArrayView slice(Span s) const { return t_.sliced(s.from, s.to - s.from); }
    QByteArrayView text() const { return t_; }
    // How deeply the text's brackets nest at most.
    qsizetype depth() const { return depth_; }

private:
    void pairBrackets() {
        QList<qsizetype> open;  // the places in opens_ of the brackets not closed yet
        const char* const data = t_.data();
        const qsizetype size = t_.size();
        for (qsizetype i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '"') {
                i = stringEnd(i);
                if (i < 0) return;  // what is still open never closes
                --i;
            } else if (c == '{' || c == '[') {
                depth_ = std::max(depth_, open.size() + 1);
                open.append(opens_.size());
                opens_.append(i);
                closes_.append(-1);
            } else if ((c == '}' || c == ']') && !open.isEmpty()) {
                closes_[open.takeLast()] = i + 1;
            }
        }
    }

    QByteArrayView t_;
    QList<qsizetype> opens_;      // every bracket that opens a value, in the order of the text
    QList<qsizetype> closes_;     // one past the bracket that closes it; -1: none does
    mutable qsizetype hint_ = 0;  // where valueEnd looks first
    qsizetype depth_ = 0;
};

// Nesting this deep is near the parser's own limit, which the pieces parsed apart would not
// reach: such a text is read whole, and the parser decides.
constexpr qsizetype kDeepText = 256;

// A piece of text with some arrays replaced by their place ("[n]"): what the structure around
// them is parsed from.
struct Reduced {
    QByteArray parsed;
    QList<Elided> arrays;
};

// `span` of `walk` reduced: `elide(key)` says which arrays, of members of the object at `span` and
// (up to `maxDepth`) of the objects it holds, are replaced. False on a surprise.
template <typename Elide>
bool reduce(const Walk& walk, Span span, int maxDepth, Elide elide, Reduced& out) {
    QList<Span> cuts;  // in the order of the text, as out.arrays
    std::function<bool(qsizetype, int)> visit = [&](qsizetype at, int depth) -> bool {
        return walk.members(at, [&](QByteArrayView key, Span value) {
            const char first = walk.text()[value.from];
            if (first == '[' && elide(key)) {
                Elided e;
                e.whole = value;
                if (!walk.elements(e)) return false;
                cuts.append(value);
                out.arrays.append(std::move(e));
                return true;
            }
            if (first == '{' && depth < maxDepth) return visit(value.from, depth + 1);
            return true;
        });
    };
    if (!visit(span.from, 1)) return false;
    qsizetype at = span.from;
    qsizetype size = span.to - span.from;
    for (const Span& cut : cuts) size -= cut.to - cut.from - 8;
    out.parsed.reserve(size);
    for (qsizetype i = 0; i < cuts.size(); ++i) {
        out.parsed += walk.text().sliced(at, cuts[i].from - at);
        out.parsed += '[';
        out.parsed += QByteArray::number(i);
        out.parsed += ']';
        at = cuts[i].to;
    }
    out.parsed += walk.text().sliced(at, span.to - at);
    return true;
}

std::optional<QJsonObject> parseObject(QByteArrayView text) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// The place n of a member that stands as "[n]"; absent when the member is not such an array, -1
// when it is absent or no array (a list the readers read as empty), -2 when it is an array that
// was not elided (the text is then read the usual way).
int placeOf(const QJsonObject& o, const QString& key, qsizetype places) {
    const QJsonValue v = o.value(key);
    if (!v.isArray()) return -1;
    const QJsonArray a = v.toArray();
    if (a.size() != 1 || !a.first().isDouble()) return -2;
    const qint64 n = a.first().toInteger(-1);
    return n >= 0 && n < places ? int(n) : -2;
}

struct Surprise {};

// A held room or game, with the digests of its players' texts (as many as it has players).
template <typename R>
struct HeldItem {
    const R* item = nullptr;
    const LiveDigest* players = nullptr;
};

// What the held snapshot offers for reuse, found by the digests of its texts.
class HeldIndex {
public:
    QHash<LiveDigest, qsizetype> communities;
    QHash<LiveDigest, HeldItem<Room>> rooms;
    QHash<LiveDigest, HeldItem<ActiveGame>> games;
    // By their ids: where the players of a room whose text changed are looked for.
    QHash<qint64, HeldItem<Room>> roomsById;
    QHash<qint64, HeldItem<ActiveGame>> gamesById;

    explicit HeldIndex(const LiveSnapshot* held) {
        if (!held || held->digests.communities.size() != held->status.communities.size()) return;
        const LiveStatus& s = held->status;
        const QList<LiveDigests::Community>& d = held->digests.communities;
        communities.reserve(s.communities.size());
        for (qsizetype c = 0; c < s.communities.size(); ++c) {
            communities.insert(d[c].text, c);
            index(s.communities[c].rooms, d[c].rooms, d[c].roomPlayers, rooms, roomsById);
            index(s.communities[c].games, d[c].games, d[c].gamePlayers, games, gamesById);
        }
    }

private:
    template <typename R>
    static void index(const QList<R>& items, const QList<LiveDigest>& digests, const QList<LiveDigest>& players,
                      QHash<LiveDigest, HeldItem<R>>& out, QHash<qint64, HeldItem<R>>& byId) {
        if (digests.size() != items.size()) return;
        qsizetype seats = 0;
        for (const R& r : items) seats += r.players.size();
        if (seats != players.size()) return;
        const LiveDigest* p = players.constData();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const HeldItem<R> held{&items[i], p};
            out.insert(digests[i], held);
            byId.insert(items[i].id, held);
            p += items[i].players.size();
        }
    }
};

// The objects whose texts `pieces` holds (each an object's text as the walk found it), parsed as
// one array: a lobby's rooms read one after the other keep the parser's and the readers' code at
// hand, where a parse of each room on its own went through all of it for every room. A piece that
// is no object makes the whole text be read the usual way.
QList<QJsonObject> parseObjects(const QByteArray& pieces, qsizetype count) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(pieces, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray()) throw Surprise{};
    const QJsonArray array = doc.array();
    if (array.size() != count) throw Surprise{};
    QList<QJsonObject> out;
    out.reserve(count);
    for (const QJsonValue& v : array) {
        if (!v.isObject()) throw Surprise{};
        out.append(v.toObject());
    }
    return out;
}

// Whether `s` (a string's text between its quotes) reads as itself: no escape, no control
// character, and well-formed UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF).
bool plainText(QByteArrayView s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 || c == '\\') return false;
            ++p;
            continue;
        }
        int more = 0;
        unsigned char low = 0x80, high = 0xbf;  // the bounds of the byte after the first
        if (c >= 0xc2 && c <= 0xdf) {
            more = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            if (c == 0xe0) low = 0xa0;
            if (c == 0xed) high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;
        } else {
            return false;
        }
        if (end - p <= more || p[1] < low || p[1] > high) return false;
        for (int k = 2; k <= more; ++k)
            if ((p[k] & 0xc0) != 0x80) return false;
        p += more + 1;
    }
    return true;
}

// A seat read straight from its text, without the parser: what a crowded lobby is made of, and
// what a parse spent most of a new seat's time on (building an object, then searching it). Only
// plain members are read here: keys without escapes; values that are strings reading as
// themselves, whole numbers of up to 15 digits (exact in any representation), true, false or
// null. Anything else, or a key the seat is read from given twice (which one counts is the
// parser's rule), leaves the seat to the parser.
std::optional<RoomPlayer> plainSeat(const Walk& walk, Span seat) {
    std::array<QJsonValue, RoomPlayer::memberKeys.size()> values;
    values.fill(QJsonValue(QJsonValue::Undefined));
    unsigned found = 0;
    const QByteArrayView text = walk.text();
    const bool plain = walk.members(seat.from, [&](QByteArrayView key, Span value) {
        const QByteArrayView v = text.sliced(value.from, value.to - value.from);
        std::size_t k = 0;
        while (k < values.size() &&
               key != QByteArrayView(RoomPlayer::memberKeys[k].data(), RoomPlayer::memberKeys[k].size()))
            ++k;
        const bool wanted = k < values.size();
        if (wanted && (found & (1u << k))) return false;
        const char first = v.front();
        if (first == '"') {
            const QByteArrayView inner = v.sliced(1, v.size() - 2);
            if (!plainText(inner)) return false;
            if (wanted) values[k] = QJsonValue(QString::fromUtf8(inner));
        } else if (first == '-' || (first >= '0' && first <= '9')) {
            const QByteArrayView digits = first == '-' ? v.sliced(1) : v;
            if (digits.isEmpty() || digits.size() > 15 || (digits.front() == '0' && v.size() > 1)) return false;
            qint64 n = 0;
            for (const char d : digits) {
                if (d < '0' || d > '9') return false;
                n = n * 10 + (d - '0');
            }
            if (wanted) values[k] = QJsonValue(first == '-' ? -n : n);
        } else if (v == "true" || v == "false") {
            if (wanted) values[k] = QJsonValue(first == 't');
        } else if (v == "null") {
            if (wanted) values[k] = QJsonValue(QJsonValue::Null);
        } else {
            return false;
        }
        if (wanted) found |= 1u << k;
        return true;
    });
    if (!plain) return std::nullopt;
    return RoomPlayer::fromValues([&values](std::size_t k) -> const QJsonValue& { return values[k]; });
}

// The rooms (or games) of an elided array: those whose text the held ones had are the held ones.
// Of the others, the players whose text a player of the held room of the same id had are that
// one: in a crowded lobby a room changes by a seat, and most of its text is its players. A player
// who moved from another room is read anew.
template <typename R, typename Read>
QList<R> readItems(const Walk& walk, const Elided& items, const QHash<LiveDigest, HeldItem<R>>& held,
                   const QHash<qint64, HeldItem<R>>& heldById, QList<LiveDigest>& digests, QList<LiveDigest>& players,
                   Read read) {
    const qsizetype n = items.elements.size();
    digests.reserve(digests.size() + n);
    // The items whose text is new, their players' lists elided, and their own members parsed at once.
    struct Changed {
        qsizetype at = 0;
        Reduced text;
        R item;
        qsizetype seats = 0;  // where its players' digests begin in `seatDigests`
    };
    QList<Changed> changed;
    changed.reserve(n);
    QList<const HeldItem<R>*> same(n, nullptr);
    // Both lists of pieces are at most the array's text: grown piece by piece, a lobby that
    // turned over was copied again at every doubling.
    const qsizetype most = items.whole.to - items.whole.from + 2;
    QByteArray pieces;
    pieces.reserve(most);
    pieces += '[';
    const auto seats = [](QByteArrayView key) { return key == "players"; };
    for (qsizetype k = 0; k < n; ++k) {
        const LiveDigest d = LiveDigest::of(walk.slice(items.elements[k]));
        digests.append(d);
        if (const auto it = held.constFind(d); it != held.constEnd()) {
            same[k] = &*it;
            continue;
        }
        Changed c;
        c.at = k;
        if (!reduce(walk, items.elements[k], 1, seats, c.text)) throw Surprise{};
        if (!changed.isEmpty()) pieces += ',';
        pieces += c.text.parsed;
        changed.append(std::move(c));
    }
    pieces += ']';

    // Their members but the players; then the players: those not held read from their text, or
    // where that does not serve, parsed at once.
    QList<LiveDigest> seatDigests;
    struct NewSeat {
        Changed* item;
        qsizetype index;
    };
    QList<NewSeat> newSeats;
    QByteArray seatPieces;
    seatPieces.reserve(most);
    seatPieces += '[';
    if (!changed.isEmpty()) {
        QList<QJsonObject> objects = parseObjects(pieces, changed.size());
        for (qsizetype i = 0; i < changed.size(); ++i) {
            Changed& c = changed[i];
            QJsonObject& o = objects[i];
            const int place = placeOf(o, QStringLiteral("players"), c.text.arrays.size());
            if (place == -2) throw Surprise{};
            // Left in: "[n]" reads as no players, and removing it copied every room's object.
            c.item = read(o);
            c.seats = seatDigests.size();
            if (place < 0) continue;
            const QList<Span>& list = c.text.arrays[place].elements;
            const auto before = heldById.constFind(c.item.id);
            const HeldItem<R>* b = before == heldById.constEnd() ? nullptr : &*before;
            const LiveDigest* const first = b ? b->players : nullptr;
            const qsizetype heldSeats = b ? b->item->players.size() : 0;
            // A room of a few seats is searched; a crowded one (outside text may seat thousands)
            // is looked up, so the reading stays linear in the text.
            QHash<LiveDigest, qsizetype> heldSeat;
            if (heldSeats > 16) {
                heldSeat.reserve(heldSeats);
                for (qsizetype p = 0; p < heldSeats; ++p) heldSeat.insert(first[p], p);
            }
            const auto keptSeat = [&](const LiveDigest& d) -> qsizetype {
                if (heldSeats > 16) return heldSeat.value(d, -1);
                const LiveDigest* kept = std::find(first, first + heldSeats, d);
                return kept == first + heldSeats ? -1 : kept - first;
            };
            c.item.players.reserve(list.size());
            for (const Span& seat : list) {
                const QByteArrayView text = walk.slice(seat);
                const LiveDigest d = LiveDigest::of(text);
                seatDigests.append(d);
                if (const qsizetype kept = keptSeat(d); kept >= 0) {
                    c.item.players.append(b->item->players[kept]);
                    continue;
                }
                if (std::optional<RoomPlayer> p = plainSeat(walk, seat)) {
                    c.item.players.append(std::move(*p));
                    continue;
                }
                newSeats.append(NewSeat{&c, c.item.players.size()});
                c.item.players.append(RoomPlayer{});
                if (newSeats.size() > 1) seatPieces += ',';
                seatPieces += text;
            }
        }
    }
    seatPieces += ']';
    if (!newSeats.isEmpty()) {
        const QList<QJsonObject> objects = parseObjects(seatPieces, newSeats.size());
        for (qsizetype i = 0; i < newSeats.size(); ++i)
            newSeats[i].item->item.players[newSeats[i].index] = RoomPlayer::fromJson(objects[i]);
    }

    QList<R> out;
    out.reserve(n);
    qsizetype next = 0;  // in `changed`
    for (qsizetype k = 0; k < n; ++k) {
        if (const HeldItem<R>* kept = same[k]) {
            out.append(*kept->item);
            for (qsizetype p = 0; p < kept->item->players.size(); ++p) players.append(kept->players[p]);
            continue;
        }
        Changed& c = changed[next++];
        for (qsizetype p = 0; p < c.item.players.size(); ++p) players.append(seatDigests[c.seats + p]);
        out.append(std::move(c.item));
    }
    return out;
}

// One community's text whose digest the held snapshot does not know.
CommunityLive readCommunity(const Walk& walk, Span span, const HeldIndex& held, LiveDigests::Community& digests) {
    const auto lists = [](QByteArrayView key) { return key == "rooms" || key == "games"; };
    Reduced r;
    if (!reduce(walk, span, 1, lists, r)) throw Surprise{};
    std::optional<QJsonObject> o = parseObject(r.parsed);
    if (!o) throw Surprise{};
    const int rooms = placeOf(*o, QStringLiteral("rooms"), r.arrays.size());
    const int games = placeOf(*o, QStringLiteral("games"), r.arrays.size());
    if (rooms == -2 || games == -2) throw Surprise{};
    o->remove(QStringLiteral("rooms"));
    o->remove(QStringLiteral("games"));
    CommunityLive c = CommunityLive::fromJson(*o);
    if (rooms >= 0)
        c.rooms = readItems<Room>(walk, r.arrays[rooms], held.rooms, held.roomsById, digests.rooms, digests.roomPlayers,
                                  Room::fromJson);
    if (games >= 0)
        c.games = readItems<ActiveGame>(walk, r.arrays[games], held.games, held.gamesById, digests.games,
                                        digests.gamePlayers, ActiveGame::fromJson);
    return c;
}

// The usual reading of the whole text, for what the walk does not take.
std::optional<LiveRead> readWhole(const QByteArray& text, const LiveStatusRules& rules) {
    const std::optional<QJsonValue> top = rules.parse(text);
    if (!top) return std::nullopt;
    const std::optional<QJsonObject> status = rules.pick(*top);
    if (!status) return std::nullopt;
    LiveRead read;
    read.snapshot.status = LiveStatus::fromJson(*status);
    return read;
}

}  // namespace

std::optional<LiveRead> readLiveSnapshot(const QByteArray& text, const LiveStatusRules& rules,
                                         const LiveSnapshot* held) {
    const Walk walk(text);
    const qsizetype start = walk.space(0);
    qsizetype end = text.size();
    while (end > start && QByteArrayView(" \n\r\t").contains(text[end - 1])) --end;
    if (start >= end || text[start] != '{' || walk.valueEnd(start) != end || walk.depth() > kDeepText)
        return readWhole(text, rules);

    // The status lies in the top object or in one of its members (a push's or an envelope's
    // "data"): its communities are elided wherever it lies.
    Reduced top;
    const auto communities = [](QByteArrayView key) { return key == "communities"; };
    if (!reduce(walk, Span{start, end}, 2, communities, top)) return readWhole(text, rules);
    const std::optional<QJsonObject> topObject = parseObject(top.parsed);
    if (!topObject) return readWhole(text, rules);
    std::optional<QJsonObject> status = rules.pick(QJsonValue(*topObject));
    if (!status) return std::nullopt;
    const int place = placeOf(*status, QStringLiteral("communities"), top.arrays.size());
    if (place == -2) return readWhole(text, rules);
    // A list elided anywhere but as the status's communities stands as its place marker where
    // the status is read (a "pollError" object holding a "communities" list read as "[1]").
    if (top.arrays.size() > (place >= 0 ? 1 : 0)) return readWhole(text, rules);
    status->remove(QStringLiteral("communities"));

    LiveRead read;
    LiveSnapshot& out = read.snapshot;
    out.status = LiveStatus::fromJson(*status);
    const qint64 updatedAt = out.status.updatedAt;

    // The shape: the status's own members but its time, and each community's text; whatever
    // carried the status (a push, an envelope) is not part of it.
    QList<LiveDigest> communityDigests;
    status->remove(QStringLiteral("updatedAt"));
    QByteArray shape = QJsonDocument(*status).toJson(QJsonDocument::Compact);
    if (place >= 0) {
        for (const Span& s : top.arrays[place].elements) {
            const LiveDigest d = LiveDigest::of(walk.slice(s));
            communityDigests.append(d);
            shape += QByteArrayView(reinterpret_cast<const char*>(&d), sizeof d);
        }
    }
    out.digests.shape = LiveDigest::of(shape);
    if (held && held->digests.shape == out.digests.shape) {
        read.snapshot = *held;
        read.snapshot.status.updatedAt = updatedAt;
        read.unchanged = true;
        return read;
    }

    if (place < 0) return read;
    try {
        const HeldIndex index(held);
        const QList<Span>& spans = top.arrays[place].elements;
        out.status.communities.reserve(spans.size());
        out.digests.communities.reserve(spans.size());
        for (qsizetype i = 0; i < spans.size(); ++i) {
            const LiveDigest d = communityDigests[i];
            if (const auto it = index.communities.constFind(d); it != index.communities.constEnd()) {
                out.status.communities.append(held->status.communities[*it]);
                out.digests.communities.append(held->digests.communities[*it]);
                continue;
            }
            LiveDigests::Community digests;
            digests.text = d;
            out.status.communities.append(readCommunity(walk, spans[i], index, digests));
            out.digests.communities.append(std::move(digests));
        }
    } catch (const Surprise&) {
        return readWhole(text, rules);
    }
    return read;
}
