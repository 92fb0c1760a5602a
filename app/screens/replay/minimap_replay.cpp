/*
 * Plays back a game's buildings on a square map. rebuild() decodes the analysis, creates the
 * controls and queues the terrain image for later. From then on the ticker, the slider and the
 * buttons act on playback_, and step() carries its time to the canvas, slider and clock line. The
 * canvas keeps finished layers between paints and adds what is new. The ticker runs while the
 * playback plays and the widget is visible; hiding suspends the playback and showing resumes it.
 */
#include "screens/replay/minimap_replay.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/safe_number.h"
#include "widgets/kit_style.h"
#include "widgets/kit_style.h"
#include "widgets/page_kit.h"
#include "widgets/wrap_layout.h"

namespace {

// The slider moves in tenths of a second.
constexpr int kMinimapSliderSteps = 10;

// Positions are in tiles and become pixels through `scale`; the marker size comes from the
// category. The shape tells the kinds apart: a diamond in a white ring for important ones, a
// triangle for military, a square for houses and a disc for the rest, each on a faint halo of the
// same colour.
void minimapDrawBuilding(QPainter& p, const MinimapBuild& b, double scale) {
    const MinimapCategory cat = MinimapCategory::of(b.category);
    const double s = cat.markerSize(scale);
    const QPointF c(b.x * scale, b.y * scale);
    const QColor color = QColor::fromRgba(b.color);
    p.setPen(Qt::NoPen);
    // Walls leave here with one half-transparent dot, without the halo and the solid shape, so
    // that a long row of them does not hide what stands nearby.
    if (b.category == QLatin1String("wall")) {
        p.setBrush(Kit::withOpacity(color, 0.55));
        p.drawEllipse(c, 0.5 * s, 0.5 * s);
        return;
    }
    p.setBrush(Kit::withOpacity(color, 0.30));
    p.drawEllipse(c, 0.52 * s, 0.52 * s);
    p.setBrush(color);
    if (cat.important) {
        const QPointF diamond[4] = {
            {c.x(), c.y() - 0.6 * s}, {c.x() + 0.6 * s, c.y()}, {c.x(), c.y() + 0.6 * s}, {c.x() - 0.6 * s, c.y()}};
        p.drawPolygon(diamond, 4);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.85)), 1.2));
        p.drawEllipse(c, 0.7 * s, 0.7 * s);
    } else if (b.category == QLatin1String("military")) {
        const QPointF tri[3] = {
            {c.x(), c.y() - 0.55 * s}, {c.x() + 0.5 * s, c.y() + 0.4 * s}, {c.x() - 0.5 * s, c.y() + 0.4 * s}};
        p.drawPolygon(tri, 3);
    } else if (b.category == QLatin1String("house")) {
        p.drawRect(QRectF(c.x() - 0.4 * s, c.y() - 0.4 * s, 0.8 * s, 0.8 * s));
    } else {
        p.drawEllipse(c, 0.45 * s, 0.45 * s);
    }
}

// The dot, ring and name have fixed pixel sizes, so unlike the buildings they do not grow with the
// map; only their position is scaled.
void minimapDrawStart(QPainter& p, const MinimapStart& s, double scale) {
    const QPointF c(s.x * scale, s.y * scale);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(s.color));
    p.drawEllipse(c, 5.0, 5.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.5));
    p.drawEllipse(c, 5.0, 5.0);

    const QFont font = Kit::font(10 * 4.0 / 3.0, 700);
    p.setFont(font);
    const QFontMetricsF fm(font);
    const double w = fm.horizontalAdvance(s.name);
    // drawText() takes the baseline. Moving it up by the descent as well puts the lowest part of
    // the letters 9 pixels above the centre, clear of the dot, whose ring ends at 5.75.
    const QPointF base(c.x() - w / 2, c.y() - 9 - fm.descent());
    // A soft shadow: the text in faint black around the point, then the text itself.
    p.setPen(QColor(0, 0, 0, 70));
    for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1), QPointF(1, 1)})
        p.drawText(base + d, s.name);
    p.setPen(Qt::white);
    p.drawText(base, s.name);
}

}  // namespace

