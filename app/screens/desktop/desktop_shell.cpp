#include "screens/desktop/desktop_shell.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "skarn_app.h"
#include "widgets/navigator.h"

DesktopShell::DesktopShell(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Velkaro"), this);
    QFont f = title->font();
    f.setPixelSize(26);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    for (const QString& route : SkarnApp::routeNames()) {
        auto* button = new QPushButton(route, this);
        button->setObjectName(route);
        connect(button, &QPushButton::clicked, this, [route] {
            if (auto* nav = Navigator::root()) nav->pushNamed(route);
        });
        layout->addWidget(button);
    }
    layout->addStretch(1);
}
