#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <optional>
#include "screens/admin/admin_kit.h"

#include "screens/admin/admin_rules.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QAbstractButton;
namespace admin {
class StateBody;
}

// The community's settings that the server keeps and applies: names, grouping defaults, the
// automatic win-rate adjustment and the activity rules.
class AdminSettingsScreen : public admin::AdminPage {
    Q_OBJECT
public:
    explicit AdminSettingsScreen(QWidget* parent = nullptr);

    QCoro::Task<> load() override;
    QCoro::Task<> save();

    // What the controls hold now.
    admin::AdminSettingsForm form() const;
    // Fills the controls (as a load does).
    void setForm(const admin::AdminSettingsForm& form);
    QLineEdit* numberField(const QString& name) const;
    QLineEdit* displayNameField() const { return displayName_; }
    void chooseSortMode(const QString& mode);
    void chooseGroupMode(const QString& mode);
    QAbstractButton* segment(const QString& key, const QString& value) const;
    QCheckBox* autoSwitch() const { return auto_; }

private:
    void render() override;
    void refreshSegments();

    QJsonObject last_;
    QString sortMode_ = QStringLiteral("score");
    QString groupMode_ = QStringLiteral("score");
    QLineEdit* displayName_;
    QPlainTextEdit* description_;
    QCheckBox* auto_;
    QWidget* form_;
    admin::StateBody* state_;
};
