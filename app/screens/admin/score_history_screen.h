#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>
#include <optional>

namespace admin {
class StateBody;
}

// The latest changes of fixed scores in the selected community: who, when, why.
class ScoreHistoryScreen : public QWidget {
    Q_OBJECT
public:
    explicit ScoreHistoryScreen(QWidget* parent = nullptr);
    QCoro::Task<> load();
    bool loading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    const QList<QJsonObject>& rows() const { return rows_; }
    // The right-hand text of a row: operator and timestamp, blanks at the ends removed.
    static QString whoWhen(const QJsonObject& row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    QList<QJsonObject> rows_;
    bool loading_ = true;
    bool started_ = false;
    std::optional<QString> error_;
    admin::StateBody* body_;
};

// The summary of the players' reports, with the action that sets a score to the reports' average.
class ReportsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ReportsScreen(QWidget* parent = nullptr);
    QCoro::Task<> load();
    QCoro::Task<> apply(QJsonObject row);
    bool loading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    const QList<QJsonObject>& rows() const { return rows_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    QList<QJsonObject> rows_;
    bool loading_ = true;
    bool started_ = false;
    std::optional<QString> error_;
    admin::StateBody* body_;
};
