#pragma once

#include "screens/placeholders/placeholder_pages.h"

// One-click grouping. (Stand-in until the grouping pages are built.)
class AutoGroupScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit AutoGroupScreen(QWidget* parent = nullptr) : PlaceholderPage(QStringLiteral("一键分组"), parent) {}
};
