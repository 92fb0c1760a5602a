/*
 * Adds up a list of JSON matches into one player's statistics: totals, teammates, opponents,
 * civilizations, maps and recent games. analyticsInput picks the newest matches and hands them
 * back oldest first; computeAnalytics then feeds its list to a Tally one match at a time and turns
 * the counts into sorted JSON rows at the end. computeAnalytics does not sort matches itself, so
 * the order of recentGames and the names chosen for people follow the order of its input. A member
 * of the wrong type throws AnalyticsTypeError, which ends the whole computation without a partial
 * result.
 */
#include "services/analytics_compute.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <optional>

#include "base/safe_number.h"
#include "json/json_readers.h"

namespace {

// These two texts are both the fallback that myGame fills in and the marker that countMapAndCiv
// leaves out, so both places must use the same constant. A match that literally carries this text
// as its name is left out too.
const QString kUnknownMap = QStringLiteral("未知地图");
const QString kUnknownCiv = QStringLiteral("未知");

// A member whose value is null counts as absent.
bool present(const QJsonValue& v) {
    return !v.isUndefined() && !v.isNull();
}

// The order of the keys is their priority, and a null falls through to the next one: with teamId
// null and type 3 the result is 3. Undefined comes back when no key has a value, so callers can
// test the result with present().
QJsonValue firstPresent(const QJsonObject& o, std::initializer_list<QLatin1StringView> keys) {
    for (QLatin1StringView k : keys) {
        const QJsonValue v = o.value(k);
        if (present(v)) return v;
    }
    return QJsonValue(QJsonValue::Undefined);
}

QString textForm(const QJsonValue& v, const QString& fallback) {
    return J::textOf(v).value_or(fallback);
}

// The elements of a list member that are objects; absent or null is an empty list, anything else
// is a type error.
QList<QJsonObject> objectList(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    // An empty list here lets a match without teams pass through add() as one the player was not
    // in, instead of failing the computation.
    if (!present(v)) return {};
    if (!v.isArray()) throw AnalyticsTypeError(QStringLiteral("“%1” 不是列表").arg(key));
    return J::objectsOf(v.toArray());
}

// Numbers are read by the readers' whole-number rule (numeric text is its number, a number beyond
// the range is held at its end); only what is no number at all is a type error.
qint64 teamNumberOf(const QJsonObject& team) {
    const QJsonValue v = firstPresent(team, {QLatin1StringView("teamId"), QLatin1StringView("type")});
    if (!present(v)) return 0;
    const std::optional<qint64> n = J::intOf(v);
    if (!n) throw AnalyticsTypeError(QStringLiteral("队伍编号不是整数"));
    return *n;
}

QString idTextOf(const QJsonObject& player) {
    const QJsonValue v = firstPresent(player, {QLatin1StringView("profileId"), QLatin1StringView("profile_id")});
    // The text 0 stands for a missing id, and countOthers relies on it to leave such players out.
    return present(v) ? textForm(v, QStringLiteral("0")) : QStringLiteral("0");
}

// A number member truncated toward zero; absent is 0, anything but a number a type error.
qint64 truncatedNumber(const QJsonValue& v, const char* what) {
    if (!present(v)) return 0;
    const std::optional<qint64> n = J::intOf(v);
    // The label arrives as the bytes of a source literal, so it has to be decoded as UTF-8 before
    // it goes into the message.
    if (!n) throw AnalyticsTypeError(QStringLiteral("%1不是数字").arg(QString::fromUtf8(what)));
    return *n;
}

bool isNumberOne(const QJsonValue& v) {
    // Only the JSON number 1 passes. The text "1" and the boolean true are not doubles, which is
    // why myGame tests true separately.
    return v.isDouble() && v.toDouble() == 1.0;
}

double rateOf(qint64 part, qint64 games) {
    // The guard keeps 0 / 0 from producing NaN. For 2 wins in 3 games, 66.666… becomes 66.7.
    return games < 1 ? 0.0 : roundToTenth(double(part) / double(games) * 100.0);
}

// For people the map key is the id and name holds the display name; for maps the key already is
// the name and this member stays empty. The wins are always my wins, for opponents too.
struct Agg {
    QString name;
    qint64 games = 0;
    qint64 wins = 0;
};

struct AggCiv {
    qint64 games = 0;
    qint64 wins = 0;
    safe::Mean rating;  // of the rated games
};

// A map that keeps its keys in the order of first insertion.
template <typename T>
class InsertionMap {
public:
    // The returned reference points into values_, so it holds only until the next call that adds a
    // key, when the list may reallocate. Use it at once, as the callers here do.
    T& at(const QString& key, bool* created = nullptr) {
        const auto it = index_.constFind(key);
        if (it != index_.constEnd()) {
            if (created) *created = false;
            return values_[*it].second;
        }
        if (created) *created = true;
        // The size is read before the append, so it is the position the new entry is about to
        // take. Entries are never removed or reordered, which keeps the stored positions valid.
        index_.insert(key, values_.size());
        values_.append({key, T{}});
        return values_.last().second;
    }
    // The fixed order matters for the later stable sort: rows of equal weight stay in the order
    // they were first met, whereas iterating over a QHash would give no dependable order.
    const QList<std::pair<QString, T>>& entries() const { return values_; }

private:
    QHash<QString, qsizetype> index_;
    QList<std::pair<QString, T>> values_;
};

void countPerson(InsertionMap<Agg>& map, const QString& id, const QJsonObject& player, bool iWon) {
    bool created = false;
    Agg& a = map.at(id, &created);
    // The name comes from the first match in which the person appears, and a different name in a
    // later match does not replace it. With input ordered oldest first, that is the oldest name.
    if (created) a.name = textForm(player.value(QLatin1StringView("name")), QStringLiteral("未知"));
    ++a.games;
    if (iWon) ++a.wins;
}

QJsonArray sortedByWeight(QList<std::pair<double, QJsonObject>> rows) {
    // Largest weight first, and stable, so ties keep the order in which their entries were
    // created.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QJsonArray out;
    for (const auto& r : rows) out.append(r.second);
    return out;
}

}  // namespace

