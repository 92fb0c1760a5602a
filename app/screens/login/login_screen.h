#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class GradientButton;
class KitLabel;
class LoginServerLine;

// The administrator's sign-in panel: community administrator (of one community chosen here) or
// super administrator, with remember-me for the automatic re-login. It shows at all times
// whether the configured server answers, and refuses to try a server that just did not.
//
// It drives AuthProvider; after a successful login it emits succeeded() (its result "true").
// Whoever shows it closes it then: showLoginDialog does so for a dialog.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kProbeLimitMs = 3000;

    // `probeLimitMs`: how long the reachability check may take before the server counts as down.
    explicit LoginScreen(QWidget* parent = nullptr, int probeLimitMs = kProbeLimitMs);
    ~LoginScreen() override;

    // Absent while a check runs; 1 when the server answered; 0 when it did not.
    std::optional<int> serverStatus() const { return serverStatus_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    bool superMode() const { return super_; }
    const std::optional<QString>& chosenCommunity() const { return chosen_; }
    // False until the stored remember-me choice has been read; the login cannot start before.
    bool rememberKnown() const { return rememberKnown_; }
    bool remember() const;

    void setSuperMode(bool super);
    // Runs the reachability check again (a tap on the server line).
    void probe();
    // The main button or Enter in the password field.
    void submit();

signals:
    void succeeded();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static QCoro::Task<> runProbe(QPointer<LoginScreen> self, int id);
    static QCoro::Task<> loadCommunities(QPointer<LoginScreen> self);
    static QCoro::Task<> readRemembered(QPointer<LoginScreen> self);
    QCoro::Task<> login();
    void finishProbe(int id, bool answered);
    void chooseInitialCommunity();
    void setError(std::optional<QString> text);
    void refresh();
    void refreshCommunities();
    QString serverAddress() const;

    int probeLimitMs_;
    bool super_ = false;
    bool busy_ = false;
    std::optional<QString> error_;
    std::optional<QString> chosen_;
    std::optional<int> serverStatus_;
    bool rememberKnown_ = false;
    int probeSeq_ = 0;
    QSet<int> probesRunning_;

    QAbstractButton* communityTab_ = nullptr;
    QAbstractButton* superTab_ = nullptr;
    QWidget* communityRow_ = nullptr;
    QComboBox* communityBox_ = nullptr;
    QLineEdit* account_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* rememberBox_ = nullptr;
    QWidget* errorBox_ = nullptr;
    KitLabel* errorText_ = nullptr;
    GradientButton* loginButton_ = nullptr;
    LoginServerLine* serverLine_ = nullptr;
};

// Shows the panel in a window-modal dialog over `context` and finishes when it closes: true after
// a successful login, false when it was closed any other way.
QCoro::Task<bool> showLoginDialog(QWidget* context);
