#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>
#include "screens/admin/admin_kit.h"

class QPlainTextEdit;
class QPushButton;
namespace admin {
class StateBody;
}

// Reads and replaces the community's announcement.
class AnnouncementScreen : public admin::AdminPage {
    Q_OBJECT
public:
    explicit AnnouncementScreen(QWidget* parent = nullptr);

    QCoro::Task<> load() override;
    QCoro::Task<> save();

    bool loading() const { return loading_; }
    bool dirty() const { return dirty_; }
    const std::optional<QString>& error() const { return error_; }
    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* saveButton() const { return save_; }

private:
    void render();

    bool loading_ = true;
    bool dirty_ = false;
    bool filling_ = false;
    std::optional<QString> error_;
    QPlainTextEdit* editor_;
    QPushButton* save_;
    QWidget* form_;
    admin::StateBody* state_;
};
