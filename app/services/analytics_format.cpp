/*
 * Turns JSON replies and player lists into the sorted rows, texts, colours and totals of the
 * statistics pages, keeping no changing state between calls. openStatsObject and openStatsList
 * open a raw reply into the JSON objects that the per-page functions take. The level table is
 * built in steps: rows are made and sorted by score, the win-rate answer is indexed by player key,
 * and applyWinrates then joins the two in place. The ladder summary likewise relies on split
 * having sorted the matched players already. A reply of the wrong overall kind throws, while a
 * missing field inside a good one falls back to a neutral value such as 0, "?" or "-".
 */
#include "services/analytics_format.h"

#include <QSet>

#include <QJsonArray>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "api/api_client.h"
#include "base/safe_number.h"
#include "json/json_readers.h"
#include "models/reply_format_error.h"
#include "services/analytics_winrate.h"

namespace {

// Linear blend per channel: t = 0 gives a and t = 1 gives b. The rounding matters for odd
// distances: halfway from red 33 to red 156 is 94.5, which becomes 95.
QColor mixColors(const QColor& a, const QColor& b, double t) {
    const auto ch = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()));
}

const QColor kAmber300 = QColor::fromRgb(0xFFD54F);
const QColor kGreen300 = QColor::fromRgb(0x81C784);

// The first of the keys that reads as a whole number.
std::optional<qint64> firstWhole(const QJsonObject& o, std::initializer_list<QLatin1StringView> keys) {
    // A key that is missing or does not read as a whole number is passed over, so the order of the
    // keys is their priority.
    for (QLatin1StringView k : keys)
        if (const auto v = J::intOf(o.value(k))) return v;
    return std::nullopt;
}

// The items whose lower-cased name holds the trimmed, lower-cased search text.
template <typename T, typename Name>
QList<T> withNameHolding(const QList<T>& items, const QString& search, Name nameOf) {
    const QString q = search.trimmed().toLower();
    // Returned early so that a blank search hands back the list as it is, without lower-casing
    // each name.
    if (q.isEmpty()) return items;
    QList<T> out;
    for (const T& item : items)
        if (nameOf(item).toLower().contains(q)) out.append(item);
    return out;
}

}  // namespace

namespace playerpick {

QList<Player> matching(const QList<Player>& players, const QString& search) {
    return withNameHolding(players, search, [](const Player& p) { return p.name; });
}

std::optional<Player> onEnter(const QList<Player>& players, const QList<Player>& shown, const QString& text) {
    const QString q = text.trimmed().toLower();
    if (q.isEmpty()) return std::nullopt;
    // The exact name is looked for among all players, not just those shown, so a fully typed name
    // wins over an earlier player whose name merely contains it.
    for (const Player& p : players)
        if (p.name.toLower() == q) return p;
    if (!shown.isEmpty()) return shown.first();
    return std::nullopt;
}

}  // namespace playerpick

QJsonObject openStatsObject(const QJsonValue& body, const QString& call) {
    // The envelope has to come off before the kind is tested, because an envelope is itself an
    // object and would pass as the reply.
    const QJsonValue v = ApiClient::unwrap(body);
    if (!v.isObject()) throw ReplyFormatError(call);
    return v.toObject();
}

QList<QJsonObject> openStatsList(const QJsonValue& body, const QString& call) {
    const QJsonValue v = ApiClient::unwrap(body);
    // A bare list is taken directly; an object must carry the list under "data". There a missing
    // or null member means an empty list, while a member of another kind, such as a text, throws.
    if (v.isArray()) return J::objectsOf(v.toArray());
    if (!v.isObject()) throw ReplyFormatError(call);
    const QJsonValue data = v.toObject().value(QLatin1StringView("data"));
    if (data.isArray()) return J::objectsOf(data.toArray());
    if (data.isUndefined() || data.isNull()) return {};
    throw ReplyFormatError(call);
}

// ---------------------------------------------------------------- level table