// A category that is not in the table gets the struct's defaults: size 2.5, not important. The
// table is built once, on the first call.
MinimapCategory MinimapCategory::of(const QString& category) {
    static const QHash<QString, MinimapCategory> table{
        {QStringLiteral("tc"), {4.5, true}},      {QStringLiteral("castle"), {5.2, true}},
        {QStringLiteral("wonder"), {5.2, true}},  {QStringLiteral("keep"), {4.2, true}},
        {QStringLiteral("house"), {2.5, false}},  {QStringLiteral("military"), {3.2, false}},
        {QStringLiteral("eco"), {2.8, false}},    {QStringLiteral("farm"), {2.8, false}},
        {QStringLiteral("market"), {3.5, false}}, {QStringLiteral("religious"), {3.2, false}},
        {QStringLiteral("dock"), {3.5, false}},   {QStringLiteral("wall"), {1.2, false}},
        {QStringLiteral("gate"), {3.0, false}},   {QStringLiteral("tower"), {2.5, false}},
    };
    return table.value(category, MinimapCategory{});
}

// The lower bound is applied last, so a marker stays at least 2 pixels wide on a tiny map. A
// castle (5.2) at 4 pixels per tile gives 20.8; at 15 it would be 78 and is held to 62.4. A house
// (2.5) at 0.5 gives 1.25 and is raised to 2.
double MinimapCategory::markerSize(double scale) const {
    const double cap = size * (important ? 12.0 : 9.0);
    return std::max(2.0, std::min(scale * size, cap));
}

namespace {

// Pixels per tile, taken from the longer side so that the whole map fits: 480 pixels for a map of
// 120 by 60 tiles gives 4. A map without a size yields 1.0 instead of a division by zero.
double minimapScale(double side, const MinimapData& data) {
    const qint64 larger = std::max(data.mapWidth, data.mapHeight);
    return larger > 0 ? side / static_cast<double>(larger) : 1.0;
}

// The plain colour fills the whole square, while an image covers just the map's own rectangle: 120
// by 60 tiles in a square of 480 pixels take up 480 by 240.
void minimapDrawTerrain(QPainter& p, double side, const MinimapData& data, const QPixmap& terrain) {
    const double scale = minimapScale(side, data);
    if (terrain.isNull()) {
        p.fillRect(QRectF(0, 0, side, side), QColor::fromRgba(minimapTerrainColor(MinimapData::kDefaultTerrain)));
    } else {
        p.drawPixmap(QRectF(0, 0, data.mapWidth * scale, data.mapHeight * scale), terrain, QRectF(terrain.rect()));
    }
}

// Draws the half-open range [from, to) of data.builds. Callers pass counts from visibleCount(), so
// the buildings visible at a given time must be the first ones in the list.
void minimapDrawBuildings(QPainter& p, double side, const MinimapData& data, qsizetype from, qsizetype to) {
    const double scale = minimapScale(side, data);
    p.setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = from; i < to; ++i) minimapDrawBuilding(p, data.builds.at(i), scale);
}

void minimapDrawStarts(QPainter& p, double side, const MinimapData& data) {
    const double scale = minimapScale(side, data);
    p.setRenderHint(QPainter::Antialiasing);
    for (const MinimapStart& s : data.starts) minimapDrawStart(p, s, scale);
}

}  // namespace

void paintMinimap(QPainter& p, double side, const MinimapData& data, const QPixmap& terrain, double seconds) {
    minimapDrawTerrain(p, side, data, terrain);
    minimapDrawBuildings(p, side, data, 0, data.visibleCount(seconds));
    minimapDrawStarts(p, side, data);
}

