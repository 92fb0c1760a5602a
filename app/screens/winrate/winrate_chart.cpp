/*
 * Turns the win-rate series into the description of one line chart: points, colours, axis ranges
 * and label texts. chartData() picks the form by mode; the two percentage modes share rateCurve(),
 * while the per-game and rating modes share gameAxis(). Nothing is kept between calls, and theme
 * colours are read during the call, so a theme change needs a new one.
 */
#include "screens/winrate/winrate_chart.h"

#include <cmath>

#include "widgets/kit_style.h"

namespace winrate {

namespace {

// Labels every so many games: about five along the axis.
double gameInterval(qsizetype points) {
    // 23 games give ceil(4.6) = 5, so a label on every fifth game; the floor of 1 keeps the step
    // above zero for an empty list.
    return std::max(1.0, std::ceil(double(points) / 5.0));
}

// Reads only the first and last point, so the points have to come in rising x. An empty list gets
// 0 to 1, which leaves the axis a width.
std::pair<double, double> xSpan(const QList<QPointF>& points) {
    if (points.isEmpty()) return {0, 1};
    return {points.first().x(), points.last().x()};
}

QString wholeNumber(double v) {
    return QString::number(static_cast<qint64>(std::llround(v)));
}

ChartAxis gameAxis(const QList<QPointF>& points) {
    ChartAxis x;
    std::tie(x.min, x.max) = xSpan(points);
    x.interval = gameInterval(points.size());
    x.label = [](double v) { return QStringLiteral("第") + wholeNumber(v) + QStringLiteral("场"); };
    x.reserved = 22;
    return x;
}

// The rate charts: a curved line in the theme's primary colour over a faint area.
LineChartData rateCurve(const QList<QPointF>& points) {
    LineChartData d;
    d.points = points;
    d.curve = LineChartData::Curve::Curved;
    d.lineColor = Kit::colors().primary;
    d.lineWidth = 2;
    d.areaColor = Kit::withOpacity(Kit::colors().primary, 0.12);
    std::tie(d.x.min, d.x.max) = xSpan(points);
    d.y.min = 0;
    d.y.max = 100;
    d.y.interval = 25;
    d.y.grid = true;
    return d;
}

}  // namespace

LineChartData chartData(ChartMode mode, const Series& s) {
    switch (mode) {
        case ChartMode::Game: {
            LineChartData d;
            d.points = s.perGame;
            d.curve = LineChartData::Curve::Stepped;
            d.lineColor = QColor(158, 158, 158, 90);
            d.lineWidth = 1.2;
            d.dotRadius = 3;
            d.dotColor = [](const QPointF& p) { return p.y() >= 0.5 ? Kit::argb(0xFF4CAF50) : Kit::argb(0xFFF44336); };
            d.x = gameAxis(s.perGame);
            // The range runs a little past 0 and 1 so that the dots of lost and won games do not
            // sit on the edge of the plot.
            d.y.min = -0.15;
            d.y.max = 1.15;
            d.y.interval = 1;
            d.y.labelPx = 10;
            d.y.reserved = 22;
            // Only the values 1 and 0 have a text; the tolerance absorbs rounding in a computed
            // tick, and another tick stays blank.
            d.y.label = [](double v) {
                if (std::abs(v - 1) < 1e-9) return QStringLiteral("胜");
                if (std::abs(v) < 1e-9) return QStringLiteral("负");
                return QString();
            };
            d.y.gridAt = QList<double>{0, 1};
            return d;
        }
        case ChartMode::Date: {
            LineChartData d = rateCurve(s.perDay);
            d.y.label = [](double v) { return wholeNumber(v) + u'%'; };
            d.y.reserved = 30;
            // At most about four day labels: 10 days give ceil(2.5) = 3, a label on every third
            // day.
            d.x.interval = std::max(1.0, std::ceil(double(s.dayTexts.size()) / 4.0));
            d.x.reserved = 22;
            // x is an index into the day texts. The lambda holds its own copy because it outlives
            // this call, and a tick outside the list gets no text.
            d.x.label = [days = s.dayTexts](double v) {
                const qint64 i = std::llround(v);
                if (i < 0 || i >= days.size()) return QString();
                return shortDay(days[i]);
            };
            return d;
        }
        case ChartMode::Winrate:
            return rateCurve(s.cumulative);
        case ChartMode::Rating: {
            LineChartData d;
            d.points = s.rating;
            d.curve = LineChartData::Curve::Curved;
            d.lineColor = Kit::argb(0xFFFF9800);
            d.lineWidth = 2;
            d.dotRadius = 2.5;
            d.x = gameAxis(s.rating);
            std::tie(d.y.min, d.y.max) = ratingRange(s.rating);
            d.y.label = [](double v) { return wholeNumber(v); };
            d.y.reserved = 34;
            d.y.grid = true;
            return d;
        }
    }
    return {};
}

}  // namespace winrate
