#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "widgets/navigator.h"

// An integer that tells its listeners when it changes.
class IntNotifier : public QObject {
    Q_OBJECT
public:
    explicit IntNotifier(int value = 0) : value_(value) {}
    int value() const { return value_; }
    void setValue(int value);

signals:
    void changed(int value);

private:
    int value_;
};

// A handle on a navigator that someone else creates: the shell attaches its pane navigators, and
// anyone may ask for the one currently attached (none before, and none once it is gone).
class NavigatorKey {
public:
    Navigator* currentState() const { return nav_.data(); }
    void attach(Navigator* nav) { nav_ = nav; }

private:
    QPointer<Navigator> nav_;
};

// The shell's pane: 0 dashboard, 1 grouping, 2 tools, 3 settings. The shell clamps other values.
extern IntNotifier kDesktopNav;
extern NavigatorKey kGroupNav;
extern NavigatorKey kToolsNav;

// Shows the tools pane and opens the community's voice rooms on top of whatever it shows.
void goToVoiceRoom(const QString& communitySlug);
