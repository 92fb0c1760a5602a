#pragma once

#include <QColor>
#include <QJsonObject>
#include <QWidget>
#include <array>

class MinimapReplay;

// The seven-axis radar of one player's abilities.
class ReplayRadar : public QWidget {
    Q_OBJECT
public:
    ReplayRadar(const QJsonObject& radar, QColor lineColor, QWidget* parent = nullptr);
    const std::array<double, 7>& values() const { return values_; }
    QSize sizeHint() const override { return {320, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<double, 7> values_;
    QColor line_;
};

// One replay analysis: the match's settings, resignations, the minimap, the age-up comparison,
// one card per human player and the chat. It keeps nothing of its own beyond what it shows.
class ReplayAnalysisView : public QWidget {
    Q_OBJECT
public:
    explicit ReplayAnalysisView(const QJsonObject& analysis, QWidget* parent = nullptr);

    MinimapReplay* minimap() const { return minimap_; }

private:
    QWidget* gameInfoCard(const QJsonObject& analysis);
    QWidget* playerCard(const QJsonObject& player, const QJsonObject& stats);

    MinimapReplay* minimap_ = nullptr;
};
