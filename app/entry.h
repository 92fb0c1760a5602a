#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AppScope;
class QApplication;
class QWindow;
class SkarnApp;

// Absent for a normal start; empty: run the update self-test against the saved server; any
// other text: the server address to test against. Written only by the entry.
extern std::optional<QString> updateSelftestArg;

// The value of the last argument that is "--update-selftest" or begins with "--update-selftest=":
// the text after that "=", or empty without one. Absent when there is no such argument.
std::optional<QString> parseUpdateSelftestArg(const QStringList& args);

// The running app, driven by the program through the C entry (entry_seam.h).
class AppSession {
public:
    // Brings up the toolkit and the services in their fixed order. The toolkit keeps `argc` and
    // `argv` (argv[0] is the program name), so they must outlive the session. `startedHidden` is the
    // program's decision: one argument is exactly "--hidden".
    AppSession(int& argc, char** argv, bool startedHidden);
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    // The root view. With a `host` window (an HWND) the view fills `physicalSize` of it and the
    // program owns the top level; without one it is a top-level window of its own at logical
    // (30, 30), 1180 x 780, which the toolkit scales by the monitor.
    void createView(QSize physicalSize, WId host);
    QWidget* view() const;
    // The toolkit's event loop, for a program without a message loop of its own.
    int exec();

private:
    std::unique_ptr<QApplication> app_;
    AppScope* scope_ = nullptr;
    // Guarded: the desktop service's quit deletes the window itself.
    QPointer<SkarnApp> root_;
    std::unique_ptr<QWindow> host_;
};

// Every window of the program, tooltips and menus too, takes the application font (which the kit
// gives its face chain), instead of fonts the platform gives some widget classes.
void useOneFontForEveryWindow();

// The program's top-level window the app's view lives in (an HWND on Windows), or 0 when the view
// is a top-level window of its own. The window manager acts on this window when it is set.
WId hostWindow();

// Sees each message of the program's top-level window before the program handles it; returns true
// and sets `result` for a message it handled (for example a close that only hides to the tray).
using HostMessageFilter = std::function<bool(quint32 message, quintptr wparam, qintptr lparam, qintptr* result)>;
void setHostMessageFilter(HostMessageFilter filter);
bool filterHostMessage(quint32 message, quintptr wparam, qintptr lparam, qintptr* result);