AnalyticsTypeError::AnalyticsTypeError(const QString& what)
    : std::runtime_error(QStringLiteral("对局数据类型错误：%1").arg(what).toStdString()) {}

double roundToTenth(double x) {
    // In doubles: a whole-number round trip would leave qint64 for a value from a reply.
    const double tenths = std::round(x * 10.0);
    // Multiplying a huge value such as 1e308 by ten overflows to infinity, and then x comes back
    // unrounded. Otherwise halves round away from zero, so -0.25 becomes -0.3.
    return std::isfinite(tenths) ? tenths / 10.0 : x;
}

qint64 analyticsStartOf(const QJsonObject& match) {
    // An unreadable start time becomes 0 here instead of an error, so in analyticsInput such a
    // match ranks behind those with a positive time and is dropped before them by the limit.
    return J::intOf(match.value(QLatin1StringView("started"))).value_or(0);
}

qint64 analyticsStartMs(qint64 started) {
    constexpr qint64 kSecondsUpTo = 1'000'000'000'000;
    // Positive values up to the bound are taken as seconds and scaled: 1700000000 becomes
    // 1700000000000, while 1700000000000 is above the bound and stays as it is. The largest
    // product is 10^15, well inside qint64. Zero and negative values pass through unchanged.
    return started > 0 && started <= kSecondsUpTo ? started * 1000 : started;
}

