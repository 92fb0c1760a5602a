#pragma once

// A small line chart painted by hand: one series of points over a value axis and a position axis,
// with an optional filled area, dots, side labels and grid lines. A new series glides from the
// one shown (points and axis ranges, linearly); an empty series shows a centred text instead.
//
// The look is described as data (LineChartData) so that a page builds it in a pure function and
// tests can read what the chart would draw without painting it.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QPainterPath;
class QVariantAnimation;

// One side of the chart. The labels and grid lines sit at the whole multiples of `interval`
// between `min` and `max`.
struct ChartAxis {
    double min = 0;
    double max = 1;
    // Distance between labels and grid lines; 0 or less picks a round step of about four parts.
    double interval = 0;
    // The text at a value; without one the side has no labels and reserves no room.
    std::function<QString(double)> label{};
    // Room kept for the labels, in logical pixels: their width on the left, their height below.
    int reserved = 22;
    double labelPx = 9;
    // Grid lines across the plot at the label values (horizontal lines for the value axis).
    bool grid = false;
    // Grid lines at these values only, instead of every label value.
    std::optional<QList<double>> gridAt{};
};

struct LineChartData {
    enum class Curve {
        Straight,
        Curved,   // smooth, never overshooting the points it joins
        Stepped,  // flat, then up or down halfway to the next point
    };

    QList<QPointF> points;
    Curve curve = Curve::Straight;
    QColor lineColor = QColor(0x66, 0x7E, 0xEA);
    double lineWidth = 2;
    // Fills the area between the line and the bottom of the plot.
    std::optional<QColor> areaColor;
    // Dots on every point, in `dotColor` of the point, else in the line colour.
    double dotRadius = 0;
    std::function<QColor(const QPointF&)> dotColor;
    ChartAxis x;  // along the bottom
    ChartAxis y;  // up the left side
    QString emptyText = QStringLiteral("无数据");
    // Colours of the labels and grid lines; absent: the theme's secondary text colour and a
    // faint grey.
    std::optional<QColor> labelColor;
    std::optional<QColor> gridColor;
};

class LineChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultAnimationMs = 150;

    explicit LineChart(QWidget* parent = nullptr);
    explicit LineChart(LineChartData data, QWidget* parent = nullptr);
    ~LineChart() override;

    // Shows `data`; the points and axis ranges glide from the ones shown over the animation time.
    void setData(LineChartData data);
    const LineChartData& data() const { return data_; }
    bool isEmpty() const { return data_.points.isEmpty(); }

    // 0 shows every change at once (tests, reduced motion).
    void setAnimationMs(int ms);
    int animationMs() const { return animationMs_; }
    bool isAnimating() const;

    // What is drawn at this moment: the points and axes between the old and the new data.
    QList<QPointF> shownPoints() const;
    ChartAxis shownX() const;
    ChartAxis shownY() const;

    // The plot area inside the widget (without the label room) and the position of a value in it,
    // for the data shown now.
    QRectF plotRect() const;
    QPointF toPixel(const QPointF& value) const;

    // The values at which an axis carries labels and grid lines.
    static QList<double> ticks(const ChartAxis& axis);
    // A round step that cuts `span` into about `parts` pieces (1, 2, 2.5 or 5 times a power of 10).
    static double niceInterval(double span, int parts = 4);
    // The outline of a series through `pixels` (already placed in the plot).
    static QPainterPath linePath(const QList<QPointF>& pixels, LineChartData::Curve curve);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double progress() const;

    LineChartData data_;
    // Where a running glide starts: the points and axis ranges shown when the data changed.
    QList<QPointF> fromPoints_;
    double fromXMin_ = 0, fromXMax_ = 1, fromYMin_ = 0, fromYMax_ = 1;
    bool hasFrom_ = false;
    int animationMs_ = kDefaultAnimationMs;
    QVariantAnimation* anim_ = nullptr;
};
