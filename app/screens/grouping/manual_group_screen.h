#pragma once

#include "screens/placeholders/placeholder_pages.h"

// Manual grouping. (Stand-in until the grouping pages are built.)
class ManualGroupScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ManualGroupScreen(QWidget* parent = nullptr) : PlaceholderPage(QStringLiteral("手动分组"), parent) {}
};