QList<QJsonObject> analyticsInput(QList<QJsonObject> matches, qsizetype limit) {
    // Pairs of start time in milliseconds and position in the input, so the sort moves small pairs
    // and not the JSON objects.
    QList<std::pair<qint64, qsizetype>> order;
    order.reserve(matches.size());
    for (qsizetype i = 0; i < matches.size(); ++i) order.append({analyticsStartMs(analyticsStartOf(matches[i])), i});
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The cut has to come after the newest-first sort so that the oldest matches are the ones
    // lost. A negative limit means no limit, and 0 leaves an empty list.
    if (limit >= 0 && order.size() > limit) order.resize(limit);
    QList<QJsonObject> out;
    out.reserve(order.size());
    // Walking backwards turns newest first into oldest first: starts 30, 10, 20 with limit 2 are
    // sorted to 30, 20, 10, cut to 30, 20 and returned as 20, 30. Matches with equal starts
    // therefore come out in the reverse of their input order.
    for (auto it = order.crbegin(); it != order.crend(); ++it) out.append(matches[it->second]);
    return out;
}

namespace {

// The player's own side of one match.
struct MyGame {
    qint64 team = 0;
    bool won = false;
    qint64 rating = 0;
    qint64 diff = 0;
    QString mapName;
    QString civName;
    qint64 started = 0;
    // A missing rating is read as 0, so 0 and below mean an unrated game, which is kept out of the
    // rating figures.
    bool rated() const { return rating >= 1; }
};

QJsonArray teammateRows(const InsertionMap<Agg>& teammates) {
    QList<std::pair<double, QJsonObject>> rows;
    for (const auto& [id, a] : teammates.entries()) {
        const double rate = rateOf(a.wins, a.games);
        // The weight is games times rate, so a long partnership can outrank a short perfect one:
        // 10 games at 60% weigh 600, 2 games at 100% weigh 200.
        rows.append({double(a.games) * rate, QJsonObject{{QStringLiteral("profile_id"), id},
                                                         {QStringLiteral("name"), a.name},
                                                         {QStringLiteral("total_games"), a.games},
                                                         {QStringLiteral("wins"), a.wins},
                                                         {QStringLiteral("win_rate"), rate}}});
    }
    return sortedByWeight(std::move(rows));
}

QJsonArray opponentRows(const InsertionMap<Agg>& opponents) {
    QList<std::pair<double, QJsonObject>> rows;
    for (const auto& [id, a] : opponents.entries()) {
        const qint64 theirWins = a.games - a.wins;
        const double rate = rateOf(theirWins, a.games);
        rows.append({rate, QJsonObject{{QStringLiteral("profile_id"), id},
                                       {QStringLiteral("name"), a.name},
                                       {QStringLiteral("total_games"), a.games},
                                       {QStringLiteral("their_wins"), theirWins},
                                       {QStringLiteral("their_win_rate"), rate}}});
    }
    return sortedByWeight(std::move(rows));
}

QJsonArray civRows(const InsertionMap<AggCiv>& civs) {
    QList<std::pair<double, QJsonObject>> rows;
    for (const auto& [name, c] : civs.entries()) {
        // Ordered by games played. The average rating covers only rated games, so it can rest on
        // fewer games than total_games says.
        rows.append({double(c.games),
                     QJsonObject{{QStringLiteral("civ_name"), name},
                                 {QStringLiteral("total_games"), c.games},
                                 {QStringLiteral("wins"), c.wins},
                                 {QStringLiteral("win_rate"), rateOf(c.wins, c.games)},
                                 {QStringLiteral("avg_rating"), c.rating.rounded()}}});
    }
    return sortedByWeight(std::move(rows));
}

QJsonArray mapRows(const InsertionMap<Agg>& maps) {
    QList<std::pair<double, QJsonObject>> rows;
    for (const auto& [name, m] : maps.entries()) {
        rows.append({double(m.games), QJsonObject{{QStringLiteral("map_name"), name},
                                                  {QStringLiteral("total_games"), m.games},
                                                  {QStringLiteral("wins"), m.wins},
                                                  {QStringLiteral("win_rate"), rateOf(m.wins, m.games)}}});
    }
    return sortedByWeight(std::move(rows));
}

// What one player's matches add up to, taken one match at a time.
class Tally {
public:
    // The id is kept as text because idTextOf gives players' ids as text, and the two are compared
    // as strings.
    explicit Tally(qint64 profileId) : me_(QString::number(profileId)) {}

