/*
 * Starts each helper by fork and exec and takes its first output line as both its result and the
 * sign that it is ready. The watcher inherits the bus address from the environment, so the bus
 * must be up and the variables set before it starts. It is this same executable, run again with an
 * argument that selects runTrayWatcher.
 */
#include "tray_desktop.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <cstdio>
#include <cstring>

bool HelperProcess::start(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Started while the program has one thread, so a plain fork is safe.
    pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a crashed test
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // With this write end still open, the read below would never see the end of a child that dies
    // without a line.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') firstLine += c;
    close(fds[0]);
    return !firstLine.isEmpty();
}

HelperProcess::~HelperProcess() {
    // After a failed fork pid is -1, and kill(-1) would signal every process it may.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool TrayDesktop::start() {
    if (!display.start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"})) {
        fprintf(stderr, "cannot start Xvfb\n");
        return false;
    }
    if (!bus.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"})) {
        fprintf(stderr, "cannot start dbus-daemon\n");
        return false;
    }
    displayName = ':' + display.firstLine;
    busAddress = bus.firstLine;
    qputenv("DISPLAY", displayName);
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress);
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
    if (!watcher.start({self, "--watcher"})) {
        fprintf(stderr, "cannot start the watcher\n");
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("XDG_CURRENT_DESKTOP");  // the generic theme, whose tray speaks D-Bus
    return true;
}

bool isTrayWatcherRun(int argc, char** argv) {
    return argc > 1 && strcmp(argv[1], "--watcher") == 0;
}

int runTrayWatcher(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    FakeStatusNotifierWatcher watcher;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object goes first, so whoever sees the service name finds it answering.
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportAllContents) ||
        !bus.registerService(kStatusNotifierWatcherService))
        return 1;
    fputs("ready\n", stdout);
    // Output to a pipe is held in a buffer: without the flush the parent would go on waiting.
    fflush(stdout);
    return QCoreApplication::exec();
}
