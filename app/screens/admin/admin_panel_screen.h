#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

#include "screens/admin/admin_kit.h"

class QLineEdit;
class QVBoxLayout;
class KitLabel;

// A small login sheet over the login state, for the hub's gate: super or community administrator,
// user name and password. It closes itself with Accepted after a successful log-in.
class AdminLoginSheet : public admin::Sheet {
    Q_OBJECT
public:
    explicit AdminLoginSheet(QWidget* context);
    QCoro::Task<> submit();
    void setSuper(bool super);
    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return pass_; }
    bool busy() const { return busy_; }

private:
    bool super_ = true;
    bool busy_ = false;
    QLineEdit* user_;
    QLineEdit* pass_;
    KitLabel* error_;
    admin::Chip* superChip_;
    admin::Chip* communityChip_;
};

// The administration hub: who is logged in, log-in and log-out, and the eight administration
// pages behind the login gate.
class AdminPanelScreen : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*()>;
    struct Entry {
        QString title;
        QString subtitle;
        QString icon;
        QRgb accent;
        PageFactory page;
    };
    static QList<Entry> entries();

    explicit AdminPanelScreen(QWidget* parent = nullptr);

    QCoro::Task<bool> ensureLogin();
    QCoro::Task<> enter(PageFactory page);
    QCoro::Task<> logout();

    QString headerTitle() const;
    QString headerLine() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void renderHeader();
    QWidget* entry(const Entry& e);

    bool started_ = false;
    KitLabel* title_;
    KitLabel* line_;
    QWidget* mark_;
    QWidget* action_;
    QVBoxLayout* header_;
};