    void add(const QJsonObject& match) {
        const QList<QJsonObject> teams = objectList(match, QLatin1StringView("teams"));
        QList<QList<QJsonObject>> players;
        players.reserve(teams.size());
        // players[i] belongs to teams[i], and the later steps rely on that pairing. The lists are
        // read before the player is looked for, so a malformed one throws even in a match the
        // player was not in.
        for (const QJsonObject& team : teams) players.append(objectList(team, QLatin1StringView("players")));
        const std::optional<MyGame> game = myGame(match, teams, players);
        if (!game) return;  // a match I did not play in
        recent_.append(QJsonObject{{QStringLiteral("map_name"), game->mapName},
                                   {QStringLiteral("civilization_name"), game->civName},
                                   {QStringLiteral("won"), game->won},
                                   {QStringLiteral("rating_diff"), game->diff},
                                   {QStringLiteral("started"), game->started}});
        // This step can still throw on another team's number after recent_ has grown, leaving the
        // tally half updated. That does no harm in computeAnalytics, whose local tally is
        // discarded with the exception.
        countOthers(teams, players, *game);
        countMapAndCiv(*game);
        countTotals(*game);
    }

    QJsonObject result() const {
        // For avg_rating, a best rating of 1200 with changes of +20 and -10 gives 1200 + 5 = 1205.
        // Without a rated game there is no mean to take, and the figure is 0.
        const QJsonObject stats{
            {QStringLiteral("total_games"), games_},
            {QStringLiteral("wins"), wins_},
            {QStringLiteral("losses"), losses_},
            {QStringLiteral("win_rate"), rateOf(wins_, games_)},
            // The best rating plus the mean change, not the mean of the ratings.
            {QStringLiteral("avg_rating"), diffs_.count() > 0 ? diffs_.rounded(maxRating_) : 0},
            {QStringLiteral("max_rating"), maxRating_},
        };
        QJsonArray recentGames;
        // Matches were appended in input order, so the reverse walk puts the newest first when the
        // input runs from oldest to newest.
        for (auto it = recent_.crbegin(); it != recent_.crend(); ++it) recentGames.append(*it);
        return QJsonObject{{QStringLiteral("stats"), stats},
                           {QStringLiteral("bestTeammates"), teammateRows(teammates_)},
                           {QStringLiteral("opponents"), opponentRows(opponents_)},
                           {QStringLiteral("topCivs"), civRows(civs_)},
                           {QStringLiteral("topMaps"), mapRows(maps_)},
                           {QStringLiteral("recentGames"), recentGames}};
    }

private:
    std::optional<MyGame> myGame(const QJsonObject& match, const QList<QJsonObject>& teams,
                                 const QList<QList<QJsonObject>>& players) const {
        // Points into the players list owned by add(), which outlives this call.
        const QJsonObject* mine = nullptr;
        qsizetype myTeamIndex = -1;
        // The inner break leaves only the inner loop; the test of mine ends the outer one, so the
        // first entry with my id decides. The team's index is stored separately because t still
        // advances after the break.
        for (qsizetype t = 0; t < teams.size() && !mine; ++t) {
            for (const QJsonObject& p : players[t]) {
                if (idTextOf(p) == me_) {
                    mine = &p;
                    myTeamIndex = t;
                    break;
                }
            }
        }
        if (!mine) return std::nullopt;
        MyGame game;
        game.team = teamNumberOf(teams[myTeamIndex]);
        // A win is true or the number 1 in won, or the number 1 in result. Whatever else is there,
        // including no result at all, counts as a loss.
        game.won = mine->value(QLatin1StringView("won")) == QJsonValue(true) ||
                   isNumberOne(mine->value(QLatin1StringView("won"))) ||
                   isNumberOne(mine->value(QLatin1StringView("result")));
        game.rating = truncatedNumber(mine->value(QLatin1StringView("rating")), "分数");
        // A null ratingDiff gives way to rating_diff, and if both are missing the change is 0.
        const QJsonValue diffValue = present(mine->value(QLatin1StringView("ratingDiff")))
                                         ? mine->value(QLatin1StringView("ratingDiff"))
                                         : mine->value(QLatin1StringView("rating_diff"));
        game.diff = truncatedNumber(diffValue, "分数变化");
        const QJsonValue mapValue = firstPresent(
            match, {QLatin1StringView("mapName"), QLatin1StringView("map_name"), QLatin1StringView("map")});
        game.mapName = textForm(mapValue, kUnknownMap);
        const QJsonValue civValue =
            firstPresent(*mine, {QLatin1StringView("civilization_name"), QLatin1StringView("civName")});
        game.civName = textForm(civValue, kUnknownCiv);
        // The start is kept in the unit the match came with; the conversion to milliseconds serves
        // only the sorting in analyticsInput.
        game.started = analyticsStartOf(match);
        return game;
    }

