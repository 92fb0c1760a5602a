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
    // uiScale when it is above 0; otherwise the window's shorter side / 1080 within 1.0..1.5.
    static double textScaleFor(double uiScale, QSizeF logicalWindowSize);
    double textScale() const { return textScale_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTheme();
    void applyTextScale();

    Navigator* nav_ = nullptr;
    double textScale_ = 1.0;
};
