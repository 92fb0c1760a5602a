#pragma once

// A believable replay analysis, made up from a seed: map and terrain runs, players with their
// statistics, buildings over the game, resignations and chat. The development server answers it,
// the tests read it, the fuzzing loop mutates it and the benchmark measures it.

#include <QJsonObject>
#include <QList>
#include <QString>

struct ReplaySamplePlayer {
    QString name;
    int team = 1;
};

struct ReplaySampleOptions {
    quint64 seed = 1;
    int mapSide = 120;
    int players = 4;
    int buildings = 240;  // over all players
    double duration = 1935;
    // Who played, when the analysis is of a known match: it takes the place of `players` (at most
    // eight). Without it the sample's own names play, the teams alternating.
    QList<ReplaySamplePlayer> roster{};
    int winningTeam = 1;
    // When the game was played, as the analysis writes it.
    QString date = QStringLiteral("2026-12-01 21:05");
};

QJsonObject sampleReplayAnalysis(const ReplaySampleOptions& options = {});
