#include "services/seen_state_codec.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThreadPool>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <iterator>

#include "base/safe_number.h"
#include "json/json_readers.h"
#include "platform/preferences_store.h"

namespace seenstate {

qint64 wholeFromJson(const QJsonValue& value) {
    if (value.isDouble()) {
        // A whole number of the text is read as written: through a double, one beyond 2^53 (a
        // journal's generation) would no longer equal what was written, and the journal would
        // never count again.
        if (J::isWholeNumber(value)) return value.toInteger();
        // A time beyond any clock's is as unreadable as one that is not a number.
        return safe::toInt64(value.toDouble()).value_or(0);
    }
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isBool())
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

std::optional<QHash<QString, qint64>> parseTimes(const QString& text) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    QHash<QString, qint64> map;
    map.reserve(o.size());
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) map.insert(it.key(), wholeFromJson(it.value()));
    return map;
}

std::optional<QHash<QString, qint64>> readTimes(const PreferencesStore& store, const QString& key) {
    if (!store.contains(key)) return std::nullopt;
    return parseTimes(store.value(key).toString());
}

QString timesText(const QHash<QString, qint64>& map) {
    QJsonObject o;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) o.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<QStringList> readList(const PreferencesStore& store, const QString& key) {
    if (!store.contains(key)) return std::nullopt;
    const QVariant v = store.value(key);
    if (!v.canConvert<QStringList>()) return std::nullopt;
    return v.toStringList();
}

void writeTimes(PreferencesStore& store, const QString& key, const QHash<QString, qint64>& map) {
    store.setValue(key, timesText(map));
}

void writeList(PreferencesStore& store, const QString& key, const QSet<QString>& set) {
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    store.setValue(key, list);
}

namespace {

const QString kKeyPlayers = QStringLiteral("recruitingRoomPlayers");
const QString kKeySeen = QStringLiteral("recruitingRoomFirstSeen");
const QString kKeyWatch = QStringLiteral("recruitingWatchMatches");
const QString kKeyGeneration = QStringLiteral("recruitingGeneration");

qint64 generationOf(const PreferencesStore& store) {
    return store.value(kKeyGeneration, 0).toLongLong();
}

// The generation after `current`, which was read from the file. It only has to differ from the
// one before, so that a journal left from before stops counting: held at the top it would stay
// the same, so it starts again from 1 there.
qint64 nextGeneration(qint64 current) {
    const qint64 next = safe::add(current, 1);
    return next != current ? next : 1;
}

QByteArray journalLine(const QJsonArray& entry) {
    return QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
}

// `text` as a JSON string the way the toolkit's writer spells it: quote and backslash escaped, the
// rest in UTF-8. False, with nothing written, for a text the writer would escape otherwise (a
// control character, a lone surrogate).
bool appendPlainString(QByteArray& out, QStringView text) {
    const qsizetype start = out.size();
    out.resize(start + 2 + 3 * text.size());  // the quotes; at most three bytes a unit, or two escaped
    char* o = out.data() + start;
    *o++ = '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = text[i].unicode();
        if (c < 0x80) {
            if (c < 0x20) {
                out.truncate(start);
                return false;
            }
            if (c == u'"' || c == u'\\') *o++ = '\\';
            *o++ = char(c);
        } else if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || i + 1 == text.size() || !text[i + 1].isLowSurrogate()) {
                out.truncate(start);
                return false;
            }
            const char32_t u = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
            *o++ = char(0xF0 | (u >> 18));
            *o++ = char(0x80 | ((u >> 12) & 0x3F));
            *o++ = char(0x80 | ((u >> 6) & 0x3F));
            *o++ = char(0x80 | (u & 0x3F));
        } else {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        }
    }
    *o++ = '"';
    out.truncate(o - out.constData());
    return true;
}

// journalEntry's line, appended to `out`.
void appendEntry(QByteArray& out, char tag, const QString& key, std::optional<qint64> value) {
    // A poll of a big lobby writes a line for nearly every room; the toolkit's writer builds a
    // document for each.
    const qsizetype start = out.size();
    out += "[\"";
    out += tag;
    out += "\",";
    if (!appendPlainString(out, key)) {
        out.truncate(start);
        QJsonArray entry{QString(QLatin1Char(tag)), key};
        if (value) entry.append(*value);
        out += journalLine(entry);
        return;
    }
    if (value) {
        char digits[24];
        digits[0] = ',';
        out.append(digits, std::to_chars(digits + 1, std::end(digits), *value).ptr - digits);
    }
    out += "]\n";
}

}  // namespace

