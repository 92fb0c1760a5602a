#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

// The launch-at-login switch's two operations. Absent operations mean that this build cannot
// start the program with the system; the switch then says so and stays off.
struct StartupLaunchOps {
    std::function<QCoro::Task<bool>()> query;
    std::function<QCoro::Task<>(bool)> set;
};

// The settings pane of the shell: a rail of six sections (alerts, appearance, window and
// start-up, server, account, about) and the selected section beside it. Every control saves
// through its owner when it is used; there is no form-wide save.
class DesktopSettingsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSectionCount = 6;

    explicit DesktopSettingsScreen(QWidget* parent = nullptr);
    ~DesktopSettingsScreen() override;

    int section() const { return section_; }
    void setSection(int index);
    // The widget of the section shown now. The pane is made with the window but seldom opened:
    // its section is built when first shown or asked for.
    QWidget* sectionWidget();

    // The operations behind the launch-at-login switch (the desktop service's by default).
    static void setStartupLaunchOps(StartupLaunchOps ops);
    static const StartupLaunchOps& startupLaunchOps();

    // The server address dialog's "保存": the whole switch to `address`, step after step. An
    // empty (or blank) address does nothing.
    QCoro::Task<> switchServer(QString address);

    // The three presets of the address dialog: label and address.
    struct ServerPreset {
        QString label;
        QString address;
    };
    static QList<ServerPreset> serverPresets();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildSection(int index);
    void showSection();

    int section_ = 0;
    QList<QAbstractButton*> rail_;
    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> current_;
};
