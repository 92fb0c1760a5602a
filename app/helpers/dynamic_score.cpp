#include "helpers/dynamic_score.h"

#include <algorithm>
#include <limits>

#include "base/safe_number.h"

qint64 gameCount(Wins wins, Losses losses) {
    return safe::add(wins.n, losses.n);
}

DynamicScoreResult computeDynamicScore(double base, Wins wins, Losses losses) {
    DynamicScoreResult r;
    r.base = base;
    r.games = gameCount(wins, losses);
    // In doubles from here: exact for every count a person can play, and without overflow for any.
    const double games = static_cast<double>(wins.n) + static_cast<double>(losses.n);
    if (r.games >= 1) r.winrate = static_cast<double>(wins.n) / games;
    if (base > 10.0 || r.games < 3) {
        r.dynamicScore = base;
        r.delta = 0.0;
        return r;
    }
    r.delta = ((*r.winrate - 0.5) * 2.0) * (games / (games + 8.0));
    r.dynamicScore = std::clamp(base + r.delta, 1.0, 10.0);
    return r;
}
