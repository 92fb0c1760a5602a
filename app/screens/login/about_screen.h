#pragma once

#include <QWidget>

// The introduction of the product and its main features, reached through the "/about" route. Its
// texts are fixed; only the theme changes how it looks.
class AboutScreen : public QWidget {
    Q_OBJECT
public:
    explicit AboutScreen(QWidget* parent = nullptr);
};
