/*
 * Keeps the current data set in data_ and redraws all of it on every paint, so nothing laid out is
 * cached. setData() records what is on screen as the start of a glide and runs one 0-to-1
 * animation; the animation only asks for repaints, and progress() turns its value into the blend
 * that shownPoints(), shownX() and shownY() apply. toPixel() places values with those blended axes
 * inside plotRect(), and linePath() joins the resulting pixels. Painting, hit positions and tests
 * therefore agree at any moment of a glide.
 */
#include "widgets/line_chart.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "widgets/kit_style.h"

namespace {

constexpr double kTopPad = 8;
constexpr double kRightPad = 10;
constexpr double kBarePad = 4;  // a side without labels
constexpr double kLabelGap = 6;
// How far off the exact multiple a tick may be and still count: the ranges are sums of reals.
constexpr double kTickSlack = 1e-9;
// Ticks are for people: a runaway interval must not cost a frame.
constexpr int kMaxTicks = 400;

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

QColor chartLabelColor(const LineChartData& d) {
    if (d.labelColor) return *d.labelColor;
    return Kit::colors().subText;
}

QColor chartGridColor(const LineChartData& d) {
    return d.gridColor ? *d.gridColor : QColor(158, 158, 158, 40);
}

}  // namespace

LineChart::LineChart(QWidget* parent) : LineChart(LineChartData{}, parent) {}