namespace levels {

Row Row::fromJson(const QJsonObject& map) {
    Row r;
    // A row without a readable key gets 0. indexByKey leaves out keys below 1, so such a row finds
    // no record in that index and keeps its zero counts.
    r.profileId =
        firstWhole(map, {QLatin1StringView("profileId"), QLatin1StringView("profile_id"), QLatin1StringView("id")})
            .value_or(0);
    r.name = J::s(map, QStringLiteral("name")).value_or(QStringLiteral("?"));
    r.score = J::d(map, QStringLiteral("score")).value_or(0);
    const QJsonValue fx = map.value(QLatin1StringView("fx"));
    // fx stays empty unless the member is an object, so a null or a text there does not reach
    // PlayerFx::fromJson.
    if (fx.isObject()) r.fx = PlayerFx::fromJson(fx.toObject());
    return r;
}

QList<Row> rowsOf(const QList<QJsonObject>& players) {
    QList<Row> rows;
    rows.reserve(players.size());
    for (const QJsonObject& p : players) rows.append(Row::fromJson(p));
    // The sort has to be stable, since players with equal scores would otherwise change places
    // against the server's order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.score > b.score; });
    return rows;
}

QHash<qint64, QJsonObject> indexByKey(const QList<QJsonObject>& answer) {
    QHash<qint64, QJsonObject> index;
    for (const QJsonObject& row : answer) {
        const auto key =
            firstWhole(row, {QLatin1StringView("profileId"), QLatin1StringView("profile_id"), QLatin1StringView("id")});
        // The test for 1 or more keeps keyless rows, which carry 0, from all sharing one record.
        if (key && *key >= 1) index.insert(*key, row);
    }
    return index;
}

// Joins by profile id in place and leaves the order alone. A row without a record keeps the
// figures it had, which are zeros straight after rowsOf.
void applyWinrates(QList<Row>& rows, const QHash<qint64, QJsonObject>& index) {
    for (Row& r : rows) {
        const auto it = index.constFind(r.profileId);
        if (it == index.constEnd()) continue;
        r.wins = J::count(*it, QStringLiteral("wins")).value_or(0);
        r.losses = J::count(*it, QStringLiteral("losses")).value_or(0);
        // The percentage is the answer's own and is not recomputed from wins and losses, so the
        // two need not agree to the last digit.
        r.winrate = J::percentOf(it->value(QLatin1StringView("winrate"))).value_or(0);
    }
}

int levelOf(double score) {
    // Infinity and NaN are settled before the cast, because converting NaN to int is undefined.
    // NaN > 0 is false, so NaN gives level 0 like negative infinity.
    if (!std::isfinite(score)) return score > 0 ? 99 : 0;
    // Rounds down before clamping: 7.9 is level 7, 120 is held at 99 and -0.5 floors to -1 and is
    // held at 0.
    return static_cast<int>(std::clamp(std::floor(score), 0.0, 99.0));
}

std::pair<QColor, QColor> levelGradient(int level) {
    static const QColor blue = QColor::fromRgb(0x2196F3);
    static const QColor purple = QColor::fromRgb(0x9C27B0);
    static const QColor pink = QColor::fromRgb(0xE91E63);
    // The double remainder keeps t within 0..0.95 for negative levels too: -3 % 20 is -3, then 17,
    // so t is 0.85. Level 30 gives 10 and t = 0.5; level 40 starts again at plain blue and purple.
    const double t = double(((level % 20) + 20) % 20) / 20.0;
    return {mixColors(blue, purple, t), mixColors(purple, pink, t)};
}

QString rateText(const Row& row) {
    // Tests the games and not the rate, so that a player who lost every game shows "0.0%" and only
    // one without games shows the dash.
    if (row.games() == 0) return QStringLiteral("—");
    return QString::number(row.winrate, 'f', 1) + u'%';
}

std::optional<QColor> rateColor(const Row& row) {
    if (row.winrate >= 60) return kAmber300;
    // A rate of 0 is left uncoloured because it is also the default of a row that has no record.
    if (row.winrate > 0 && row.winrate <= 40) return kGreen300;
    return std::nullopt;
}

std::optional<QColor> borderColor(const Row& row) {
    // With fewer than three games a single result swings the rate too far to mark: one win alone
    // would be 100%. Past this check a rate of 0 is backed by games and counts as low.
    if (row.games() < 3) return std::nullopt;
    if (row.winrate >= 60) return kAmber300;
    if (row.winrate <= 40) return kGreen300;
    return std::nullopt;
}

QList<Row> searched(const QList<Row>& rows, const QString& search) {
    return withNameHolding(rows, search, [](const Row& r) { return r.name; });
}

QString webLevelsUrl(const QString& baseUrl, const QString& slug) {
    // Works on a copy, and the loop drops every trailing slash, so a base ending in "//" still
    // joins with a single "/".
    QString base = baseUrl;
    while (base.endsWith(u'/')) base.chop(1);
    // The slug is one path segment, whatever it holds.
    const QString segment = slug.isEmpty() ? QStringLiteral("default") : ApiClient::pathSegment(slug);
    // The segment was encoded before joining, so a "/" inside the slug cannot add a level to the
    // path.
    return base + QStringLiteral("/c/") + segment + QStringLiteral("/levels.html");
}

}  // namespace levels

