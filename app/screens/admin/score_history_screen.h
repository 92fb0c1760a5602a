#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>
#include "screens/admin/admin_kit.h"

namespace admin {
class StateBody;
}

// The latest changes of fixed scores in the selected community: who, when, why.
class ScoreHistoryScreen : public admin::AdminPage {
    Q_OBJECT
public:
    explicit ScoreHistoryScreen(QWidget* parent = nullptr);
    QCoro::Task<> load() override;
    const QList<QJsonObject>& rows() const { return rows_; }
    // The right-hand text of a row: operator and timestamp, blanks at the ends removed.
    static QString whoWhen(const QJsonObject& row);

private:
    void render() override;
    QList<QJsonObject> rows_;
    admin::StateBody* body_;
};

// The summary of the players' reports, with the action that sets a score to the reports' average.
class ReportsScreen : public admin::AdminPage {
    Q_OBJECT
public:
    explicit ReportsScreen(QWidget* parent = nullptr);
    QCoro::Task<> load() override;
    QCoro::Task<> apply(QJsonObject row);
    const QList<QJsonObject>& rows() const { return rows_; }

private:
    void render() override;
    QList<QJsonObject> rows_;
    admin::StateBody* body_;
};
