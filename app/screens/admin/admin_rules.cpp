/*
 * Holds the calculations behind the administration pages, without widgets: number and time texts,
 * the reading of typed fields, filtering and paging of players, the preview of a batch adjustment,
 * and the mapping of settings and report rows from JSON. Typed numbers go through readReal() and
 * readWhole(), which give an empty optional for unreadable text and leave the fallback to the
 * caller. Ids meant to be acted on pass through actionableId(). settingsFormFrom() and
 * settingsObjectFrom() are two directions of one mapping and have to change together.
 */
#include "screens/admin/admin_rules.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "base/safe_number.h"
#include "json/json_readers.h"
#include "models/reply_format_error.h"

namespace admin {

// Rounds by hand on the decimal digits, with the point left out while carrying. 9.96 at one
// decimal keeps "99", sees the next digit 6, carries to "100" and comes out as "10.0". decimals
// has to lie between 0 and 39, because the digit after the last kept one is looked up among 40.
QString fixedDecimals(double v, int decimals) {
    if (!std::isfinite(v)) return QString::number(v);
    // Round the exact binary value, ties away from zero: 1.25 is exactly halfway and gives 1.3,
    // while 4.35 (a little below halfway in binary) gives 4.3.
    QString digits = QString::number(std::abs(v), 'f', 40);
    const qsizetype dot = digits.indexOf(u'.');
    const bool up = digits.at(dot + decimals + 1) >= u'5';
    QString kept = digits.left(dot) + digits.mid(dot + 1, decimals);
    if (up) {
        qsizetype i = kept.size() - 1;
        while (i >= 0 && kept[i] == u'9') kept[i--] = u'0';
        // Every kept digit was a 9 and is now 0, so the number grows by one digit at the front.
        if (i < 0)
            kept.prepend(u'1');
        else
            kept[i] = QChar(kept[i].unicode() + 1);
    }
    QString out = decimals > 0 ? kept.left(kept.size() - decimals) + u'.' + kept.right(decimals) : kept;
    // A value that rounds to nothing loses its sign: -0.04 at one decimal gives "0.0", not "-0.0".
    const bool zero = !out.contains(QRegularExpression(QStringLiteral("[1-9]")));
    if (v < 0 && !zero) out.prepend(u'-');
    return out;
}

QString oneDecimal(double v) {
    return fixedDecimals(v, 1);
}

QString shortestReal(double v) {
    if (!std::isfinite(v)) return QString::number(v);
    // The shortest digits that read back as the same double. A whole value gains ".0", so 10 gives
    // "10.0", while an exponent form such as 1e+20 stays as it is.
    QString t = QString::number(v, 'g', QLocale::FloatingPointShortest);
    if (!t.contains(u'.') && !t.contains(u'e')) t += QStringLiteral(".0");
    return t;
}

QString timeStretch(const QString& text) {
    // A date and a time as the other pages write them: "05-01 20:15", not the reply's "05-01T20:15".
    return text.mid(5, 11).replace(u'T', u' ');
}

QString dateTimeText(const QString& text) {
    // Sixteen characters reach from the year to the minute of an ISO date and time; shorter text
    // comes through uncut.
    return text.left(16).replace(u'T', u' ');
}

// A typed real reads as a reply's does.
std::optional<double> readReal(const QString& text) {
    return J::realText(text);
}

// A typed whole number (an id among them) only as written: held at an end it would name another.
std::optional<qint64> readWhole(const QString& text) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

// A negative number is refused just like unreadable text; zero is accepted.
std::optional<double> readScore(const QString& text) {
    const auto v = readReal(text);
    if (!v || *v < 0) return std::nullopt;
    return v;
}

// ---------------------------------------------------------------- players

QList<Player> filterPlayers(const QList<Player>& players, const QString& query) {
    // An id matches on any run of its digits, so 12 finds 312 as well as 12. A blank query gives
    // the whole list, and the order is kept.
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return players;
    QList<Player> out;
    for (const Player& p : players)
        if (p.name.toLower().contains(q) || QString::number(p.id).contains(q)) out.append(p);
    return out;
}

int pageCount(qsizetype count) {
    // Rounds up: with N players to a page, N players give (2N - 1) / N = 1 page and N + 1 give 2.
    // The clamp leaves an empty list one page, so there is still a page 0 to show.
    const qint64 pages = safe::add(count, kPlayersPerPage - 1) / kPlayersPerPage;
    return static_cast<int>(std::clamp<qint64>(pages, 1, 9999));
}

QList<Player> pageOf(const QList<Player>& filtered, int page) {
    // Pages count from 0. The page is widened before the multiplication, so a large number cannot
    // overflow int; a page past the end gives an empty list.
    const qsizetype from = qsizetype(page) * kPlayersPerPage;
    if (page < 0 || from >= filtered.size()) return {};
    return filtered.mid(from, kPlayersPerPage);
}

// Blank text gives no value at all, while text without a readable id gives an empty list, so the
// caller can tell the two apart. Commas of either width and white space separate the ids: "12,
// 34，x" gives 12 and 34.
std::optional<QList<qint64>> parseLinkedAccounts(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[,，\\s]+"));
    QList<qint64> ids;
    for (const QString& piece : t.split(separators, Qt::SkipEmptyParts))
        if (const auto id = readWhole(piece)) ids.append(*id);
    return ids;
}

// An id below 1 comes out empty, just like a missing one, so callers have a single case to test.
std::optional<qint64> actionableId(std::optional<qint64> id) {
    if (id && *id >= 1) return id;
    return std::nullopt;
}

std::optional<qint64> actionableId(const QJsonObject& record, const QString& key) {
    return actionableId(J::i(record, key));
}

// ---------------------------------------------------------------- batch

QList<BatchPreviewRow> computePreview(const QList<QJsonObject>& rows, const BatchFields& fields) {
    // A field that does not read as a number takes its default instead of stopping the preview.
    const double high = readReal(fields.high).value_or(60);
    const double low = readReal(fields.low).value_or(40);
    const double raise = readReal(fields.raise).value_or(0.25);
    const double lower = readReal(fields.lower).value_or(0.25);
    const qint64 minimum = readWhole(fields.minGames).value_or(20);
    QList<BatchPreviewRow> out;
    for (const QJsonObject& row : rows) {
        const qint64 games = safe::add(J::count(row, QStringLiteral("wins")).value_or(0),
                                       J::count(row, QStringLiteral("losses")).value_or(0));
        // A row with exactly the minimum number of games still takes part.
        if (games < minimum) continue;
        const double winrate = J::d(row, QStringLiteral("winrate")).value_or(0);
        // A score that is no number (missing, a word, "NaN" or "inf") has no step to take: a made-up
        // one would be sent for the player.
        const std::optional<double> read = J::d(row, QStringLiteral("score"));
        if (!read) continue;
        const double score = *read;
        std::optional<double> next;
        // Both bounds are inclusive and the result is held to 1..10: with a raise of 0.25, a score
        // of 9.9 goes to 10, not 10.15. Should the typed bounds overlap, the second test overrides
        // the first.
        if (winrate >= high) next = std::clamp(score + raise, 1.0, 10.0);
        if (winrate <= low) next = std::clamp(score - lower, 1.0, 10.0);
        // Drops rows that end up where they were, such as a raise on a score already at 10; the
        // tolerance absorbs floating-point noise.
        if (!next || std::abs(*next - score) < 0.001) continue;
        const std::optional<qint64> id = actionableId(row);
        if (!id) continue;  // nobody to adjust
        out.append(BatchPreviewRow{games, J::s(row, QStringLiteral("name")).value_or(QStringLiteral("?")), *next, score,
                                   *id, winrate});
    }
    return out;
}

// ---------------------------------------------------------------- settings

namespace {

// Loading and saving share these names, so a key changed here changes in both directions.
const QString kDisplayName = QStringLiteral("display_name");
const QString kDescription = QStringLiteral("description");
const QString kSortMode = QStringLiteral("default_sort_mode");
const QString kGroupMode = QStringLiteral("default_group_mode");
const QString kAutoEnabled = QStringLiteral("auto_winrate_enabled");
const QString kGames = QStringLiteral("auto_winrate_games");
const QString kHighThreshold = QStringLiteral("auto_winrate_high_threshold");
const QString kLowThreshold = QStringLiteral("auto_winrate_low_threshold");
const QString kHighAdjustment = QStringLiteral("auto_winrate_high_adjustment");
const QString kLowAdjustment = QStringLiteral("auto_winrate_low_adjustment");
const QString kAutoMinDuration = QStringLiteral("auto_winrate_min_duration_minutes");
const QString kActivityDays = QStringLiteral("activity_window_days");
const QString kActivityGames = QStringLiteral("activity_threshold_games");
const QString kActivityMinDuration = QStringLiteral("activity_min_duration_minutes");

QString settingsWholeText(const QJsonObject& o, const QString& key, qint64 fallback) {
    return QString::number(J::i(o, key).value_or(fallback));
}

QString settingsRealText(const QJsonObject& o, const QString& key, double fallback) {
    const QJsonValue v = o.value(key);
    // The fallback is for a missing or null key only; anything else has to read as a finite real.
    if (v.isNull() || v.isUndefined()) return shortestReal(fallback);
    const auto d = J::realOf(v);
    // A real that does not read as one fails the load rather than showing a made-up value.
    if (!d || !std::isfinite(*d)) throw ReplyFormatError(key);
    return shortestReal(*d);
}

}  // namespace

// Numbers are held as text because the form edits them as typed. The fallbacks equal those in
// settingsObjectFrom(), so a number field left blank is sent as the value a missing key would have
// shown.
AdminSettingsForm settingsFormFrom(const QJsonObject& o) {
    AdminSettingsForm f;
    f.displayName = J::s(o, kDisplayName).value_or(QString());
    f.description = J::s(o, kDescription).value_or(QString());
    f.sortMode = J::s(o, kSortMode).value_or(QStringLiteral("score"));
    f.groupMode = J::s(o, kGroupMode).value_or(QStringLiteral("score"));
    f.autoEnabled = J::b(o, kAutoEnabled);
    f.games = settingsWholeText(o, kGames, 30);
    f.highThreshold = settingsWholeText(o, kHighThreshold, 60);
    f.lowThreshold = settingsWholeText(o, kLowThreshold, 40);
    f.highAdjustment = settingsRealText(o, kHighAdjustment, 0.25);
    f.lowAdjustment = settingsRealText(o, kLowAdjustment, 0.25);
    f.autoMinDuration = settingsWholeText(o, kAutoMinDuration, 5);
    f.activityDays = settingsWholeText(o, kActivityDays, 30);
    f.activityGames = settingsWholeText(o, kActivityGames, 10);
    f.activityMinDuration = settingsWholeText(o, kActivityMinDuration, 8);
    return f;
}

// Writes all the keys each time, not only the edited ones. The thresholds are read as reals, so a
// typed 62.5 goes out with its fraction.
QJsonObject settingsObjectFrom(const AdminSettingsForm& f) {
    QJsonObject o;
    o.insert(kDisplayName, f.displayName.trimmed());
    o.insert(kDescription, f.description.trimmed());
    o.insert(kSortMode, f.sortMode);
    o.insert(kGroupMode, f.groupMode);
    o.insert(kAutoEnabled, f.autoEnabled);
    o.insert(kGames, readWhole(f.games).value_or(30));
    o.insert(kHighThreshold, readReal(f.highThreshold).value_or(60.0));
    o.insert(kLowThreshold, readReal(f.lowThreshold).value_or(40.0));
    o.insert(kHighAdjustment, readReal(f.highAdjustment).value_or(0.25));
    o.insert(kLowAdjustment, readReal(f.lowAdjustment).value_or(0.25));
    o.insert(kAutoMinDuration, readWhole(f.autoMinDuration).value_or(5));
    o.insert(kActivityDays, readWhole(f.activityDays).value_or(30));
    o.insert(kActivityGames, readWhole(f.activityGames).value_or(10));
    o.insert(kActivityMinDuration, readWhole(f.activityMinDuration).value_or(8));
    return o;
}

// ---------------------------------------------------------------- history, reports, tools

ChangeBadge changeBadge(double change) {
    // Only the plus is added here, as oneDecimal() brings the minus itself: 0.25 gives "+0.3" and
    // -0.25 gives "-0.3". Zero gets no sign and does not count as a rise.
    return {(change > 0 ? QStringLiteral("+") : QString()) + oneDecimal(change), change > 0};
}

QString durationText(qint64 seconds) {
    if (seconds <= 0) return QStringLiteral("0分");
    // Left-over seconds are dropped, not rounded: 3725 gives 1 hour and 125 / 60 = 2 minutes, and
    // 59 gives 0 minutes.
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    if (hours == 0) return QStringLiteral("%1分").arg(minutes);
    return QStringLiteral("%1小时%2分").arg(hours).arg(minutes);
}

namespace {
// The first of the keys that the row holds a readable value for.
template <typename T, typename Read>
std::optional<T> reportKey(const QJsonObject& row, std::initializer_list<const char*> keys, Read read) {
    // The test is whether a value was read, not whether it is nonzero, so a 0 under the first key
    // wins over the later keys.
    for (const char* k : keys)
        if (auto v = read(row, QString::fromLatin1(k))) return v;
    return std::nullopt;
}
}  // namespace

ReportRow ReportRow::fromJson(const QJsonObject& row) {
    using RealRead = std::optional<double> (*)(const QJsonObject&, const QString&);
    using WholeRead = std::optional<qint64> (*)(const QJsonObject&, const QString&);
    using TextRead = std::optional<QString> (*)(const QJsonObject&, const QString&);
    // Each field is looked up in camel case first, then in snake case.
    ReportRow r;
    r.avgScore = reportKey<double>(row, {"avgScore", "avg_score"}, static_cast<RealRead>(&J::d)).value_or(0);
    r.currentScore =
        reportKey<double>(row, {"currentScore", "current_score"}, static_cast<RealRead>(&J::d)).value_or(0);
    r.count =
        reportKey<qint64>(row, {"reportCount", "report_count", "count"}, static_cast<WholeRead>(&J::i)).value_or(0);
    r.playerName = reportKey<QString>(row, {"playerName", "player_name"}, static_cast<TextRead>(&J::s))
                       .value_or(QStringLiteral("?"));
    // No default here, unlike the other fields: a made-up id could name a real player, so a row
    // without a usable one keeps playerId empty.
    r.playerId = actionableId(reportKey<qint64>(row, {"playerId", "player_id"}, static_cast<WholeRead>(&J::i)));
    return r;
}

}  // namespace admin
