#include "helpers/dynamic_score.h"

#include <algorithm>

DynamicScoreResult computeDynamicScore(double base, Wins wins, Losses losses) {
    DynamicScoreResult r;
    r.base = base;
    r.games = wins.n + losses.n;
    const double games = static_cast<double>(r.games);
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
