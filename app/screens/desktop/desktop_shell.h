#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QStackedWidget;
class QTimer;
class Navigator;
class LivePush;

// What the shell's start-up takes from outside; tests replace the parts that reach beyond it.
struct DesktopShellOptions {
    // The live push channel; the process-wide one when absent.
    LivePush* push = nullptr;
    int pushDebounceMs = 800;
    int updateCheckDelayMs = 3000;
    // The silent update check after start; the updater's when absent.
    std::function<void(QWidget* shell)> updateCheck;
    // The update self-test against a server address; the updater's when absent.
    std::function<void(QWidget* shell, const QString& baseUrl)> updateSelfTest;
    // The command line's update self-test value (empty: against the saved server); none runs the
    // usual update check instead.
    std::optional<QString> selfTestArg;
};

// The frame of the main window and the root view's home: the top bar with the community menu and
// the connection state, the navigation rail, four panes that stay alive while hidden (two of them
// with navigators of their own, so feature pages open inside the shell) and the status bar. It brings
// up the live data, the community selection, the subscription polls and the update check after its
// first frame, or at once when the window stays hidden.
class DesktopShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopBarHeight = 46;
    static constexpr int kRailWidth = 86;
    static constexpr int kStatusBarHeight = 26;

    explicit DesktopShell(QWidget* parent = nullptr, DesktopShellOptions options = {});
    ~DesktopShell() override;

    // The labels of the four panes: 监控台, 分组, 工具, 设置.
    static const QStringList& paneLabels();

    int index() const { return index_; }
    QWidget* pane(int index) const;
    Navigator* groupNavigator() const { return groupNav_; }
    Navigator* toolsNavigator() const { return toolsNav_; }
    QWidget* topBar() const { return topBar_; }
    QWidget* rail() const { return rail_; }
    QWidget* statusBar() const { return statusBar_; }

    // Shows a pane as the user's choice: logs it, tells kDesktopNav and titles the window.
    void setNav(int index);
    void showShortcutHelp();

    // Whether the start-up sequence has run to its end.
    bool bootstrapped() const { return bootstrapped_; }

signals:
    void bootstrapFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onNavChanged(int value);
    void showIndex(int index);
    bool handleShortcut(QKeyEvent* event);
    void scheduleStartUp();
    void startUp();
    QCoro::Task<> bootstrap();
    void restoreCommunity();
    void watchPushAndUpdates(LivePush& push);
    QHBoxLayout* buildMiddle(QWidget* frame);
    void onPushChange();
    void runUpdateCheck();

    DesktopShellOptions options_;
    int index_ = 0;
    static constexpr int kFirstFrameWaitMs = 1000;
    bool started_ = false;
    bool painted_ = false;
    bool bootstrapped_ = false;
    QStackedWidget* panes_ = nullptr;
    Navigator* groupNav_ = nullptr;
    Navigator* toolsNav_ = nullptr;
    QWidget* topBar_ = nullptr;
    QWidget* rail_ = nullptr;
    QWidget* statusBar_ = nullptr;
    QTimer* debounce_ = nullptr;
    QTimer* updateTimer_ = nullptr;
};
