/*
 * Turns the JSON analysis of a match into plain data the minimap can draw, and paints the terrain
 * from it. MinimapData::decode expands the run-length terrain, then matches each human player to a
 * stats entry and collects start markers and buildings in the player's colour. Bad fields are
 * replaced by defaults or skipped, so one of them does not stop the decode. visibleCount and
 * minimapTerrainImage rely on what decode leaves behind: buildings sorted by time, and exactly
 * width times height tiles.
 */
#include "helpers/minimap_data.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

#include "base/safe_number.h"
#include "json/json_readers.h"

namespace {

// Indexed by terrain id, 0 to 51; minimapTerrainColor checks the range before it reads here.
constexpr QRgb kMinimapTerrainColors[52] = {
    0xFF1A1A2E, 0xFF4A7C59, 0xFF3D6B4F, 0xFF2D5A3A, 0xFF5A8F6A, 0xFF6B9F7A, 0xFF8FB99A, 0xFFC2B280, 0xFFB5A56E,
    0xFFD4C89A, 0xFFE8D5A3, 0xFF2196F3, 0xFF1565C0, 0xFF1B5E20, 0xFF2E7D32, 0xFF388E3C, 0xFF4CAF50, 0xFF795548,
    0xFF6D4C41, 0xFF5D4037, 0xFF8D6E63, 0xFFFF8F00, 0xFF9E9E9E, 0xFFF44336, 0xFF37474F, 0xFFE0E0E0, 0xFFBBDEFB,
    0xFF90CAF9, 0xFFA5D6A7, 0xFF80CBC4, 0xFFCFD8DC, 0xFFB0BEC5, 0xFF78909C, 0xFF1B5E20, 0xFF2E7D32, 0xFF33691E,
    0xFF827717, 0xFF4E342E, 0xFF3E2723, 0xFF006064, 0xFFFFE082, 0xFFC8A96E, 0xFF5A7D3A, 0xFF7A9A4A, 0xFF4A6D2A,
    0xFF6A8D3A, 0xFF8A6D3B, 0xFF9A7D4B, 0xFF6A4D2B, 0xFF3A5D2A, 0xFF2A4D1A, 0xFF1A3D0A,
};
constexpr QRgb kMinimapDefaultPlayerColor = 0xFF2196F3;

// A whole number by the readers' rule (numeric text is its number); anything else is 0. Held to
// what a tile count can need so that a huge count never overflows on the way.
qint64 minimapWholeOf(const QJsonValue& v) {
    constexpr qint64 kLimit = 4'000'000'000'000'000;
    return std::clamp<qint64>(J::intOf(v).value_or(0), -kLimit, kLimit);
}

// An absent or null side gives the fallback; a fractional one that intOf does not take is cut
// toward zero, 96.9 to 96. The clamp comes before the cast because converting a double outside the
// qint64 range is undefined; decode later refuses sides that large.
qint64 minimapSideOf(const QJsonObject& map, const QString& key, qint64 fallback) {
    const QJsonValue v = map.value(key);
    if (v.isNull() || v.isUndefined()) return fallback;
    const auto whole = J::intOf(v);
    if (whole) return *whole;
    const auto real = J::realOf(v);
    if (real && std::isfinite(*real)) return static_cast<qint64>(std::trunc(std::clamp(*real, -4e15, 4e15)));
    return fallback;
}

void minimapDecodeTerrain(MinimapData& out, const QJsonArray& runs) {
    // decode has already held both sides to 1..1024, so the product is at most 1,048,576 and fits
    // the reservation.
    const auto tiles = static_cast<std::size_t>(out.mapWidth * out.mapHeight);
    out.terrain.reserve(tiles);
    for (const QJsonValue& run : runs) {
        if (out.terrain.size() >= tiles) break;
        if (!run.isArray()) continue;
        const QJsonArray pair = run.toArray();
        if (pair.size() < 2) continue;
        const qint64 id = minimapWholeOf(pair.at(0));
        const qint64 count = minimapWholeOf(pair.at(1));
        if (count <= 0) continue;
        // Clamped before narrowing to qint16: 65791 would otherwise wrap to 255 and be drawn
        // black, while 256 takes the colour of id 1.
        const auto held = static_cast<qint16>(std::clamp<qint64>(id, -1, 256));
        // A run longer than the space left is cut, so a count of 50 with 10 tiles to go adds 10.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), tiles - out.terrain.size());
        out.terrain.insert(out.terrain.end(), n, held);
    }
    out.terrain.resize(tiles, MinimapData::kDefaultTerrain);
}

}  // namespace

