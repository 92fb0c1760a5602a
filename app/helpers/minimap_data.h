#pragma once

// What the minimap draws of an analysed match: the map size, a terrain id per tile, the players'
// start markers and their buildings in time order, the game length, and the terrain as an image
// with one pixel per tile. Decoded once per analysis object; nothing here is touched while the
// minimap plays.

#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRgb>
#include <QString>
#include <vector>

struct MinimapBuild {
    double time = 0;  // seconds since the start
    double x = 0;     // tiles
    double y = 0;
    QRgb color = 0;
    QString category;
};

struct MinimapStart {
    QString name;
    double x = 0;
    double y = 0;
    QRgb color = 0;
};

struct MinimapData {
    // The analysis states the size. Real maps are far smaller (buildings are only kept below 250
    // tiles); a larger side is a broken reply and is shown as no map rather than allocated.
    static constexpr qint64 kMaxSide = 1024;
    // Buildings are kept only inside this square, whatever the map size says.
    static constexpr double kBuildBound = 250;
    // Tiles the runs leave without an id.
    static constexpr int kDefaultTerrain = 1;

    bool isFallback = false;
    qint64 mapWidth = 0;
    qint64 mapHeight = 0;
    bool hasMap = false;
    // Row by row from the top left; ids outside 0..255 are held at -1 and 256 (drawn alike).
    std::vector<qint16> terrain;
    double length = 0;           // seconds
    QList<MinimapBuild> builds;  // by time, earliest first
    QList<MinimapStart> starts;  // in player order

    // Never fails: whatever is unusable stays at its initial value.
    static MinimapData decode(const QJsonObject& analysis);

    // The index of the first building later than `seconds` (the ones before it are visible).
    qsizetype visibleCount(double seconds) const;
};

// The terrain with one pixel per tile, one horizontal run of equal ids at a time; a null image
// without a map.
QImage minimapTerrainImage(const MinimapData& data);

// The colour of a terrain id: 255 is black, ids outside 0..51 take the colour of id 1.
QRgb minimapTerrainColor(qint64 id);

// A colour from a "colorHex" value: "#" removed, six digits made opaque, the low 32 bits of the
// hexadecimal number. A missing or empty text gives `missing`, one that does not parse `invalid`.
QRgb colorFromHex(const QJsonValue& value, QRgb missing, QRgb invalid);

// A player's entry of "playerStats": under the text form of "playerNumber", else under the whole
// number it holds; an empty object otherwise.
QJsonObject replayStatsFor(const QJsonObject& player, const QJsonObject& playerStats);

// The players drawn and shown: "humanPlayers" when it is a list (even an empty one), else the
// objects of "players" whose "isHuman" is not false.
QList<QJsonObject> replayHumanPlayers(const QJsonObject& analysis);

// A number or numeric text as a real; anything else, and anything not finite, is 0.
double replayNumber(const QJsonValue& value);
