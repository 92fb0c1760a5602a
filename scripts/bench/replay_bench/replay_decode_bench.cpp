// Cost of decoding a replay analysis for the minimap (map, terrain runs, starts, buildings) and
// building its terrain image, against parsing that analysis' JSON. Counted by callgrind around the
// measured step only:
//
//   valgrind --tool=callgrind --instr-atstart=no replay_decode_bench json 250 2000
//   valgrind --tool=callgrind --instr-atstart=no replay_decode_bench decode 250 2000
//
// The analysis is a 250 x 250 map with 2,000 buildings by default (map side, buildings).
#include <valgrind/callgrind.h>

#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "helpers/minimap_data.h"
#include "replay_sample.h"

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "json") != 0 && std::strcmp(argv[1], "decode") != 0)) {
        std::fprintf(stderr, "usage: %s json|decode [SIDE] [BUILDINGS]\n", argv[0]);
        return 2;
    }
    const int side = argc > 2 ? std::atoi(argv[2]) : 250;
    const int buildings = argc > 3 ? std::atoi(argv[3]) : 2000;
    const QByteArray body =
        QJsonDocument(sampleReplayAnalysis({.seed = 7, .mapSide = side, .players = 8, .buildings = buildings}))
            .toJson(QJsonDocument::Compact);
    if (std::strcmp(argv[1], "json") == 0) {
        CALLGRIND_START_INSTRUMENTATION;
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        CALLGRIND_STOP_INSTRUMENTATION;
        std::printf("bytes=%lld keys=%lld\n", static_cast<long long>(body.size()),
                    static_cast<long long>(doc.object().size()));
        return 0;
    }
    const QJsonObject analysis = QJsonDocument::fromJson(body).object();
    CALLGRIND_START_INSTRUMENTATION;
    const MinimapData data = MinimapData::decode(analysis);
    const QImage image = minimapTerrainImage(data);
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("map=%lldx%lld builds=%lld starts=%lld image=%dx%d\n", static_cast<long long>(data.mapWidth),
                static_cast<long long>(data.mapHeight), static_cast<long long>(data.builds.size()),
                static_cast<long long>(data.starts.size()), image.width(), image.height());
    return 0;
}