QByteArray journalEntry(char tag, const QString& key, std::optional<qint64> value) {
    QByteArray line;
    appendEntry(line, tag, key, value);
    return line;
}

namespace {

QStringList sortedList(const QSet<QString>& set) {
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

bool appendJournal(const PreferencesStore& store, const QByteArray& lines) {
    QFile file(journalPath(store));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    return file.write(lines) == lines.size() && file.flush();
}

}  // namespace

QString journalPath(const PreferencesStore& store) {
    return store.fileName() + QStringLiteral(".journal");
}

Recruiting readRecruiting(const PreferencesStore& store) {
    Recruiting r;
    if (auto map = readTimes(store, kKeyPlayers)) r.roomPlayers = std::move(*map);
    if (auto map = readTimes(store, kKeySeen)) r.roomSeen = std::move(*map);
    if (const auto list = readList(store, kKeyWatch)) r.watchMatches = QSet<QString>(list->cbegin(), list->cend());
    QFile file(journalPath(store));
    if (!file.open(QIODevice::ReadOnly)) return r;
    const qint64 generation = generationOf(store);
    bool first = true;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (!line.endsWith('\n')) break;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isArray()) break;
        const QJsonArray a = doc.array();
        const QString tag = a.at(0).toString();
        const QString key = a.at(1).toString();
        if (first) {
            if (tag != QLatin1String("G") || wholeFromJson(a.at(1)) != generation) break;
            first = false;
        } else if (tag == QLatin1String("P") && a.size() == 3) {
            r.roomPlayers.insert(key, wholeFromJson(a.at(2)));
        } else if (tag == QLatin1String("S") && a.size() == 3) {
            r.roomSeen.insert(key, wholeFromJson(a.at(2)));
        } else if (tag == QLatin1String("D") && a.size() == 2) {
            r.roomPlayers.remove(key);
            r.roomSeen.remove(key);
        } else if (tag == QLatin1String("Q") && a.size() == 2) {
            r.roomPlayers.remove(key);
        } else if (tag == QLatin1String("W") && a.size() == 2 && a.at(1).isArray()) {
            r.watchMatches.clear();
            for (const QJsonValue& v : a.at(1).toArray()) r.watchMatches.insert(v.toString());
        } else {
            break;
        }
    }
    return r;
}

void writeRecruiting(PreferencesStore& store, const Recruiting& state) {
    const qint64 generation = nextGeneration(generationOf(store));
    // One write of the file for all of them: the store rewrites all of it at every write.
    store.setValues({{kKeyPlayers, timesText(state.roomPlayers)},
                     {kKeySeen, timesText(state.roomSeen)},
                     {kKeyWatch, sortedList(state.watchMatches)},
                     {kKeyGeneration, generation}});
    // The old journal stops counting with the snapshot's new generation, whether or not this
    // reset reaches the disk.
    QSaveFile journal(journalPath(store));
    if (journal.open(QIODevice::WriteOnly)) {
        journal.write(journalLine(QJsonArray{QStringLiteral("G"), generation}));
        journal.commit();
    }
}

namespace {
bool sameRecruiting(const Recruiting& a, const Recruiting& b) {
    return a.roomPlayers == b.roomPlayers && a.roomSeen == b.roomSeen && a.watchMatches == b.watchMatches;
}
}  // namespace

RecruitingWriter::RecruitingWriter() = default;

RecruitingWriter::RecruitingWriter(bool background) {
    if (!background) return;
    queue_ = std::make_unique<QThreadPool>();
    queue_->setMaxThreadCount(1);
}

RecruitingWriter::~RecruitingWriter() {
    wait();
}

void RecruitingWriter::wait() {
    if (queue_) queue_->waitForDone();
}

void RecruitingWriter::writeInOrder(PreferencesStore& store, std::function<void(PreferencesStore&)> task) {
    if (!queue_) return task(store);
    // A store of its own: the toolkit's settings objects of one file share what they hold under
    // a lock of the file's, so the window's store reads safely while this one writes.
    queue_->start([path = store.fileName(), task = std::move(task)] {
        PreferencesStore own(path);
        task(own);
    });
}

