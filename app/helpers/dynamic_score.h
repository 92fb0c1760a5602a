#pragma once

#include <QtGlobal>
#include <optional>

// Game counts as their own types, so that wins and losses cannot change places in a call.
struct Wins {
    explicit constexpr Wins(qint64 n) : n(n) {}
    qint64 n;
};
struct Losses {
    explicit constexpr Losses(qint64 n) : n(n) {}
    qint64 n;
};

// wins + losses, held at the ends of qint64: a reply may carry any two counts, and their sum must
// not overflow.
qint64 gameCount(Wins wins, Losses losses);

// A player's score corrected by the recent record.
struct DynamicScoreResult {
    double base = 0.0;
    double dynamicScore = 0.0;
    double delta = 0.0;  // the correction added (unclamped); 0 when the score is left as it is
    qint64 games = 0;
    std::optional<double> winrate;  // 0..1; absent without games
};

// The correction weighs the win rate by games / (games + 8): few games move the score little.
// Bases above 10 and records of fewer than 3 games leave the score unchanged.
DynamicScoreResult computeDynamicScore(double base, Wins wins, Losses losses);