// The map square: as wide as the card, as high as it is wide.
class MinimapCanvas : public QWidget {
public:
    explicit MinimapCanvas(MinimapReplay* owner) : QWidget(owner), owner_(owner) {
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }
    QSize sizeHint() const override { return {480, 480}; }
    QSize minimumSizeHint() const override { return {120, 120}; }

    // Stores the time without repainting; the caller follows with update().
    void setSeconds(double s) { seconds_ = s; }
    // Forgets the pictures that contain terrain. The next paint makes them again, and starts_ with
    // them, since it is replaced in the same branch as layer_.
    void dropImage() {
        scaled_ = QPixmap();
        layer_ = QPixmap();
    }

protected:
    // A frame of playback draws only the buildings that appeared since the last one, onto the
    // terrain and buildings kept from it, then the start markers kept beside them: at high speed
    // a building appears nearly every frame, and drawing the map whole each time cost a sixth of
    // a core.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const double side = std::min(width(), height());
        p.setClipRect(QRectF(0, 0, side, side));
        const MinimapData& d = owner_->data();
        // Until the terrain image exists, the map is painted whole on the plain colour and the
        // kept layers are left untouched, so none of them can hold the plain background.
        if (!owner_->terrainReady()) {
            paintMinimap(p, side, d, QPixmap(), seconds_);
            return;
        }
        const double scale = minimapScale(side, d);
        const qreal dpr = devicePixelRatioF();
        // The terrain is scaled once per size.
        const QSize target(qRound(d.mapWidth * scale), qRound(d.mapHeight * scale));
        // QPixmap::size() counts device pixels, so the target is multiplied by the pixel ratio
        // before comparing. At ratio 2, a map 480 wide needs a pixmap of 960. Moving the window to
        // a screen with another ratio therefore scales the terrain again.
        if (scaled_.isNull() || scaled_.size() != target * dpr) {
            scaled_ = QPixmap::fromImage(
                owner_->terrainImage().scaled(target * dpr, Qt::IgnoreAspectRatio, Qt::FastTransformation));
            scaled_.setDevicePixelRatio(dpr);
            // The layer has the old terrain painted into it, so it is dropped to make the test
            // below build a new one.
            layer_ = QPixmap();
        }
        const qsizetype visible = d.visibleCount(seconds_);
        const QSize square = QSize(qCeil(side), qCeil(side)) * dpr;
        // Besides a new size, going back in time forces a fresh layer: a building painted into the
        // pixmap cannot be taken out again, so fewer visible buildings than layerCount_ means
        // starting from bare terrain.
        if (layer_.isNull() || layer_.size() != square || visible < layerCount_) {
            layer_ = QPixmap(square);
            layer_.setDevicePixelRatio(dpr);
            layer_.fill(Qt::transparent);
            // This painter ends with the enclosing block. It has to, because a pixmap takes one
            // active painter at a time and the next block opens another on layer_.
            QPainter lp(&layer_);
            minimapDrawTerrain(lp, side, d, scaled_);
            // With the count at zero, the block below redraws the buildings from the first one on.
            layerCount_ = 0;
            // The markers get a pixmap of their own. Painted into layer_, they would be covered by
            // buildings added later.
            starts_ = QPixmap(square);
            starts_.setDevicePixelRatio(dpr);
            starts_.fill(Qt::transparent);
            QPainter sp(&starts_);
            minimapDrawStarts(sp, side, d);
        }
        // With 40 buildings in the layer and 43 visible, this draws those at index 40, 41 and 42.
        // If nothing is new, the paint comes down to copying two pixmaps.
        if (visible > layerCount_) {
            QPainter lp(&layer_);
            minimapDrawBuildings(lp, side, d, layerCount_, visible);
            layerCount_ = visible;
        }
        p.drawPixmap(0, 0, layer_);
        p.drawPixmap(0, 0, starts_);
    }