// ---------------------------------------------------------------- dynamic scores

namespace dynscore {

// Players without a record are scored too, with 0 wins and 0 losses, so the result has as many
// rows as there are players.
QList<Row> rowsOf(const QList<Player>& players, const QHash<qint64, QJsonObject>& index) {
    QList<Row> rows;
    rows.reserve(players.size());
    for (const Player& p : players) {
        const auto it = index.constFind(p.profileId.value_or(p.id));
        const qint64 wins = it == index.constEnd() ? 0 : J::count(*it, QStringLiteral("wins")).value_or(0);
        const qint64 losses = it == index.constEnd() ? 0 : J::count(*it, QStringLiteral("losses")).value_or(0);
        // Wins and Losses are separate types, which keeps the two counts from being swapped
        // unnoticed in the call.
        rows.append(Row{p.name, p.fx, computeDynamicScore(p.score, Wins(wins), Losses(losses))});
    }
    // Sorting comes last because the dynamic score exists only once each row is computed; ties
    // keep the players' order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.result.dynamicScore > b.result.dynamicScore; });
    return rows;
}

QString rankText(int rank) {
    switch (rank) {
        case 1:
            return QStringLiteral("🥇");
        case 2:
            return QStringLiteral("🥈");
        case 3:
            return QStringLiteral("🥉");
        default:
            // Every rank outside 1 to 3 lands here, so 4 becomes "#4".
            return u'#' + QString::number(rank);
    }
}

QString baseText(const DynamicScoreResult& r) {
    QString text = QStringLiteral("固定 ") + QString::number(r.base, 'f', 2);
    // QString::number writes a minus but no plus, so the plus is added by hand for positive
    // corrections only.
    if (r.delta != 0)
        text += QStringLiteral("（") + (r.delta > 0 ? QStringLiteral("+") : QString()) +
                QString::number(r.delta, 'f', 2) + QStringLiteral("）");
    return text;
}

QString recordText(const DynamicScoreResult& r) {
    if (!r.winrate) return QStringLiteral("无对局");
    // The rate is stored as a fraction: 0.634 over 12 games becomes 63.4, cut to "63%·12场" by the
    // format without decimals.
    return QString::number(*r.winrate * 100, 'f', 0) + QStringLiteral("%·") + QString::number(r.games) +
           QStringLiteral("场");
}

}  // namespace dynscore

// ---------------------------------------------------------------- activity and durations

namespace activity {

QString fmtLast(const QString& text, const QDateTime& now) {
    // Position 10 is the character right after a "yyyy-MM-dd" date. The size test comes first
    // because at(10) on a shorter text is out of range.
    QString iso = text.trimmed();
    // The server's texts sometimes put a blank between date and time.
    if (iso.size() > 10 && iso.at(10) == u' ') iso[10] = u'T';
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // Gives back the untouched input, not the trimmed and altered copy.
    if (!t.isValid()) return text;
    // A time without a zone is a local time: that of `now`.
    if (t.timeSpec() == Qt::LocalTime && now.timeSpec() == Qt::TimeZone)
        t = QDateTime(t.date(), t.time(), now.timeZone());
    // Both sides are compared as milliseconds since the epoch, so the difference holds even when
    // the text and now are in different zones.
    const qint64 d = now.toMSecsSinceEpoch() - t.toMSecsSinceEpoch();
    // A time still to come was not "just played": it is shown as the time it says.
    if (d < 0) return winrate::atMillis(t.toMSecsSinceEpoch(), now).toString(QStringLiteral("MM-dd HH:mm"));
    // Whole days, cut and not rounded: 47 hours is 1 day. At 0 days the same cut gives the hours,
    // and 59 minutes is 0 hours, hence "刚打完".
    const qint64 days = d / 86'400'000;
    if (days > 0) return QString::number(days) + QStringLiteral("天前");
    const qint64 hours = d / 3'600'000;
    if (hours < 1) return QStringLiteral("刚打完");
    return QString::number(hours) + QStringLiteral("小时前");
}

QColor statusColor(const QString& status) {
    if (status == QLatin1String("active")) return QColor::fromRgb(0x4CAF50);
    if (status == QLatin1String("low")) return QColor::fromRgb(0xFFC107);
    // Any status other than the two above, an empty one included, gets red.
    return QColor::fromRgb(0xF44336);
}

}  // namespace activity

