/*
 * Awaits one community winrate query and turns its rows into scores, keeping no state between
 * calls.
 */
#include "services/grouping_loader.h"

#include "api/apis.h"
#include "helpers/grouping_scores.h"

QCoro::Task<QHash<qint64, DynamicScoreResult>> loadGroupingDynamicScores(Apis& apis, Community community,
                                                                         qint64 maxMatches) {
    WinrateQuery q;
    q.roomName = community.roomName.value_or(QString());
    q.maxMatches = maxMatches;
    q.minDuration = MinDuration::automatic();
    q.filterMode = false;
    q.only4v4 = true;
    q.cutSinceScore = true;
    q.forceRefresh = true;
    // The coroutine owns its copy of community, but apis is a reference and must outlive this
    // await.
    const QList<QJsonObject> rows = co_await apis.communityWinrate(community.id, q);
    co_return dynamicScoresFromRows(rows);
}