LineChart::LineChart(LineChartData data, QWidget* parent) : QWidget(parent), data_(std::move(data)) {
    setObjectName(QStringLiteral("lineChart"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Owned through the Qt parent, so the destructor has nothing to delete.
    anim_ = new QVariantAnimation(this);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    anim_->setEasingCurve(QEasingCurve::Linear);
    anim_->setDuration(animationMs_);
    // The animated value is not passed on: each repaint reads it afresh through progress().
    connect(anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(anim_, &QVariantAnimation::finished, this, [this] {
        hasFrom_ = false;
        update();
    });
}

LineChart::~LineChart() = default;

// Negative times count as 0. Stopping early does not emit finished, so the glide flag has to be
// cleared here by hand.
void LineChart::setAnimationMs(int ms) {
    animationMs_ = std::max(0, ms);
    if (animationMs_ == 0 && isAnimating()) {
        anim_->stop();
        hasFrom_ = false;
    }
    // A time of 0 is handled by setData(), which then does not start the animation; the animation
    // itself keeps a positive length.
    anim_->setDuration(std::max(1, animationMs_));
}

bool LineChart::isAnimating() const {
    return anim_->state() == QAbstractAnimation::Running;
}

// A result of 1.0 means that the new data is shown as it stands, and the start values are then
// ignored.
double LineChart::progress() const {
    if (!hasFrom_ || !isAnimating()) return 1.0;
    return std::clamp(anim_->currentValue().toDouble(), 0.0, 1.0);
}

void LineChart::setData(LineChartData data) {
    // The glide starts from what is on screen now, also in the middle of another glide.
    const bool glide = animationMs_ > 0 && !data_.points.isEmpty() && !data.points.isEmpty() && isVisible();
    // This has to run before the animation stops and data_ is replaced, because the shown values
    // are computed from both. Hidden charts and changes from or to an empty series skip the glide.
    if (glide) {
        fromPoints_ = shownPoints();
        const ChartAxis x = shownX();
        const ChartAxis y = shownY();
        fromXMin_ = x.min;
        fromXMax_ = x.max;
        fromYMin_ = y.min;
        fromYMax_ = y.max;
    }
    // start() does nothing on a running animation, so without this stop a second change would
    // continue at the old progress instead of from 0.
    anim_->stop();
    data_ = std::move(data);
    hasFrom_ = glide;
    if (glide) anim_->start();
    update();
}

// Points are paired by index, not by x. The result has as many points as the new series, so
// surplus old points vanish at once.
QList<QPointF> LineChart::shownPoints() const {
    const double t = progress();
    if (t >= 1.0) return data_.points;
    QList<QPointF> out;
    out.reserve(data_.points.size());
    for (qsizetype i = 0; i < data_.points.size(); ++i) {
        const QPointF to = data_.points[i];
        // Points the old series lacked grow out of its last point.
        const QPointF from = i < fromPoints_.size()  ? fromPoints_[i]
                             : fromPoints_.isEmpty() ? QPointF(to.x(), data_.y.min)
                                                     : fromPoints_.last();
        // From y 10 to y 30 at t = 0.25 gives 15.
        out.append(QPointF(lerp(from.x(), to.x(), t), lerp(from.y(), to.y(), t)));
    }
    return out;
}

// Only the range glides; labels, interval and grid settings are those of the new data from the
// first frame.
ChartAxis LineChart::shownX() const {
    ChartAxis a = data_.x;
    const double t = progress();
    if (t < 1.0) {
        a.min = lerp(fromXMin_, data_.x.min, t);
        a.max = lerp(fromXMax_, data_.x.max, t);
    }
    return a;
}

ChartAxis LineChart::shownY() const {
    ChartAxis a = data_.y;
    const double t = progress();
    if (t < 1.0) {
        a.min = lerp(fromYMin_, data_.y.min, t);
        a.max = lerp(fromYMax_, data_.y.max, t);
    }
    return a;
}

// Rounds the raw step up to the next round one. A span of 90 in 4 parts gives raw 22.5 and
// magnitude 10; 10 and 20 are too small, so the answer is 25. A span that is zero, negative, NaN
// or infinite gives 1.
double LineChart::niceInterval(double span, int parts) {
    if (!(span > 0) || !std::isfinite(span) || parts < 1) return 1;
    const double raw = span / parts;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double step : {1.0, 2.0, 2.5, 5.0}) {
        if (raw <= step * magnitude * (1 + kTickSlack)) return step * magnitude;
    }
    // Reached when raw is above 5 magnitudes: span 36 in 4 parts is 9, which becomes 10.
    return 10 * magnitude;
}

// Accepts a reversed axis and returns ascending values. For 3 to 20 with interval 5, first is
// ceil(0.6) = 1, giving 5, 10, 15 and 20.
QList<double> LineChart::ticks(const ChartAxis& axis) {
    QList<double> out;
    const double lo = std::min(axis.min, axis.max);
    const double hi = std::max(axis.min, axis.max);
    if (!std::isfinite(lo) || !std::isfinite(hi)) return out;
    const double step = axis.interval > 0 ? axis.interval : niceInterval(hi - lo);
    const double slack = step * 1e-6 + kTickSlack;
    const double first = std::ceil((lo - slack) / step);
    for (double k = first; out.size() < kMaxTicks; ++k) {
        // Multiplied rather than summed up, so rounding errors do not build up along the axis.
        const double v = k * step;
        if (v > hi + slack) break;
        // Also turns a negative zero into plain 0, which a label could otherwise print with a
        // minus sign.
        out.append(std::abs(v) < slack ? 0.0 : v);
    }
    return out;
}

// The minimum of 1 keeps both sides positive when the widget is smaller than its margins.
QRectF LineChart::plotRect() const {
    const double left = data_.y.label ? data_.y.reserved : kBarePad;
    const double bottom = data_.x.label ? data_.x.reserved : kBarePad;
    return QRectF(left, kTopPad, std::max(1.0, width() - left - kRightPad), std::max(1.0, height() - kTopPad - bottom));
}

// Values outside the axis range are not clamped and land outside the plot, so callers skip or clip
// them.
QPointF LineChart::toPixel(const QPointF& value) const {
    const QRectF r = plotRect();
    const ChartAxis x = shownX();
    const ChartAxis y = shownY();
    const double xs = x.max - x.min;
    const double ys = y.max - y.min;
    // A single point (or a flat range) sits in the middle of its side.
    const double fx = xs != 0 ? (value.x() - x.min) / xs : 0.5;
    const double fy = ys != 0 ? (value.y() - y.min) / ys : 0.5;
    // Pixel y grows downwards, hence the subtraction: on a 0 to 100 axis, 25 lies a quarter of the
    // height above the bottom.
    return {r.left() + fx * r.width(), r.bottom() - fy * r.height()};
}

QPainterPath LineChart::linePath(const QList<QPointF>& p, LineChartData::Curve curve) {
    QPainterPath path;
    if (p.isEmpty()) return path;
    path.moveTo(p.first());
    const qsizetype n = p.size();
    for (qsizetype i = 1; i < n; ++i) {
        const QPointF a = p[i - 1];
        const QPointF b = p[i];
        switch (curve) {
            case LineChartData::Curve::Straight:
                path.lineTo(b);
                break;
            case LineChartData::Curve::Stepped: {
                // From (0, 10) to (20, 30) the path runs through (10, 10) and (10, 30).
                const double mid = (a.x() + b.x()) / 2;
                path.lineTo(mid, a.y());
                path.lineTo(mid, b.y());
                path.lineTo(b);
                break;
            }
            case LineChartData::Curve::Curved: {
                // Cardinal tangents, with the control points held inside the band of the two ends so
                // that a rate never seems to pass 100 % between two points.
                constexpr double kSmooth = 0.35;
                // At either end of the series the missing neighbour is replaced by the segment's
                // own end point.
                const QPointF before = i >= 2 ? p[i - 2] : a;
                const QPointF after = i + 1 < n ? p[i + 1] : b;
                // For (0, 0), (100, 100), (200, 0), the first segment gets c1 = (17.5, 17.5) and
                // c2 = (65, 100), so the curve arrives level at the peak.
                QPointF c1 = a + (b - before) * (kSmooth / 2);
                QPointF c2 = b - (after - a) * (kSmooth / 2);
                const double lo = std::min(a.y(), b.y());
                const double hi = std::max(a.y(), b.y());
                // A cubic stays within the hull of its four points, so clamping the two control
                // points is enough to bound the curve.
                c1.setY(std::clamp(c1.y(), lo, hi));
                c2.setY(std::clamp(c2.y(), lo, hi));
                // Uneven spacing can push a control point past its segment: with x at 0, 190 and
                // 200, c1 of the second segment would be at 225 and is held at 200.
                c1.setX(std::clamp(c1.x(), std::min(a.x(), b.x()), std::max(a.x(), b.x())));
                c2.setX(std::clamp(c2.x(), std::min(a.x(), b.x()), std::max(a.x(), b.x())));
                path.cubicTo(c1, c2, b);
                break;
            }
        }
    }
    return path;
}

QSize LineChart::sizeHint() const {
    return {320, 180};
}
QSize LineChart::minimumSizeHint() const {
    return {80, 60};
}

bool LineChart::event(QEvent* e) {
    // Theme colours and fonts are fetched while painting, so a repaint is enough to pick up a new
    // style.
    if (Kit::isRestyleEvent(e)) update();
    return QWidget::event(e);
}

void LineChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor labels = chartLabelColor(data_);

    if (data_.points.isEmpty()) {
        p.setPen(labels);
        p.setFont(Kit::font(13));
        p.drawText(rect(), Qt::AlignCenter, data_.emptyText);
        return;
    }

    const QRectF plot = plotRect();
    const ChartAxis x = shownX();
    const ChartAxis y = shownY();

    // Grid lines first, under everything.
    p.setPen(QPen(chartGridColor(data_), 1));
    // An explicit gridAt list draws its lines even when grid is false.
    if (y.grid || y.gridAt) {
        for (double v : y.gridAt ? *y.gridAt : ticks(y)) {
            // The half pixel centres a 1-wide pen on a pixel row, so antialiasing does not smear
            // it over two: 41.3 becomes 41.5, covering 41 to 42.
            const double py = std::round(toPixel({x.min, v}).y()) + 0.5;
            // The tolerance of half a pixel admits a line on the very edge, which the shift above
            // moves just outside the plot.
            if (py < plot.top() - 0.5 || py > plot.bottom() + 0.5) continue;
            p.drawLine(QPointF(plot.left(), py), QPointF(plot.right(), py));
        }
    }
    if (x.grid || x.gridAt) {
        for (double v : x.gridAt ? *x.gridAt : ticks(x)) {
            const double px = std::round(toPixel({v, y.min}).x()) + 0.5;
            if (px < plot.left() - 0.5 || px > plot.right() + 0.5) continue;
            p.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
        }
    }

    // Side labels.
    p.setPen(labels);
    if (y.label) {
        p.setFont(Kit::font(y.labelPx));
        const double h = p.fontMetrics().height();
        for (double v : ticks(y)) {
            const QString text = y.label(v);
            // A label function can return an empty text to leave out a label while its grid line
            // stays.
            if (text.isEmpty()) continue;
            const double py = toPixel({x.min, v}).y();
            p.drawText(QRectF(0, py - h / 2, plot.left() - kLabelGap, h), Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }
    if (x.label) {
        p.setFont(Kit::font(x.labelPx));
        const QFontMetricsF fm(p.font());
        for (double v : ticks(x)) {
            const QString text = x.label(v);
            if (text.isEmpty()) continue;
            const double px = toPixel({v, y.min}).x();
            const double w = fm.horizontalAdvance(text) + 2;
            // Kept inside the widget: the first and last labels would otherwise lose their ends.
            const double left = std::clamp(px - w / 2, 0.0, std::max(0.0, width() - w));
            p.drawText(QRectF(left, plot.bottom() + 4, w, x.reserved - 4), Qt::AlignHCenter | Qt::AlignTop, text);
        }
    }

    // The series, clipped to the plot with room for the pen and the dots.
    const QList<QPointF> values = shownPoints();
    QList<QPointF> pixels;
    pixels.reserve(values.size());
    for (const QPointF& v : values) pixels.append(toPixel(v));
    const double room = std::max(data_.lineWidth, data_.dotRadius) + 1;
    p.save();
    // Points beyond the axis range are cut off here, while dots centred on the plot's edge stay
    // whole.
    p.setClipRect(plot.adjusted(-room, -room, room, room));
    const QPainterPath line = linePath(pixels, data_.curve);
    if (data_.areaColor && pixels.size() > 1) {
        QPainterPath area = line;
        // Drops from the last point to the bottom edge and runs back below the first, turning the
        // open line into a fillable shape.
        area.lineTo(pixels.last().x(), plot.bottom());
        area.lineTo(pixels.first().x(), plot.bottom());
        area.closeSubpath();
        p.fillPath(area, *data_.areaColor);
    }
    if (pixels.size() > 1 && data_.lineWidth > 0) {
        QPen pen(data_.lineColor, data_.lineWidth);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
    }
    // A lone point without dots still shows where it is.
    const double radius = data_.dotRadius > 0 ? data_.dotRadius : (pixels.size() == 1 ? 3.0 : 0.0);
    if (radius > 0) {
        p.setPen(Qt::NoPen);
        for (qsizetype i = 0; i < pixels.size(); ++i) {
            // The colour is chosen from the target value, not the gliding one, so a dot does not
            // change colour on its way. Both lists have the same length.
            p.setBrush(data_.dotColor ? data_.dotColor(data_.points.value(i, values[i])) : data_.lineColor);
            p.drawEllipse(pixels[i], radius, radius);
        }
    }
    p.restore();
}
