#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;
class DesktopHoverCard;

// The first page of the shell's tools pane: one card per feature page, for the community chosen
// in the top bar. A card whose feature the community has switched off stays visible and only
// says so. The pages open on top of this one, in the tools pane's navigator.
class DesktopToolsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardWidth = 252;
    static constexpr int kGap = 12;
    static constexpr int kSectionGap = 24;

    explicit DesktopToolsScreen(QWidget* parent = nullptr);

    // The cards as shown, in order (empty while no community is selected).
    QList<DesktopHoverCard*> cards() const { return cards_; }
    // The title of a card (its object name is the same).
    static QString cardTitle(const DesktopHoverCard* card);

private:
    void rebuild();

    QVBoxLayout* root_ = nullptr;
    QWidget* content_ = nullptr;
    QList<DesktopHoverCard*> cards_;
};
