// A player's ladder reply with N ladders: the JSON parse, the reply's key order and the ladder
// lines, each timed on the wall clock over a few runs (min, median, max in milliseconds).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "json/json_readers.h"
#include "services/analytics_format.h"

namespace {

QByteArray ladderReply(int n) {
    QByteArray out = R"({"topRating":1800,"ratings":{)";
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        // Names in no sorted order, as a reply lists them.
        out += "\"ladder_" + QByteArray::number((qint64(i) * 7919) % 1000003) +
               "\":{\"rating\":" + QByteArray::number(1000 + i % 900) + ",\"wins\":" + QByteArray::number(i % 50) +
               ",\"losses\":" + QByteArray::number(i % 37) + '}';
    }
    return out + "}}";
}

void report(const char* name, int n, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("ladders=%d %s_ms min=%.1f median=%.1f max=%.1f\n", n, name, ms.front(), ms[ms.size() / 2], ms.back());
}

std::vector<double> timed(int runs, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        work();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 80000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const QByteArray body = ladderReply(n);
    std::printf("ladders=%d bytes=%lld\n", n, qint64(body.size()));
    QJsonObject parsed;
    report("parse", n, timed(runs, [&] { parsed = QJsonDocument::fromJson(body).object(); }));
    QStringList order;
    report("key_order", n, timed(runs, [&] { order = J::keyOrder(body, {QStringLiteral("ratings")}); }));
    qsizetype lines = 0;
    report("ladder_lines", n, timed(runs, [&] { lines = ladder::ladderLines(parsed, order).size(); }));
    if (order.size() != n || lines != n) {
        std::fprintf(stderr, "read %lld keys and %lld lines of %d ladders\n", qint64(order.size()), qint64(lines), n);
        return 1;
    }
    return 0;
}
