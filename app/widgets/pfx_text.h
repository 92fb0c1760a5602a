#pragma once

// Player names drawn with their server-assigned effects. PfxText draws a text with an effect
// (and, when asked, the particle layer around it); PfxName is the name element of player lists:
// the name, the badge and the marker of effects only the web client can draw.
//
// Glows, sways and particles paint beyond the element's box without changing the layout (through
// a KitOverlay). Animated elements tick only while they are shown: hidden names keep no timer.

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "models/player_fx.h"
#include "widgets/pfx_effects.h"
#include "widgets/pfx_paint.h"

class KitOverlay;
class QLabel;
class PfxText;

// The one clock and timer of every animated name. The timer runs only while some shown name
// animates. Tests set the clock by hand and tick explicitly.
class PfxTicker : public QObject {
    Q_OBJECT
public:
    // 25 frames a second: smooth for flashes, flicker and sways, and light on the processor
    // (slower effects change less often still, see PfxText).
    static constexpr int kDefaultIntervalMs = 40;

    static PfxTicker& instance();
    // Milliseconds of a monotonic clock, or the manual time when one is set.
    static qint64 now();
    static void setManualClock(std::optional<qint64> ms);

    void subscribe(PfxText* text);
    void unsubscribe(PfxText* text);
    bool isRunning() const { return timer_.isActive(); }
    int subscriberCount() const { return static_cast<int>(subscribers_.size()); }
    void setInterval(int ms);
    int interval() const { return timer_.interval(); }
    // Advances every subscribed name to now.
    void tick();
    // Collects what the names need repainted during a tick, so each widget repaints once.
    void markDirty(QWidget* widget, const QRegion& region);

    // A few rectangles covering `rects`.
    static QRegion coalesce(QList<QRect> rects);

private:
    PfxTicker();
    QTimer timer_;
    QSet<PfxText*> subscribers_;
    QHash<QWidget*, QList<QRect>> dirty_;
    QList<QPointer<QWidget>> dirtyWidgets_;
};

class PfxText : public QWidget {
    Q_OBJECT
public:
    PfxText(const QString& text, std::optional<PlayerFx> fx, PfxStyle style, std::optional<int> maxLines = 1,
            PfxOverflow overflow = PfxOverflow::Ellipsis, bool particles = false, QWidget* parent = nullptr);
    ~PfxText() override;

    void setText(const QString& text);
    void setFx(std::optional<PlayerFx> fx);
    void setTextStyle(PfxStyle style);
    QString text() const { return text_; }
    const std::optional<PlayerFx>& fx() const { return fx_; }
    const PfxPlan& plan() const { return plan_; }
    // The text as shown (after cutting to the width).
    QString shownText() const;
    // The font the text is drawn in (the effect's size and weight times the text scale).
    QFont textFont() const;

    // The colour the glyphs are drawn in now (the effect's or the caller's, else the theme's text
    // colour, held to what the name lies on), before any blink; the glow keeps its own colours.
    QColor shownColor() const;

    // Whether the element takes part in the animation ticks now.
    bool isAnimating() const { return subscribed_; }
    // The controller values of the frame on screen (as of the last tick).
    const PfxFrameValues& shownValues() const { return values_; }
    // The text's box in widget coordinates.
    QRectF textBox() const;
    // How far the effect may paint beyond the widget's box.
    QMargins overflowMargins() const;
    // Paints the whole effect as it looks `elapsedMs` after it started, with the text box's
    // top-left corner at `origin` (the widget's own layout decides the box's size).
    void paintFrame(QPainter& p, QPointF origin, qint64 elapsedMs);
    // The effect at `elapsedMs` on its own, with room for its glows; `textOrigin` receives the
    // text box's position in the image.
    QImage renderFrame(qint64 elapsedMs, QPointF* textOrigin = nullptr, QColor background = Qt::transparent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PfxTicker;
    struct Controller {
        std::optional<PfxAnimTiming> timing;
        qint64 startedAt = 0;
        qint64 pausedElapsed = 0;
        bool running = false;
        bool started = false;
        qint64 elapsed(qint64 now) const { return running ? now - startedAt : pausedElapsed; }
    };

    void rebuild();
    void restyle();
    void startControllers();
    void pauseControllers();
    void updateSubscription();
    void onTick(qint64 now);
    PfxFrameValues valuesAt(qint64 now) const;
    PfxFrameValues valuesAfter(qint64 elapsedMs) const;
    void paintAt(QPainter& p, QPointF origin, const PfxFrameValues& v, const QRegion* dirty = nullptr);
    QRectF paintedRect(const PfxFrame& f) const;  // relative to the text box
    bool needsOverlay() const;
    double maxShadowReach() const;
    QColor defaultColor() const;
    // `c` held to what the name lies on (Kit::readableOn): the fill of a pale glowing name darkens
    // on a white card, a dark one lightens on a dark card.
    QColor inkOf(const QColor& c) const;
    // `f` as it is drawn on what the name lies on (see the definition).
    PfxFrame onGround(PfxFrame f) const;
    // What the name lies on (Kit::groundsOf), found once until forgetGround.
    const QList<QColor>& grounds() const;
    bool lightGround() const;
    double blinkFloor(const QColor& ink) const;
    const QList<QColor>& shownGradient() const;
    // What the name lies on changed (placed, shown, a new theme): the inks are found again.
    void forgetGround();

    QString text_;
    std::optional<PlayerFx> fx_;
    PfxStyle style_;
    std::optional<int> maxLines_;
    PfxOverflow overflow_;
    bool particles_;
    PfxPlan plan_;
    mutable PfxGlyphs glyphs_;
    PfxArcCache arcs_;
    Controller base_, blink_, marquee_, overlay_;
    PfxFrameValues values_;
    PfxFrame lastFrame_;  // the frame last painted for
    PfxFrame frame_;      // the frame at values_
    QRectF lastPainted_;
    mutable std::optional<QList<QColor>> grounds_;
    mutable QHash<QRgb, QRgb> inks_;
    mutable std::optional<std::pair<QRgb, double>> blinkFloor_;
    mutable std::optional<QList<QColor>> gradient_;
    QPointer<KitOverlay> halo_;
    bool subscribed_ = false;
    bool shown_ = false;
};

// The small badge after a name.
class PfxBadge : public QWidget {
    Q_OBJECT
public:
    PfxBadge(const QString& text, std::optional<QColor> color, QWidget* parent = nullptr);
    QColor fillColor() const;
    QColor textColor() const;
    // Black87 on bright fills, white on dark ones.
    static QColor textColorOn(const QColor& fill);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    std::optional<QColor> color_;
};

// A player's name in a list: the name with its effect (no particles), its badge, and for an
// effect the native client cannot draw, the plain name with a marker explaining why.
class PfxName : public QWidget {
    Q_OBJECT
public:
    PfxName(const QString& name, std::optional<PlayerFx> fx, PfxStyle style, int maxLines = 1,
            PfxOverflow overflow = PfxOverflow::Ellipsis, QWidget* parent = nullptr);

    // A badge colour: "#"-less or "#"-prefixed six hexadecimal digits, opaque; else none.
    static std::optional<QColor> parseBadgeColor(const std::optional<QString>& text);
    bool isDrawable() const { return drawable_; }
    bool isWebOnly() const { return webOnly_; }
    PfxText* namePart() const { return name_; }
    PfxBadge* badge() const { return badge_; }
    QLabel* marker() const { return marker_; }

private:
    PfxText* name_ = nullptr;
    PfxBadge* badge_ = nullptr;
    QLabel* marker_ = nullptr;
    bool drawable_ = false;
    bool webOnly_ = false;
};
