/*
 * Declares a form page whose state lives in plain members, read from outside through const
 * accessors. The public search(), selectProfile() and submit() each have a private coroutine
 * counterpart, so starting an action and waiting for its reply are separate. refresh() and the
 * build functions turn that state into widgets.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "widgets/kit_parts.h"

class QLineEdit;
class PartHolder;

// Proposes a community score for a player who is not listed yet: find the game profile by its
// name, confirm it by its recent matches, send a score from 1 to 10 for the administrators to
// review.
class ScoreSubmitScreen : public QWidget {
    Q_OBJECT
public:
    explicit ScoreSubmitScreen(QWidget* parent = nullptr);

    // The page's state, as it shows it.
    QLineEdit* nameField() const { return name_; }
    QLineEdit* scoreField() const { return score_; }
    bool searching() const { return searching_; }
    const QList<QJsonObject>& results() const { return results_; }
    // The reference follows later changes and ends with the widget; copy the value to keep a
    // snapshot.
    const std::optional<QJsonObject>& selected() const { return selected_; }
    const QList<QJsonObject>& matches() const { return matches_; }
    bool loadingSelection() const { return loadingSelection_; }
    bool submitting() const { return submitting_; }
    const std::optional<QString>& resultText() const { return resultText_; }
    const std::optional<bool>& submitted() const { return submitted_; }
    const std::optional<QString>& blockReason() const { return blockReason_; }
    bool submitEnabled() const;

    void search();
    void selectProfile(const QJsonObject& profile);
    void submit();

private:
    // The coroutines take their arguments by value, so each frame owns its copy while suspended. A
    // reference could dangle once the caller has returned.
    QCoro::Task<> doSearch(QString name);
    QCoro::Task<> doSelect(QJsonObject profile, quint64 generation);
    QCoro::Task<> doSubmit(QJsonObject body);
    qint64 communityId() const;

    void refresh();
    QWidget* buildSearchStep();
    QWidget* buildResults();
    QWidget* buildIdentity();
    QWidget* buildScoreStep();
    QWidget* profileCard(const QJsonObject& profile);
    QWidget* matchItem(const QJsonObject& match);

    bool searching_ = false;
    quint64 searchGeneration_ = 0;
    QList<QJsonObject> results_;
    std::optional<QJsonObject> selected_;
    quint64 selectGeneration_ = 0;
    QList<QJsonObject> matches_;
    bool loadingSelection_ = false;
    bool submitting_ = false;
    std::optional<QString> resultText_;
    // Test has_value() and the value separately: an optional holding false still converts to true
    // in a condition.
    std::optional<bool> submitted_;
    std::optional<QString> blockReason_;

    QLineEdit* name_ = nullptr;
    QLineEdit* score_ = nullptr;
    QWidget* searchButton_ = nullptr;
    QWidget* scoreStep_ = nullptr;
    PartHolder* results_part_ = nullptr;
    PartHolder* identity_ = nullptr;
    PartHolder* resultLine_ = nullptr;
    PartHolder* submitButton_ = nullptr;
};
