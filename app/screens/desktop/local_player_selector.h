#pragma once

#include <QWidget>

class QLabel;
class KitButton;

// The block that names the user's own game account, whose rooms and games pause the alerts: the
// current choice (a button that opens the picking dialog), a way to clear it, and whether alerts
// are paused right now. It reads the shared settings and subscriptions and follows their changes.
class LocalPlayerSelector : public QWidget {
    Q_OBJECT
public:
    explicit LocalPlayerSelector(QWidget* parent = nullptr);

    // The dialog's object name, for whoever drives it.
    static constexpr const char* kDialogName = "localPlayerDialog";

private:
    void rebuild();
    void openDialog();
    void clearChoice();

    KitButton* pick_ = nullptr;
    KitButton* clear_ = nullptr;
    QLabel* status_ = nullptr;
};
