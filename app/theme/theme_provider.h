#pragma once

#include <QObject>

// The theme in use. (Stand-in until the themes are built.)
class ThemeProvider : public QObject {
    Q_OBJECT
public:
    explicit ThemeProvider(QObject* parent = nullptr) : QObject(parent) {}
signals:
    void changed();
};