namespace durations {

// Month and day go in as plain numbers and so have no leading zero, while HH:mm pads the time to
// two digits.
QString fmtDate(qint64 epochMs, const QDateTime& zoneOf) {
    const QDateTime t = winrate::atMillis(epochMs, zoneOf);
    return QStringLiteral("%1/%2 %3")
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(t.toString(QStringLiteral("HH:mm")));
}

QList<QJsonObject> sorted(const QList<QJsonObject>& points, bool byDuration) {
    QList<std::pair<double, qsizetype>> keys;
    keys.reserve(points.size());
    // Each sort key is read once and paired with its position, which saves looking into the JSON
    // at every comparison. A missing value counts as 0 and so comes after all positive ones.
    for (qsizetype i = 0; i < points.size(); ++i)
        keys.append({byDuration ? J::d(points[i], QStringLiteral("minutes")).value_or(0)
                                : double(J::i(points[i], QStringLiteral("started")).value_or(0)),
                     i});
    // Compares only the key and not the position, leaving it to the stable sort to keep equal
    // points in input order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<QJsonObject> out;
    out.reserve(points.size());
    for (const auto& k : keys) out.append(points[k.second]);
    return out;
}

QColor rowColor(double minutes, bool isDraw, const QColor& primary) {
    // A draw is tested first, so a draw of 50 minutes is orange and not the red of long matches.
    if (isDraw) return QColor::fromRgb(0xFF9800);
    if (minutes >= 45) return QColor::fromRgb(0xF44336);
    return primary;
}

double barFraction(double minutes) {
    // NaN would pass through min and max unpredictably, so it is settled here as an empty bar.
    if (!std::isfinite(minutes)) return minutes > 0 ? 1.0 : 0.0;
    // 30 minutes fills half, 90 minutes is held at 1.0 and a negative length at 0.
    return std::min(std::max(minutes / 60.0, 0.0), 1.0);
}

}  // namespace durations

// ---------------------------------------------------------------- official ladder

namespace ladder {

bool isMatched(const LeaderboardPlayer& p) {
    // Official data alone is not enough: a player whose top rating is missing or 0 counts as
    // unmatched.
    return p.hasOfficialData && p.topRating.value_or(0) > 0;
}

qint64 officialKey(const LeaderboardPlayer& p) {
    return p.profileId.value_or(p.id);
}

Split split(const QList<LeaderboardPlayer>& players) {
    Split s;
    // Both branches are lists of s itself, so the append goes to the chosen list and not to a
    // copy. Only ranked is sorted afterwards; unmatched keeps the input order.
    for (const LeaderboardPlayer& p : players) (isMatched(p) ? s.ranked : s.unmatched).append(p);
    std::stable_sort(s.ranked.begin(), s.ranked.end(), [](const LeaderboardPlayer& a, const LeaderboardPlayer& b) {
        return a.topRating.value_or(0) > b.topRating.value_or(0);
    });
    return s;
}

Summary summaryOf(const Split& s) {
    const qsizetype all = s.ranked.size() + s.unmatched.size();
    safe::Mean ratings;
    for (const LeaderboardPlayer& p : s.ranked) ratings.add(p.topRating.value_or(0));
    Summary out;
    out.players = QString::number(all);
    // Takes the first ranked player as the highest, which holds only for a Split sorted as split
    // leaves it. The empty case is tested because first() needs an element.
    out.top = s.ranked.isEmpty() ? QStringLiteral("0") : QString::number(s.ranked.first().topRating.value_or(0));
    out.average = QString::number(ratings.truncated());
    out.matched = QString::number(s.ranked.size()) + u'/' + QString::number(all);
    return out;
}

QList<LadderLine> ladderLines(const QJsonObject& official, const QStringList& order) {
    QList<LadderLine> out;
    const QJsonValue ratings = official.value(QLatin1StringView("ratings"));
    if (!ratings.isObject()) return out;
    const QJsonObject o = ratings.toObject();
    // The reply's order first; whatever it did not name (an order of another reply) after it.
    QStringList keys;
    QSet<QString> taken;
    keys.reserve(o.size());
    taken.reserve(o.size());
    for (const QString& k : order) {
        // Skips names the reply does not hold and repeated ones. With ratings a, b, c and the
        // order c, a, c, x the lines come out as c, a, b.
        if (!o.contains(k) || taken.contains(k)) continue;
        taken.insert(k);
        keys.append(k);
    }
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        if (!taken.contains(it.key())) keys.append(it.key());
    out.reserve(keys.size());
    for (const QString& key : keys) {
        // An entry that is not an object turns into an empty one here, giving a line with "-" for
        // the rating and 0 for both counts.
        const QJsonObject e = o.value(key).toObject();
        // The counts as totalsOf counts them: a negative count is none, numeric text its number.
        out.append(LadderLine{
            key, QStringLiteral("ELO ") + J::s(e, QStringLiteral("rating")).value_or(QStringLiteral("-")) +
                     QStringLiteral("  ·  ") + QString::number(J::count(e, QStringLiteral("wins")).value_or(0)) +
                     QStringLiteral("胜 ") + QString::number(J::count(e, QStringLiteral("losses")).value_or(0)) +
                     QStringLiteral("负")});
    }
    return out;
}

Totals totalsOf(const QJsonObject& official) {
    Totals t;
    // Missing ratings give an empty object, so the loop does not run and the totals stay 0.
    const QJsonObject o = official.value(QLatin1StringView("ratings")).toObject();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        const QJsonObject e = it.value().toObject();
        t.wins = safe::add(t.wins, J::count(e, QStringLiteral("wins")).value_or(0));
        t.losses = safe::add(t.losses, J::count(e, QStringLiteral("losses")).value_or(0));
    }
    return t;
}

