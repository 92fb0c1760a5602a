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
class QHBoxLayout;

// The review of the scores that players report: pending and approved tabs, approve, reject with
// a reason.
class SubmissionsScreen : public admin::AdminPage {
    Q_OBJECT
public:
    explicit SubmissionsScreen(QWidget* parent = nullptr);

    QCoro::Task<> load() override;
    QCoro::Task<> approve(QJsonObject record);
    QCoro::Task<> reject(QJsonObject record);
    void setTab(int tab);

    int tab() const { return tab_; }
    const QList<QJsonObject>& pending() const { return pending_; }
    const QList<QJsonObject>& approved() const { return approved_; }

    // The second line of a card: "<community> · 4.0 → 4.5（+0.5）".
    static QString changeLine(const QJsonObject& record);

private:
    void render() override;
    QWidget* tile(const QJsonObject& record);

    QList<QJsonObject> pending_;
    QList<QJsonObject> approved_;
    int tab_ = 0;
    QHBoxLayout* chips_;
    admin::StateBody* body_;
};
