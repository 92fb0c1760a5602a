/*
 * Turns millisecond timestamps into short Chinese texts and a colour text into a QColor. The
 * overloads without a current time read the clock and hand over to those that do the work. Missing
 * or unusable input gives a placeholder, an empty text or no colour.
 */
#include "helpers/formatters.h"

#include <QDateTime>
#include <cctype>

#include "base/safe_number.h"

QString fmtTime(qint64 epochMs) {
    if (epochMs == 0) return QStringLiteral("-");
    return QDateTime::fromMSecsSinceEpoch(epochMs).toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

QString relTime(std::optional<qint64> epochMs) {
    return relTime(epochMs, QDateTime::currentMSecsSinceEpoch());
}

QString relTime(std::optional<qint64> epochMs, qint64 nowMs) {
    if (!epochMs || *epochMs == 0) return QStringLiteral("-");
    // Units are cut, not rounded, and the first that fits is used: 5,400,000 ms is 5400 s, then 90
    // min, then 1 h, giving "1小时前".
    const qint64 d = safe::sub(nowMs, *epochMs);
    if (d < 0) return QStringLiteral("刚刚");
    const qint64 s = d / 1000;
    if (s < 60) return QStringLiteral("%1秒前").arg(s);
    const qint64 m = s / 60;
    if (m < 60) return QStringLiteral("%1分钟前").arg(m);
    const qint64 h = m / 60;
    if (h < 24) return QStringLiteral("%1小时前").arg(h);
    return QStringLiteral("%1天前").arg(h / 24);
}

QString elapsed(qint64 startMs) {
    return elapsed(startMs, QDateTime::currentMSecsSinceEpoch());
}

QString elapsed(qint64 startMs, qint64 nowMs) {
    if (startMs <= 0) return {};
    const qint64 d = safe::sub(nowMs, startMs);
    if (d < 0) return QStringLiteral("0秒");
    const qint64 s = d / 1000;
    if (s < 60) return QStringLiteral("%1秒").arg(s);
    const qint64 m = s / 60;
    if (m < 60) return QStringLiteral("%1分%2秒").arg(m).arg(s % 60);
    // Hours are the largest unit and never become days: 1560 minutes gives "26时0分".
    return QStringLiteral("%1时%2分").arg(m / 60).arg(m % 60);
}

std::optional<QColor> markColorOf(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    QString t = text->trimmed();
    const qsizetype hash = t.indexOf(u'#');
    if (hash >= 0) t.remove(hash, 1);
    // Six digits carry no alpha, so an opaque one goes in front: "#3366CC" becomes "FF3366CC", in
    // the order fromRgba reads.
    if (t.size() == 6) t.prepend(QStringLiteral("FF"));
    if (t.size() != 8) return std::nullopt;
    bool ok = false;
    const uint v = t.toUInt(&ok, 16);
    // toUInt accepts a leading sign or "0x"; only plain hexadecimal digits make a colour.
    if (!ok) return std::nullopt;
    for (QChar c : t) {
        if (!isxdigit(c.toLatin1())) return std::nullopt;
    }
    return QColor::fromRgba(v);
}
