#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "models/match.h"
#include "models/player.h"
#include "screens/admin/admin_kit.h"
#include "widgets/kit_parts.h"

class QLineEdit;
class KitLabel;
class KitIconButton;

namespace admin {
class StateBody;
class CardGrid;
}  // namespace admin

// The sheet that edits one player: fixed score, note, mark colour, linked accounts, deletion,
// with the player's recent score changes and matches for reference.
class PlayerEditSheet : public admin::Sheet {
    Q_OBJECT
public:
    static const QStringList kSwatches;  // "" is no mark

    PlayerEditSheet(const Player& player, QWidget* context);

    QCoro::Task<> loadDetail();
    QCoro::Task<> save();
    QCoro::Task<> remove();
    void pickColor(const std::optional<QString>& color);

    const Player& player() const { return player_; }
    std::optional<QString> markColor() const { return markColor_; }
    bool detailLoading() const { return detailLoading_; }
    const QList<QJsonObject>& history() const { return history_; }
    const QList<MatchHistoryItem>& matches() const { return matches_; }
    QLineEdit* scoreField() const { return score_; }
    QLineEdit* noteField() const { return note_; }
    QLineEdit* linkedField() const { return linked_; }

private:
    void renderSwatches();
    void renderDetail();

    Player player_;
    QString scoreShown_;  // the score as the field first showed it: untouched, it is not sent
    std::optional<QString> markColor_;
    QList<QJsonObject> history_;
    QList<MatchHistoryItem> matches_;
    bool detailLoading_ = true;
    QLineEdit* score_;
    QLineEdit* note_;
    QLineEdit* linked_;
    QWidget* swatches_;
    QWidget* detail_;
};

// The sheet that adds a player found by a fuzzy search of the game's profiles.
class PlayerAddSheet : public admin::Sheet {
    Q_OBJECT
public:
    explicit PlayerAddSheet(QWidget* context);

    QCoro::Task<> doSearch();
    QCoro::Task<> add();
    void pick(const QJsonObject& candidate);

    const std::optional<QList<QJsonObject>>& candidates() const { return candidates_; }
    bool searching() const { return searching_; }
    QLineEdit* queryField() const { return query_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* profileField() const { return profile_; }
    QLineEdit* scoreField() const { return score_; }

private:
    void renderCandidates();

    std::optional<QList<QJsonObject>> candidates_;
    std::optional<QJsonObject> picked_;
    bool searching_ = false;
    QLineEdit* query_;
    QLineEdit* name_;
    QLineEdit* profile_;
    QLineEdit* score_;
    QWidget* searchButton_;
    Spinner* searchSpin_;
    QWidget* candidateArea_;
};

// The players of the selected community: list, search, pages of 100, adding and editing.
class PlayerAdminScreen : public admin::AdminPage {
    Q_OBJECT
public:
    explicit PlayerAdminScreen(QWidget* parent = nullptr);

    QCoro::Task<> load() override;
    QList<Player> filtered() const;
    void setPage(int page);
    void openEditSheet(const Player& player);
    void openAddSheet();

    int page() const { return page_; }
    const QList<Player>& players() const { return players_; }
    QLineEdit* queryField() const { return query_; }
    QString countLine() const;
    QWidget* prevButton() const { return prev_; }
    QWidget* nextButton() const { return next_; }

private:
    void render() override;
    QWidget* tile(const Player& player);
    QCoro::Task<> runEditSheet(Player player);
    QCoro::Task<> runAddSheet();

    QList<Player> players_;
    int page_ = 0;
    QLineEdit* query_;
    KitLabel* count_;
    QWidget* prev_;
    QWidget* next_;
    admin::StateBody* body_;
};