private:
    MinimapReplay* owner_;
    QPixmap scaled_;
    QPixmap layer_;   // the terrain and the first layerCount_ buildings
    qsizetype layerCount_ = 0;
    QPixmap starts_;  // the start markers, over everything
    double seconds_ = 0;
};

MinimapReplay::MinimapReplay(const QJsonObject& analysis, QWidget* parent) : QWidget(parent), analysis_(analysis) {
    setObjectName(QStringLiteral("minimapReplay"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // The layout and the ticker must both exist before rebuild(), which stops the ticker and adds
    // the content to the layout.
    ticker_ = new MinimapTicker(this);
    connect(ticker_, &MinimapTicker::ticked, this, &MinimapReplay::step);
    rebuild();
}

MinimapReplay::~MinimapReplay() = default;

// The replacement playback has not been told the length of the loaded game, so it is reset with it
// before step() reads the time.
void MinimapReplay::setClock(MinimapPlayback::Clock clock) {
    playback_ = MinimapPlayback(std::move(clock));
    playback_.reset(data_.length);
    step();
}

void MinimapReplay::setAnalysis(const QJsonObject& analysis) {
    analysis_ = analysis;
    rebuild();
}

// Throws away the controls and the state of the previous analysis and builds new ones. It is used
// both by the constructor and by setAnalysis().
void MinimapReplay::rebuild() {
    // Raised first, so that a terrain build still queued for the previous analysis finds another
    // number and gives up.
    ++generation_;
    ticker_->stop();
    terrainImage_ = QImage();
    data_ = MinimapData::decode(analysis_);
    playback_.reset(data_.length);
    // Neither value is a real count or time, so step() sees a change and fills the view even at
    // time 0 with no buildings.
    shownBuildings_ = -1;
    shownSeconds_ = -1;
    // In the constructor, or on a hidden page, the game time must not advance; showEvent() resumes
    // it.
    if (!isVisible()) playback_.suspend();

    // Deleted from the event loop rather than here, so a control of the old content may still be
    // on the call stack when a rebuild starts.
    if (content_) content_->deleteLater();
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    // refreshControls() and step() test canvas_ alone before touching the controls. It must
    // therefore be null whenever the controls do not exist, as in the branch without a map.
    canvas_ = nullptr;
    slider_ = nullptr;
    clock_ = nullptr;
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    if (!data_.hasMap) {
        auto* none = new KitLabel(QStringLiteral("该录像无地图地形数据"), 13, 400,
                                  Kit::themed(&ThemeGradientExt::subText), content_);
        none->setObjectName(QStringLiteral("minimapNoMap"));
        col->addWidget(none);
        return;
    }

    canvas_ = new MinimapCanvas(this);
    // The constructor needed the replay as its owner; the canvas then moves under content_, so
    // that it is deleted together with the other controls.
    canvas_->setParent(content_);
    col->addWidget(canvas_);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    // Play and pause are two buttons in the same place with the same slot; refreshControls() shows
    // the one that fits the state.
    playButton_ = new KitIconButton(QStringLiteral("play_arrow"), 24, [] { return Kit::colors().primary; }, content_);
    playButton_->setObjectName(QStringLiteral("minimapPlay"));
    connect(playButton_, &QAbstractButton::clicked, this, &MinimapReplay::toggle);
    controls->addWidget(playButton_);
    pauseButton_ = new KitIconButton(QStringLiteral("pause"), 24, [] { return Kit::colors().primary; }, content_);
    pauseButton_->setObjectName(QStringLiteral("minimapPause"));
    connect(pauseButton_, &QAbstractButton::clicked, this, &MinimapReplay::toggle);
    controls->addWidget(pauseButton_);
    slider_ = new QSlider(Qt::Horizontal, content_);
    slider_->setObjectName(QStringLiteral("minimapSlider"));
    const bool hasLength = data_.length > 0;
    // The range is in tenths of a second, rounded up so that the end can be reached: 90.25 seconds
    // give 902.5 and so 903 steps. The limit of 2e9 stays below the largest int. Without a length
    // the slider is disabled and keeps a range of 0 to 10.
    slider_->setRange(0, hasLength ? safe::clampInt(std::min(std::ceil(data_.length * kMinimapSliderSteps), 2e9))
                                   : kMinimapSliderSteps);
    slider_->setEnabled(hasLength);
    // valueChanged also fires when step() moves the slider. The flag keeps that from coming back
    // as a seek, which would pull the playback to the nearest slider position on each frame.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (!updatingSlider_) seek(static_cast<double>(v) / kMinimapSliderSteps);
    });
    controls->addWidget(slider_, 1);

    auto* minus = new KitIconButton(QStringLiteral("remove"), 18, [] { return Kit::colors().primary; }, content_);
    minus->setObjectName(QStringLiteral("minimapSlower"));
    connect(minus, &QAbstractButton::clicked, this, [this] { changeSpeed(-1); });
    controls->addWidget(minus);
    speedLabel_ = new KitLabel(QString(), 13, 700, std::nullopt, content_);
    speedLabel_->setObjectName(QStringLiteral("minimapSpeed"));
    speedLabel_->setMinimumWidth(32);
    speedLabel_->setAlignment(Qt::AlignCenter);
    controls->addWidget(speedLabel_);
    auto* plus = new KitIconButton(QStringLiteral("add"), 18, [] { return Kit::colors().primary; }, content_);
    plus->setObjectName(QStringLiteral("minimapFaster"));
    connect(plus, &QAbstractButton::clicked, this, [this] { changeSpeed(+1); });
    controls->addWidget(plus);
    auto* all = new KitIconButton(QStringLiteral("fast_forward"), 22, [] { return Kit::colors().primary; }, content_);
    all->setObjectName(QStringLiteral("minimapShowAll"));
    all->setToolTip(QStringLiteral("显示全部"));
    connect(all, &QAbstractButton::clicked, this, &MinimapReplay::showAll);
    controls->addWidget(all);
    col->addLayout(controls);

    auto* clockRow = new QHBoxLayout;
    clock_ = new KitLabel(QString(), 12, 500, Kit::themed(&ThemeGradientExt::subText), content_);
    clock_->setObjectName(QStringLiteral("minimapClock"));
    clockRow->addWidget(clock_);
    clockRow->addStretch(1);
    if (data_.isFallback)
        clockRow->addWidget(
            new KitLabel(QStringLiteral("纯色地图"), 12, 400, Kit::themed(&ThemeGradientExt::subText), content_));
    col->addLayout(clockRow);

    if (!data_.starts.isEmpty()) {
        auto* legend = new QWidget(content_);
        legend->setObjectName(QStringLiteral("minimapLegend"));
        auto* wrap = new WrapLayout(12, 6, legend);
        wrap->setContentsMargins(0, 0, 0, 0);
        for (const MinimapStart& s : data_.starts) {
            auto* entry = new QWidget(legend);
            auto* row = new QHBoxLayout(entry);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(4);
            row->addWidget(KitLabel::icon(QStringLiteral("circle"), 9, QColor::fromRgba(s.color), entry));
            row->addWidget(new KitLabel(s.name, 12, 400, std::nullopt, entry));
            wrap->addWidget(entry);
        }
        col->addWidget(legend);
    }

    // This only queues the terrain. The two calls after it fill in the buttons, speed, clock and
    // map at once.
    buildTerrainLater();
    refreshControls();
    step();
}

