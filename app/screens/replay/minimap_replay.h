#pragma once

#include <QAbstractAnimation>
#include <QImage>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "helpers/minimap_data.h"
#include "helpers/minimap_playback.h"

class QPainter;
class QSlider;
class KitLabel;
class KitIconButton;
class WrapLayout;

// How a building is marked: its size in tiles and whether it is drawn as an important one.
struct MinimapCategory {
    double size = 2.5;
    bool important = false;
    static MinimapCategory of(const QString& category);
    // The marker size at `scale` pixels per tile, held between 2 and 12 (important) or 9 times
    // the size.
    double markerSize(double scale) const;
};

// Paints the map into a square of `side` pixels: the terrain (or the colour of terrain 1 while
// the image is not ready), the buildings up to `seconds`, then the start markers.
void paintMinimap(QPainter& p, double side, const MinimapData& data, const QPixmap& terrain, double seconds);

class MinimapCanvas;

// Drives the playback while it runs: one step per animation frame, and only then.
class MinimapTicker : public QAbstractAnimation {
    Q_OBJECT
public:
    using QAbstractAnimation::QAbstractAnimation;
    int duration() const override { return -1; }

signals:
    void ticked();

protected:
    void updateCurrentTime(int) override { emit ticked(); }
};

// The minimap card of a replay analysis: the map square with the buildings appearing in game time,
// play/pause, a time slider, the speed stepper, show-all, the clock line and the legend.
class MinimapReplay : public QWidget {
    Q_OBJECT
public:
    explicit MinimapReplay(const QJsonObject& analysis, QWidget* parent = nullptr);
    ~MinimapReplay() override;

    // Starts over with another analysis: stopped at 0, at the initial speed, a new image.
    void setAnalysis(const QJsonObject& analysis);
    // Tests drive the playback clock.
    void setClock(MinimapPlayback::Clock clock);

    const MinimapData& data() const { return data_; }
    MinimapPlayback& playback() { return playback_; }
    bool terrainReady() const { return !terrainImage_.isNull(); }
    const QImage& terrainImage() const { return terrainImage_; }
    bool tickerRunning() const { return ticker_ && ticker_->state() == QAbstractAnimation::Running; }
    QString clockText() const;
    QSlider* slider() const { return slider_; }
    // What the square shows at the time now (the buildings drawn).
    qsizetype visibleBuildings() const { return shownBuildings_; }

    void toggle();
    void seek(double seconds);
    void changeSpeed(int step);
    void showAll();
    // Brings the view up to the playback's time (each frame while playing).
    void step();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void buildTerrainLater();
    void syncTicker();
    void refreshControls();

    QJsonObject analysis_;
    MinimapData data_;
    MinimapPlayback playback_;
    QImage terrainImage_;
    quint64 generation_ = 0;  // an image built for an earlier analysis is dropped
    qsizetype shownBuildings_ = -1;
    double shownSeconds_ = -1;

    QWidget* content_ = nullptr;
    MinimapCanvas* canvas_ = nullptr;
    KitIconButton* playButton_ = nullptr;
    KitIconButton* pauseButton_ = nullptr;
    QSlider* slider_ = nullptr;
    KitLabel* speedLabel_ = nullptr;
    KitLabel* clock_ = nullptr;
    MinimapTicker* ticker_ = nullptr;
    bool updatingSlider_ = false;
};
