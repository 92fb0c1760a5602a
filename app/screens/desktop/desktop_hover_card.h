#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;
class KitOverlay;

// A clickable card that lifts under the mouse and sinks while pressed: the cards of the tools
// home and the two large cards of the group home. The content does not take the mouse; the card
// does, so a press dragged off the card cancels the tap.
class DesktopHoverCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimMs = 140;
    static constexpr double kRadius = 12;

    DesktopHoverCard(QWidget* child, std::function<void()> onTap, const QColor& accent, QWidget* parent = nullptr);
    ~DesktopHoverCard() override;

    QWidget* child() const { return child_; }
    QColor accent() const { return accent_; }
    bool hovered() const { return hovered_; }
    bool pressed() const { return pressed_; }
    // Where the card rests for its state: 1 down while pressed, 2 up while hovered, else 0.
    double targetOffset() const;
    // The vertical offset and the hover look (0 rest .. 1 hovered) as drawn now.
    double offset() const { return offset_; }
    double glow() const { return glow_; }
    // The whole card drawn at this opacity (a dimmed card still reacts).
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setState(bool hovered, bool pressed);
    void animateTo();
    void placeChild();
    QRectF faceRect() const;

    QWidget* child_;
    std::function<void()> onTap_;
    QColor accent_;
    bool hovered_ = false;
    bool pressed_ = false;
    double offset_ = 0;
    double glow_ = 0;
    double fromOffset_ = 0;
    double fromGlow_ = 0;
    double opacity_ = 1.0;
    QVariantAnimation* anim_ = nullptr;
    QPointer<KitOverlay> shadow_;
};
