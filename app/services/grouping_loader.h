#pragma once

#include <QCoro/QCoroTask>
#include <QHash>

#include "helpers/dynamic_score.h"
#include "models/community.h"

class Apis;

// The community's recent 4v4 results in its own lobby, since each player's last score change,
// turned into dynamic scores (helpers/grouping_scores.h). Failures of the server call reach the
// caller unchanged.
QCoro::Task<QHash<qint64, DynamicScoreResult>> loadGroupingDynamicScores(Apis& apis, Community community,
                                                                         qint64 maxMatches);
