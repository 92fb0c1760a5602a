#pragma once

// A believable replay analysis, made up from a seed: map and terrain runs, players with their
// statistics, buildings over the game, resignations and chat. The development server answers it,
// the tests read it, the fuzzing loop mutates it and the benchmark measures it.

#include <QJsonObject>
#include <QString>

struct ReplaySampleOptions {
    quint64 seed = 1;
    int mapSide = 120;
    int players = 4;
    int buildings = 240;  // over all players
    double duration = 1935;
};

QJsonObject sampleReplayAnalysis(const ReplaySampleOptions& options = {});
