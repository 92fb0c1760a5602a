#pragma once

#include <QColor>
#include <QString>
#include <optional>

// Time and colour texts shared by the pages. The "now" overloads exist so callers and tests can
// give the current time; the short forms read the system clock.

// Local month, day, hour and minute ("07-04 09:05"); 0 gives "-".
QString fmtTime(qint64 epochMs);
// How long ago: "刚刚" for the future, then seconds, minutes, hours or days ago; none or 0 gives "-".
QString relTime(std::optional<qint64> epochMs);
QString relTime(std::optional<qint64> epochMs, qint64 nowMs);
// How long something has been running ("42秒", "12分5秒", "2时7分"); a start of 0 or less gives "".
QString elapsed(qint64 startMs);
QString elapsed(qint64 startMs, qint64 nowMs);
// A player's mark colour: "#RRGGBB", "RRGGBB" or "AARRGGBB" (first "#" removed wherever it stands,
// blanks around trimmed); anything else gives none.
std::optional<QColor> markColorOf(const std::optional<QString>& text);
