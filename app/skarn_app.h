#pragma once

#include <QSizeF>
#include <QStringList>
#include <QWidget>

class Navigator;

// The root view: the theme in use, the text-scale rule, the home page and the named routes.
class SkarnApp : public QWidget {
    Q_OBJECT
public:
    explicit SkarnApp(QWidget* parent = nullptr);
    ~SkarnApp() override;

    Navigator* navigator() const { return nav_; }

    // The fourteen named routes, in the order of the route table.
    static QStringList routeNames();
    // A hand-set scale is held to this range: a settings file edited by hand can say anything,
    // and text 100000 times its size draws nothing but empty boxes.
    static constexpr double kMinTextScale = 0.5;
    static constexpr double kMaxTextScale = 2.0;
    // uiScale (within kMinTextScale..kMaxTextScale) when it is above 0; otherwise the window's
    // shorter side / 1080 within 1.0..1.5.
    static double textScaleFor(double uiScale, QSizeF logicalWindowSize);
    double textScale() const { return textScale_; }
    // Applies the theme and builds the home page now if the first turn of the event loop has not
    // done it yet (tests that look at the root view at once).
    void finishStart();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTheme();
    void applyTextScale();

    Navigator* nav_ = nullptr;
    double textScale_ = 1.0;
    bool started_ = false;
};
