#include "skarn_app.h"

#include <QKeyEvent>

#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "entry.h"
#include "screens/desktop/app_routes.h"
#include "screens/desktop/desktop_shell.h"
#include "state/app_scope.h"
#include "state/app_settings.h"
#include "theme/app_theme.h"
#include "theme/theme_provider.h"
#include "widgets/kit_style.h"
#include "widgets/navigator.h"

QStringList SkarnApp::routeNames() {
    QStringList names;
    for (const AppRoute& r : appRoutes()) names << r.name;
    return names;
}

double SkarnApp::textScaleFor(double uiScale, QSizeF size) {
    if (uiScale > 0) return std::clamp(uiScale, kMinTextScale, kMaxTextScale);  // +inf included
    const double shorter = std::min(size.width(), size.height());
    if (!(shorter > 0)) return 1.0;
    return std::clamp(shorter / 1080.0, 1.0, 1.5);
}

SkarnApp::SkarnApp(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Velkaro"));
    // One locale whatever the system's: numbers, dates and the score fields read and write the
    // same everywhere.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    setLocale(QLocale());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    nav_ = new Navigator(this);
    nav_->setRoutes(routeTable());
    Navigator::setRoot(nav_);
    layout->addWidget(nav_);

    AppScope& scope = AppScope::current();
    connect(&scope.theme(), &ThemeProvider::changed, this, &SkarnApp::applyTheme);
    connect(&scope.settings(), &AppSettings::changed, this, &SkarnApp::applyTextScale);

    // The window goes on screen at once on the theme's background; fonts, the style sheet and the
    // home page (the costly part of the start) follow in the first turn of the event loop, before
    // the first frame is painted.
    const AppThemeDef& def = scope.theme().current();
    QPalette pal = palette();
    if (!def.bgGradient.isEmpty()) pal.setColor(QPalette::Window, def.bgGradient.first());
    setPalette(pal);
    setAutoFillBackground(true);
    QTimer::singleShot(0, this, &SkarnApp::finishStart);
}

void SkarnApp::finishStart() {
    if (started_) return;
    started_ = true;
    applyTheme();
    applyTextScale();
    DesktopShellOptions options;
    options.selfTestArg = updateSelftestArg;
    // Made in the navigator it goes into: moved there afterwards, the whole shell would be
    // polished again under the application's style sheet.
    nav_->setHome(new DesktopShell(nav_, std::move(options)));
}

SkarnApp::~SkarnApp() {
    if (Navigator::root() == nav_) Navigator::setRoot(nullptr);
    Kit::setTextScale(1.0);
}

void SkarnApp::applyTheme() {
    Kit::applyTheme(AppScope::current().theme().current());
}

void SkarnApp::applyTextScale() {
    const double scale = textScaleFor(AppScope::current().settings().uiScale, QSizeF(size()));
    if (scale == textScale_) return;
    textScale_ = scale;
    Kit::setTextScale(scale);
}

void SkarnApp::keyPressEvent(QKeyEvent* event) {
    // With the focus on no widget the keys come to the window itself: Esc then goes to the
    // innermost navigator on screen, as it would from a widget of its page.
    if (Navigator::isEscape(event) &&
        Navigator::escape(nullptr)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SkarnApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyTextScale();
}
