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

// The server's bookkeeping for the selected community: the automatic adjustment's progress, with
// its reset, and the voice rooms' use over the last 7 days.
class AdminToolsScreen : public admin::AdminPage {
    Q_OBJECT
public:
    explicit AdminToolsScreen(QWidget* parent = nullptr);
    QCoro::Task<> load() override;
    QCoro::Task<> reset();
    const std::optional<QJsonObject>& progress() const { return progress_; }
    const QList<QJsonObject>& usage() const { return usage_; }
    // "<key>: <value>" with the value in its plain text form.
    static QString progressLine(const QString& key, const QJsonValue& value);

private:
    void render() override;
    std::optional<QJsonObject> progress_;
    QList<QJsonObject> usage_;
    admin::StateBody* body_;
};
