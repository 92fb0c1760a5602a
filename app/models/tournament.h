#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The public tournament records read their numbers strictly: a value that is not a JSON number
// (or null) under a number key throws ReplyFormatError, so a malformed reply fails its call
// instead of showing made-up standings.

struct TournamentSummary {
    qint64 id = 0;
    QString name;
    QString status;
    QString mode = QStringLiteral("series");
    qint64 approvedCount = 0;  // registrations approved
    qint64 maxParticipants = 0;
    QString roomName;  // the lobby room name of the tournament

    static TournamentSummary fromJson(const QJsonObject& map);
    friend bool operator==(const TournamentSummary&, const TournamentSummary&) = default;
};

struct StandingMember {
    QString name;
    double score = 0.0;

    static StandingMember fromJson(const QJsonObject& map);
    friend bool operator==(const StandingMember&, const StandingMember&) = default;
};

struct StandingTeam {
    qint64 teamNo = 0;
    QString name;
    QList<StandingMember> members;
    double rating = 0.0;
    qint64 played = 0;
    qint64 wins = 0;
    qint64 draws = 0;
    qint64 losses = 0;
    qint64 points = 0;

    static StandingTeam fromJson(const QJsonObject& map);
    friend bool operator==(const StandingTeam&, const StandingTeam&) = default;
};

struct Standings {
    QList<StandingTeam> teams;
    qint64 rounds = 0;
    qint64 totalPairings = 0;
    qint64 playedPairings = 0;

    static Standings fromJson(const QJsonObject& map);
    static std::optional<Standings> fromJson(const std::optional<QJsonObject>& map);
    friend bool operator==(const Standings&, const Standings&) = default;
};

// One side's member of a pairing.
struct TMember {
    qint64 teamIndex = 0;  // the side of the pairing, 0 or 1
    QString name;
    qint64 teamNo = 0;

    static TMember fromJson(const QJsonObject& map);
    friend bool operator==(const TMember&, const TMember&) = default;
};

struct TGame {
    QString status;
    qint64 winnerTeamIndex = -1;  // -1: no winner yet

    static TGame fromJson(const QJsonObject& map);
    friend bool operator==(const TGame&, const TGame&) = default;
};

// One pairing of a round: the teams that meet, their games and the result state.
struct TGroup {
    QString label;
    qint64 round = 1;
    QString format;
    qint64 bestOf = 1;
    QString status;
    QList<TMember> members;
    QList<TGame> games;

    static TGroup fromJson(const QJsonObject& map);
    qint64 teamNoA() const { return teamNoOf(0); }
    qint64 teamNoB() const { return teamNoOf(1); }
    friend bool operator==(const TGroup&, const TGroup&) = default;

private:
    qint64 teamNoOf(qint64 side) const;
};

struct TournamentDetail {
    TournamentSummary tournament;
    std::optional<Standings> standings;
    QList<TGroup> groups;

    // From the opened detail reply; anything but an object reads as an empty one.
    static TournamentDetail fromJson(const QJsonValue& result);
    friend bool operator==(const TournamentDetail&, const TournamentDetail&) = default;
};

// A tournament match being played now.
struct LiveMatch {
    qint64 tournamentId = 0;
    QString tournamentName;
    qint64 round = 1;
    QString kind;
    QString venueName;
    qint64 present = 0;  // players of the match now in the lobby room
    qint64 total = 0;    // players expected
    qint64 sideANo = 0;
    qint64 sideBNo = 0;
    QStringList sideANames;
    QStringList sideBNames;

    static LiveMatch fromJson(const QJsonObject& map);
    QString title() const;
    friend bool operator==(const LiveMatch&, const LiveMatch&) = default;
};