double replayNumber(const QJsonValue& value) {
    const auto d = J::realOf(value);
    return d && std::isfinite(*d) ? *d : 0.0;
}

QRgb minimapTerrainColor(qint64 id) {
    // 255 lies outside the table, so it has to be tested before the range check, which would give
    // it the colour of id 1.
    if (id == 255) return 0xFF000000;
    if (id < 0 || id > 51) return kMinimapTerrainColors[1];
    return kMinimapTerrainColors[id];
}

QRgb colorFromHex(const QJsonValue& value, QRgb missing, QRgb invalid) {
    QString text = J::textOf(value).value_or(QString());
    if (text.isEmpty()) return missing;
    // A lone "#" is empty from here on and gives `invalid`, not `missing`. "#2196F3" becomes
    // "FF2196F3", while eight digits keep their own alpha.
    text.remove(u'#');
    if (text.size() == 6) text.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 16);
    // Base 16 parsing in Qt accepts a "0x" prefix, so that form is turned down explicitly.
    if (!ok || text.isEmpty() || text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) return invalid;
    return static_cast<QRgb>(v & 0xFFFFFFFFu);
}

QJsonObject replayStatsFor(const QJsonObject& player, const QJsonObject& playerStats) {
    const QJsonValue number = player.value(QStringLiteral("playerNumber"));
    if (const auto key = J::textOf(number)) {
        const QJsonValue entry = playerStats.value(*key);
        if (entry.isObject()) return entry.toObject();
    }
    // Second attempt, for JSON numbers only: the key is written as a plain decimal integer, in
    // case the text form above found no entry.
    if (const auto whole = number.isDouble() ? safe::toInt64(number.toDouble()) : std::nullopt) {
        const QJsonValue entry = playerStats.value(QString::number(*whole));
        if (entry.isObject()) return entry.toObject();
    }
    return {};
}

QList<QJsonObject> replayHumanPlayers(const QJsonObject& analysis) {
    const QJsonValue humans = analysis.value(QStringLiteral("humanPlayers"));
    if (humans.isArray()) return J::objectsOf(humans.toArray());
    QList<QJsonObject> out;
    const QJsonValue all = analysis.value(QStringLiteral("players"));
    if (!all.isArray()) return out;
    for (const QJsonObject& p : J::objectsOf(all.toArray())) {
        const QJsonValue human = p.value(QStringLiteral("isHuman"));
        if (human.isBool() && !human.toBool()) continue;
        out.append(p);
    }
    return out;
}

