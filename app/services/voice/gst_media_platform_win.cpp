#include <glib.h>

#include <QDir>
#include <QStandardPaths>

#include "platform/optional_module.h"
#include "services/voice/gst_media_engine.h"
#include "services/voice/gst_media_platform.h"
#include "services/win_layout.h"

// GStreamer comes with the program: its plug-ins lie in the program's folder and its registry in
// the user's cache, and nothing of another GStreamer on the machine (its folders, a registry it
// wrote) may mix in, since plug-ins of another version crash the one that loads them.
void gst_platform::prepare() {
    // The modules lie in the data folder; the plug-in folder's name is relative to the program's.
    const QString program = QDir(optional_module::folder()).absoluteFilePath(QStringLiteral(".."));
    const QString plugins =
        QDir::cleanPath(QDir(program).absoluteFilePath(QString::fromLatin1(win_layout::kMediaPlugins)));
    QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty()) cache = QDir::tempPath();
    QDir().mkpath(cache);
    const QString registry = QDir(cache).filePath(QStringLiteral("gstreamer-registry.bin"));
    g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", QDir::toNativeSeparators(plugins).toUtf8().constData(), TRUE);
    g_setenv("GST_REGISTRY_1_0", QDir::toNativeSeparators(registry).toUtf8().constData(), TRUE);
    for (const char* name : {"GST_PLUGIN_PATH_1_0", "GST_PLUGIN_PATH", "GST_PLUGIN_SYSTEM_PATH", "GST_REGISTRY"})
        g_unsetenv(name);
    // The plug-ins are read inside the program: a scanner process would be one more program to
    // ship, and the few plug-ins here are read in a moment.
    g_setenv("GST_REGISTRY_FORK", "no", TRUE);
}

// Shared WASAPI takes the device's own format only, which the mix (16 bits, one channel) is not.
QStringList gst_platform::speakerSinks() {
    return {QStringLiteral("audioconvert ! audioresample ! wasapisink low-latency=true"),
            QStringLiteral("audioconvert ! audioresample ! directsoundsink"), QStringLiteral("autoaudiosink")};
}

QString gstMicrophoneSource(const QString& device) {
    const QString source = QStringLiteral("wasapisrc low-latency=true");
    return device.isEmpty() ? source : source + QStringLiteral(" device=\"") + device + QStringLiteral("\"");
}
