/*
 * Declares a hub whose header is redrawn from the login state and whose entry cards push a page
 * only after ensureLogin() has answered true.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

#include "screens/admin/admin_kit.h"

class QVBoxLayout;
class KitLabel;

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
        // Called once for each push, so every opening starts from a new widget.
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

    // Set at the first show, so later shows do not restore the login again.
    bool started_ = false;
    KitLabel* title_;
    KitLabel* line_;
    QWidget* mark_;
    QWidget* action_;
    QVBoxLayout* header_;
};
