// The C entry of the app library over AppSession. Nothing may leave through the C boundary as an
// exception: every failure becomes the null or zero the program checks.
#include "entry_seam.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <iostream>
#include <vector>

#include "entry.h"
#include "base/app_logger.h"
#include "base/zone.h"

struct VelkaroEngine {
    // The toolkit keeps argc and argv for its whole life.
    std::vector<QByteArray> argStore;
    std::vector<char*> argv;
    int argc = 0;
    std::unique_ptr<AppSession> session;
};

namespace {

struct NativePluginPiece {
    const char* name;
    const char* piece;
};

// The piece of this program that does each native plug-in's job.
constexpr NativePluginPiece kNativePluginPieces[] = {
    {"audio_player", "AudioService"},
    {"connectivity", "QtNetwork"},
    {"webrtc", "GStreamer webrtcbin"},
    {"notifications", "NotificationService"},
    {"permissions", "nothing to call: the system asks itself"},
    {"screen_info", "QScreen"},
    {"tray", "DesktopService / QSystemTrayIcon"},
    {"url_launcher", "QDesktopServices"},
    {"window_manager", "DesktopService"},
};

VelkaroEngine* seamCreateEngine(const VelkaroProject* project) {
    try {
        auto engine = std::make_unique<VelkaroEngine>();
        engine->argStore.emplace_back("velkaro");
        for (size_t i = 0; i < project->argument_count; ++i)
            engine->argStore.emplace_back(project->arguments[i] ? project->arguments[i] : "");
        for (QByteArray& a : engine->argStore) engine->argv.push_back(a.data());
        engine->argv.push_back(nullptr);
        engine->argc = int(engine->argStore.size());
        engine->session = std::make_unique<AppSession>(engine->argc, engine->argv.data(), project->started_hidden != 0);
        return engine.release();
    } catch (...) {
        std::cerr << "Velkaro: the app could not start" << std::endl;
        return nullptr;
    }
}

int seamCreateView(VelkaroEngine* engine, int width, int height, void* parent) {
    try {
        engine->session->createView(QSize(width, height), reinterpret_cast<WId>(parent));
        return 1;
    } catch (...) {
        zone::report(std::current_exception());
        return 0;
    }
}

void* seamViewWindow(VelkaroEngine* engine) {
    QWidget* view = engine->session->view();
    return view ? reinterpret_cast<void*>(view->winId()) : nullptr;
}

int seamRegisterPlugin(VelkaroEngine*, const char* name) {
    for (const NativePluginPiece& p : kNativePluginPieces) {
        if (qstrcmp(p.name, name) != 0) continue;
        AppLogger::info(QStringLiteral("Host"),
                        QStringLiteral("原生插件 %1：%2").arg(QLatin1String(p.name), QLatin1String(p.piece)));
        return 1;
    }
    AppLogger::error(QStringLiteral("Host"), QStringLiteral("未知的原生插件：%1").arg(QString::fromUtf8(name)));
    return 0;
}

int seamHandleTopLevelMessage(VelkaroEngine*, void*, uint32_t message, uintptr_t wparam, intptr_t lparam,
                              intptr_t* result) {
    qintptr handled = 0;
    if (!filterHostMessage(message, wparam, lparam, &handled)) return 0;
    *result = handled;
    return 1;
}

void seamReloadSystemFonts(VelkaroEngine*) {
    // The toolkit rereads the system's font list itself; the widgets only need to lay out again.
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::ApplicationFontChange));
}

void seamSetNextFrameCallback(VelkaroEngine* engine, VelkaroFrameCallback callback, void* context) {
    // The root view builds its costly parts in the first turn of the event loop; the turn after it
    // draws them, so the program shows its window only once there is something to see.
    QWidget* view = engine->session->view();
    QObject* owner = view ? static_cast<QObject*>(view) : QCoreApplication::instance();
    QTimer::singleShot(0, owner, [callback, context] { callback(context); });
}

void seamForceRedraw(VelkaroEngine* engine) {
    if (QWidget* view = engine->session->view()) view->update();
}

void seamResyncOutputStreams() {
    std::ios::sync_with_stdio(true);
}

int seamRun(VelkaroEngine* engine) {
    try {
        return engine->session->exec();
    } catch (...) {
        zone::report(std::current_exception());
        return 1;
    }
}

void seamDestroyEngine(VelkaroEngine* engine) {
    delete engine;
}

const VelkaroEntry kEntry = {
    .version = VELKARO_ENTRY_VERSION,
    .create_engine = seamCreateEngine,
    .create_view = seamCreateView,
    .view_window = seamViewWindow,
    .register_plugin = seamRegisterPlugin,
    .handle_top_level_message = seamHandleTopLevelMessage,
    .reload_system_fonts = seamReloadSystemFonts,
    .set_next_frame_callback = seamSetNextFrameCallback,
    .force_redraw = seamForceRedraw,
    .resync_output_streams = seamResyncOutputStreams,
    .run = seamRun,
    .destroy_engine = seamDestroyEngine,
};

}  // namespace

const VelkaroEntry* velkaro_entry(uint32_t version) {
    return version == VELKARO_ENTRY_VERSION ? &kEntry : nullptr;
}