void MinimapReplay::buildTerrainLater() {
    // Built in a later turn of the event loop, so the card shows at once on the plain colour.
    const quint64 generation = generation_;
    // With `this` as context the timer does not fire after the widget is gone. The generation
    // covers the other case, a widget that has meanwhile received a different analysis.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != generation_) return;
        QImage image = minimapTerrainImage(data_);
        // When no image can be made, terrainReady() stays false and the map remains on the plain
        // colour.
        if (image.isNull()) return;
        terrainImage_ = std::move(image);
        if (canvas_) {
            canvas_->dropImage();
            canvas_->update();
        }
    });
}

QString MinimapReplay::clockText() const {
    // The cast lets this const method call shownTime() on a non-const playback.
    auto& pb = const_cast<MinimapPlayback&>(playback_);
    return MinimapPlayback::formatTime(pb.shownTime()) + QStringLiteral(" / ") +
           MinimapPlayback::formatTime(data_.length);
}

void MinimapReplay::refreshControls() {
    if (!canvas_) return;
    const bool playing = playback_.playing();
    playButton_->setVisible(!playing);
    pauseButton_->setVisible(playing);
    speedLabel_->setText(QString::number(playback_.speed()) + QStringLiteral("×"));
}

// Reads the playback once and passes on only what changed: the canvas is repainted when the number
// of buildings differs, and the slider and clock are updated when the shown time differs.
void MinimapReplay::step() {
    if (!canvas_) return;
    const double seconds = playback_.currentTime();
    const qsizetype visible = data_.visibleCount(seconds);
    // The square changes only when a building appears or goes; at low speeds that is seldom.
    if (visible != shownBuildings_) {
        shownBuildings_ = visible;
        // Between two changes the canvas keeps this older time. That does no harm, since it gives
        // the same building count if the widget is repainted for another reason.
        canvas_->setSeconds(seconds);
        canvas_->update();
    }
    const double shown = playback_.shownTime();
    if (shown != shownSeconds_) {
        shownSeconds_ = shown;
        // Without a length the position is limited to one second, which matches the slider's
        // stand-by range of 10 steps.
        const double max = data_.length > 0 ? data_.length : 1.0;
        updatingSlider_ = true;
        // The range is capped (a game's length comes from the analysis); so is the position.
        slider_->setValue(safe::clampInt(
            std::min(std::clamp(shown, 0.0, max) * kMinimapSliderSteps, static_cast<double>(slider_->maximum()))));
        updatingSlider_ = false;
        const QString text = clockText();
        if (clock_->text() != text) clock_->setText(text);
    }
    // If the playback stopped without a button press while frames were still coming, the ticker is
    // stopped here and the play button comes back.
    if (!playback_.playing() && ticker_->state() == QAbstractAnimation::Running) {
        ticker_->stop();
        refreshControls();
    }
}