    // Everyone else of the match, by the side they played on.
    void countOthers(const QList<QJsonObject>& teams, const QList<QList<QJsonObject>>& players, const MyGame& game) {
        for (qsizetype t = 0; t < teams.size(); ++t) {
            const qint64 number = teamNumberOf(teams[t]);
            for (const QJsonObject& p : players[t]) {
                const QString id = idTextOf(p);
                // Players without an id would otherwise all merge into a single person under 0.
                if (id == me_ || id == QLatin1String("0")) continue;
                // Sides are told apart by team number and not by position, so two team entries
                // with the same number count as one side. The result passed on is mine, whichever
                // side the other person was on.
                countPerson(number == game.team ? teammates_ : opponents_, id, p, game.won);
            }
        }
    }

    // Only maps and civilizations with a name count.
    void countMapAndCiv(const MyGame& game) {
        // A match without a usable map name still counts in the totals and recent games, so the
        // games over all maps can add up to less than total_games. The same goes for civilizations
        // below.
        if (!game.mapName.isEmpty() && game.mapName != kUnknownMap) {
            Agg& m = maps_.at(game.mapName);
            ++m.games;
            if (game.won) ++m.wins;
        }
        if (!game.civName.isEmpty() && game.civName != kUnknownCiv) {
            AggCiv& c = civs_.at(game.civName);
            ++c.games;
            if (game.won) ++c.wins;
            // Leaving out unrated games keeps their 0 from pulling the mean down: 1000, 1200 and
            // an unrated game average over two values, not three.
            if (game.rated()) c.rating.add(game.rating);
        }
    }

    void countTotals(const MyGame& game) {
        // Each counted match adds one to games_ and one to either wins_ or losses_, so the two
        // always sum to games_.
        ++games_;
        if (game.won)
            ++wins_;
        else
            ++losses_;
        // The change and the best rating are taken under the same condition, so a mean in diffs_
        // always has a rated maximum to be added to.
        if (game.rated()) {
            diffs_.add(game.diff);
            maxRating_ = std::max(maxRating_, game.rating);
        }
    }

    QString me_;
    InsertionMap<Agg> teammates_;
    InsertionMap<Agg> opponents_;
    InsertionMap<Agg> maps_;
    InsertionMap<AggCiv> civs_;
    qint64 games_ = 0, wins_ = 0, losses_ = 0, maxRating_ = 0;
    safe::Mean diffs_;  // my rating changes in the rated games
    QList<QJsonObject> recent_;
};

}  // namespace

// An empty list gives zero totals and empty arrays. Matches are not checked for duplicates, so one
// that is listed twice counts twice.
QJsonObject computeAnalytics(const QList<QJsonObject>& matches, qint64 profileId) {
    Tally tally(profileId);
    for (const QJsonObject& match : matches) tally.add(match);
    return tally.result();
}
