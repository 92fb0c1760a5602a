#pragma once

// The app's shared objects over a fake server, for the statistics pages.

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "../grouping/grouping_fixture.h"
#include "theme/app_theme.h"
#include "widgets/kit_style.h"
#include "widgets/toast.h"

// The grouping pages' fixture, with a theme in use so that the pages paint in real colours.
struct StatsFixture : GroupingFixture {
    StatsFixture() { Kit::applyTheme(appThemes().at(0)); }
};

inline QJsonValue statsJson(const char* text) {
    const QJsonDocument d = QJsonDocument::fromJson(text);
    if (d.isNull()) qFatal("bad fixture: %s", text);
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}

inline QString toastText(QWidget* w) {
    Toast* t = Toast::current(w->window());
    return t ? t->message() : QString();
}

// The texts of the labels named `name` under `root`, in widget order.
template <typename Label>
QStringList textsOf(QWidget* root, const QString& name) {
    QStringList out;
    for (Label* l : root->findChildren<Label*>(name))
        if (l->isVisibleTo(root)) out << l->text();
    return out;
}