// Starts or stops the ticker to match the state; call it after anything that may change whether
// the playback plays.
void MinimapReplay::syncTicker() {
    if (playback_.playing() && isVisible()) {
        if (ticker_->state() != QAbstractAnimation::Running) ticker_->start();
    } else {
        ticker_->stop();
    }
}

// The playback changes first, because syncTicker() and refreshControls() both read playing() from
// it.
void MinimapReplay::toggle() {
    playback_.toggle();
    syncTicker();
    refreshControls();
    step();
}

// Jumping back is handled by the canvas, which rebuilds its layer when fewer buildings are
// visible.
void MinimapReplay::seek(double seconds) {
    playback_.seek(seconds);
    step();
}

void MinimapReplay::changeSpeed(int step) {
    playback_.changeSpeed(step);
    refreshControls();
    // The parameter hides the method of the same name, hence this->.
    this->step();
}

void MinimapReplay::showAll() {
    playback_.showAll();
    syncTicker();
    refreshControls();
    step();
}

void MinimapReplay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Resumed before syncTicker(), which reads the playback's state. Qt has already marked the
    // widget visible when the show event arrives.
    playback_.resume();
    syncTicker();
}

void MinimapReplay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    playback_.suspend();
    // Stopped directly instead of through syncTicker(): for a minimised window Qt can send a hide
    // event while isVisible() is still true.
    ticker_->stop();
}