QString topText(const QJsonObject& official, const LeaderboardPlayer& row) {
    if (const auto top = J::s(official, QStringLiteral("topRating"))) return *top;
    if (row.topRating) return QString::number(*row.topRating);
    return QStringLiteral("-");
}

}  // namespace ladder

// ---------------------------------------------------------------- player analytics

namespace analytics {

QString pct(const QJsonValue& value) {
    const std::optional<double> v = J::percentOf(value);
    if (!v) return QStringLiteral("-");
    // Whole values lose their decimals: 50 gives "50%", while 66.67 gives "66.7%".
    if (*v == std::trunc(*v)) return QString::number(*v, 'f', 0) + u'%';
    return QString::number(*v, 'f', 1) + u'%';
}

double rateOf(const QJsonObject& entry, const QString& key) {
    return J::percentOf(entry.value(key)).value_or(0);
}

RangePlan rangePlan(const QString& range) {
    if (range == QLatin1String("all")) return {25, -1};
    // Held at 0 or more because a negative number to keep would mean all matches, as it does for
    // "all".
    const qint64 n = std::max<qint64>(0, winrate::parseWhole(range, 100));
    // n / 20 rounded up, plus one: 50 gives 69 / 20 = 3, so 4 pages, and 0 gives 1 page. The
    // guarded add keeps an n near the end of the range from overflowing.
    return {safe::add(n, 19) / 20 + 1, static_cast<qsizetype>(n)};
}

std::optional<HeadToHead> headToHeadOf(const QJsonObject& reply) {
    if (reply.isEmpty()) return std::nullopt;
    const auto firstOf = [&reply](QLatin1StringView a, QLatin1StringView b) {
        const QJsonValue v = reply.value(a);
        // The second name is used only when the first is absent or null. A first value that is
        // present but unreadable is kept and later counts as 0.
        return !v.isUndefined() && !v.isNull() ? v : reply.value(b);
    };
    const QJsonValue mine = firstOf(QLatin1StringView("player1_wins"), QLatin1StringView("wins1"));
    const QJsonValue theirs = firstOf(QLatin1StringView("player2_wins"), QLatin1StringView("wins2"));
    const QJsonValue games = firstOf(QLatin1StringView("total_games"), QLatin1StringView("games"));
    HeadToHead h;
    // Counts by the readers' rule, shown as counted; more wins than games is no rate above 100.
    const qint64 gameCount = J::countOf(games).value_or(0);
    const qint64 winCount = J::countOf(mine).value_or(0);
    h.mine = QString::number(winCount);
    h.theirs = QString::number(J::countOf(theirs).value_or(0));
    h.games = QString::number(gameCount);
    const double g = double(gameCount);
    const double w = double(winCount);
    // 3 wins in 4 games give "75", and 5 in 4 are held at "100". Without games the rate is "0",
    // which also avoids dividing by zero.
    h.rate = QString::number(g > 0 ? std::min(w / g, 1.0) * 100.0 : 0.0, 'f', 0);
    return h;
}

}  // namespace analytics
