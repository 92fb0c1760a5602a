/*
 * Declares an admin page built around one text editor, with load() and save() as coroutines that a
 * caller has to await or launch. The four widget pointers have no initial value, so the
 * constructor must set them before anything reads them.
 */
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

    bool dirty() const { return dirty_; }
    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* saveButton() const { return save_; }

private:
    void render() override;

    bool dirty_ = false;
    bool filling_ = false;
    QPlainTextEdit* editor_;
    QPushButton* save_;
    QWidget* form_;
    admin::StateBody* state_;
};