bool RecruitingWriter::write(PreferencesStore& store, const QHash<QString, qint64>& roomPlayers,
                             const QHash<QString, qint64>& roomSeen, const QSet<QString>& watchMatches, qint64 now) {
    last_ = Recruiting{roomPlayers, roomSeen, watchMatches};
    // A clock set back counts as a minute gone by.
    const bool fresh = written_ && now >= writtenAt_ && safe::sub(now, writtenAt_) < kRefreshMs;
    if (!fresh || journalLines_ >= kMaxJournalLines) {
        // A lobby that stood still (the same rooms, counts and times) has its snapshot on disk.
        if (written_ && journalLines_ == 0 && sameRecruiting(last_, snapshotted_)) {
            writtenAt_ = now;
            pending_ = false;
            return false;
        }
        snapshot(store, now);
        return true;
    }
    QByteArray lines;
    int count = 0;
    const auto add = [&](char tag, const QString& key, std::optional<qint64> value) {
        appendEntry(lines, tag, key, value);
        ++count;
    };
    for (auto it = roomPlayers.cbegin(); it != roomPlayers.cend(); ++it) {
        const auto known = players_.constFind(it.key());
        if (known != players_.constEnd() && *known == it.value()) continue;
        add('P', it.key(), it.value());
        // A room that is new gets its time from the loop over the rooms below.
        if (const auto seen = roomSeen.constFind(it.key()); seen != roomSeen.constEnd() && rooms_.contains(it.key()))
            add('S', it.key(), *seen);
        players_.insert(it.key(), it.value());
    }
    if (players_.size() > roomPlayers.size()) {
        for (auto it = players_.begin(); it != players_.end();) {
            if (roomPlayers.contains(it.key())) {
                ++it;
                continue;
            }
            add('Q', it.key(), std::nullopt);
            it = players_.erase(it);
        }
    }
    for (auto it = roomSeen.cbegin(); it != roomSeen.cend(); ++it) {
        if (rooms_.contains(it.key())) continue;
        add('S', it.key(), it.value());
        rooms_.insert(it.key());
    }
    if (rooms_.size() > roomSeen.size()) {
        for (auto it = rooms_.begin(); it != rooms_.end();) {
            if (roomSeen.contains(*it)) {
                ++it;
                continue;
            }
            add('D', *it, std::nullopt);
            players_.remove(*it);
            it = rooms_.erase(it);
        }
    }
    if (watchMatches != watch_) {
        lines += journalLine({QStringLiteral("W"), QJsonArray::fromStringList(sortedList(watchMatches))});
        ++count;
        watch_ = watchMatches;
    }
    pending_ = true;  // the last-seen times
    if (count == 0) return false;
    if (queue_) {
        // The lines follow the snapshot queued before them; one that cannot be added is made
        // good by a snapshot of what they were about.
        writeInOrder(store, [lines, state = last_](PreferencesStore& own) {
            if (!appendJournal(own, lines)) writeRecruiting(own, state);
        });
        journalLines_ += count;
        return false;
    }
    if (!appendJournal(store, lines)) {
        snapshot(store, now);
        return true;
    }
    journalLines_ += count;
    return false;
}

void RecruitingWriter::snapshot(PreferencesStore& store, qint64 now) {
    writeInOrder(store, [state = last_](PreferencesStore& own) { writeRecruiting(own, state); });
    snapshotted_ = last_;
    players_ = last_.roomPlayers;
    rooms_.clear();
    rooms_.reserve(last_.roomSeen.size());
    for (auto it = last_.roomSeen.cbegin(); it != last_.roomSeen.cend(); ++it) rooms_.insert(it.key());
    watch_ = last_.watchMatches;
    writtenAt_ = now;
    written_ = true;
    pending_ = false;
    journalLines_ = 0;
}

void RecruitingWriter::flush(PreferencesStore& store) {
    if (pending_ && !sameRecruiting(last_, snapshotted_)) snapshot(store, writtenAt_);
    pending_ = false;
    wait();
}

void dropOlderThan(QHash<QString, qint64>& map, qint64 limit) {
    map.removeIf([limit](const QHash<QString, qint64>::iterator it) { return it.value() < limit; });
}

}  // namespace seenstate
