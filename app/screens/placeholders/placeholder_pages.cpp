/*
 * Shows a title, a note that the page is still being built, and a button that leaves the page.
 */
#include "screens/placeholders/placeholder_pages.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/navigator.h"
#include "widgets/page_kit.h"

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    setObjectName(QStringLiteral("placeholder"));
    auto* layout = new QVBoxLayout(this);
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The navigator is looked up at the click, because the page need not sit inside one yet while
    // it is constructed. Without one the click does nothing.
    connect(back, &QPushButton::clicked, this, [this] {
        if (auto* nav = Navigator::of(this)) nav->pop();
    });
    auto* label = new KitLabel(title, 22, 700, std::nullopt, this);
    auto* note = new KitLabel(QStringLiteral("此页面尚在建设中"), this);
    layout->addWidget(back);
    layout->addWidget(label);
    layout->addWidget(note);
    layout->addStretch(1);
}