MinimapData MinimapData::decode(const QJsonObject& analysis) {
    MinimapData out;
    const QJsonValue mapValue = analysis.value(QStringLiteral("mapReplay"));
    if (mapValue.isObject()) {
        const QJsonObject map = mapValue.toObject();
        const QJsonValue fallback = map.value(QStringLiteral("isFallback"));
        out.isFallback = fallback.isBool() && fallback.toBool();
        out.mapWidth = minimapSideOf(map, QStringLiteral("mapWidth"), 0);
        // A map that gives only its width is taken as square.
        out.mapHeight = minimapSideOf(map, QStringLiteral("mapHeight"), out.mapWidth);
        out.hasMap = out.mapWidth >= 1 && out.mapHeight > 0 && out.mapWidth <= kMaxSide && out.mapHeight <= kMaxSide;
        if (!out.hasMap) {
            out.mapWidth = 0;
            out.mapHeight = 0;
        } else {
            const QJsonValue runs = map.value(QStringLiteral("terrainRLE"));
            // Without a usable run list each tile still gets the default id, so a map of known
            // size is drawn in one colour.
            minimapDecodeTerrain(out, runs.isArray() ? runs.toArray() : QJsonArray());
        }
    }

    const QJsonValue result = analysis.value(QStringLiteral("result"));
    if (result.isObject())
        out.length = std::max(0.0, replayNumber(result.toObject().value(QStringLiteral("duration"))));

    const QJsonValue statsValue = analysis.value(QStringLiteral("playerStats"));
    const QJsonObject allStats = statsValue.isObject() ? statsValue.toObject() : QJsonObject();
    for (const QJsonObject& player : replayHumanPlayers(analysis)) {
        const QJsonObject stats = replayStatsFor(player, allStats);
        const QJsonValue positionsValue = stats.value(QStringLiteral("buildPositions"));
        if (!positionsValue.isArray()) continue;
        struct Position {
            double time, x, y;
            QJsonValue category;
        };
        std::vector<Position> positions;
        for (const QJsonValue& v : positionsValue.toArray()) {
            if (!v.isObject()) continue;
            const QJsonObject o = v.toObject();
            positions.push_back({replayNumber(o.value(QStringLiteral("time"))),
                                 replayNumber(o.value(QStringLiteral("x"))), replayNumber(o.value(QStringLiteral("y"))),
                                 o.value(QStringLiteral("buildingCategory"))});
        }
        if (positions.empty()) continue;
        // Stable, so buildings with equal times keep the reply's order; the first one after
        // sorting stands for the player's start.
        std::stable_sort(positions.begin(), positions.end(),
                         [](const Position& a, const Position& b) { return a.time < b.time; });

        const QRgb color = colorFromHex(player.value(QStringLiteral("colorHex")), kMinimapDefaultPlayerColor,
                                        kMinimapDefaultPlayerColor);
        const QString name = J::textOf(player.value(QStringLiteral("name"))).value_or(QString());
        const Position& first = positions.front();
        // replayNumber turns a missing coordinate into 0, so 0 is not accepted as a start
        // position.
        if (first.x > 0 && first.y > 0) out.starts.append({name, first.x, first.y, color});
        for (const Position& p : positions) {
            if (p.x < 0 || p.y < 0 || p.x >= kBuildBound || p.y >= kBuildBound) continue;
            const QString category = J::textOf(p.category).value_or(QStringLiteral("default"));
            out.builds.append({p.time, p.x, p.y, color, category});
        }
    }
    // Builds were appended player by player, each group sorted on its own; the binary search in
    // visibleCount needs one order across all players.
    std::stable_sort(out.builds.begin(), out.builds.end(),
                     [](const MinimapBuild& a, const MinimapBuild& b) { return a.time < b.time; });
    return out;
}

qsizetype MinimapData::visibleCount(double seconds) const {
    // upper_bound also counts a building placed exactly at `seconds`: with times 1, 5, 5, 9 and 5
    // seconds the result is 3.
    const auto it = std::upper_bound(builds.cbegin(), builds.cend(), seconds,
                                     [](double t, const MinimapBuild& b) { return t < b.time; });
    return it - builds.cbegin();
}

QImage minimapTerrainImage(const MinimapData& data) {
    if (!data.hasMap) return {};
    const int w = static_cast<int>(data.mapWidth);
    const int h = static_cast<int>(data.mapHeight);
    // The terrain colours are all fully opaque, so their premultiplied form is the same value and
    // can be written directly.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    const qint16* tiles = data.terrain.data();
    for (int row = 0; row < h; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        const qint16* ids = tiles + static_cast<std::size_t>(row) * w;
        // One fill per horizontal run of equal ids.
        for (int col = 0; col < w;) {
            const qint16 id = ids[col];
            int end = col + 1;
            while (end < w && ids[end] == id) ++end;
            std::fill(line + col, line + end, minimapTerrainColor(id));
            col = end;
        }
    }
    return image;
}
