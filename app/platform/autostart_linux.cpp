// Launch at login through an XDG autostart entry in the user's configuration folder.
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/autostart.h"
#include "platform/platform_error.h"

namespace {

QString autostartFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

// The desktop-file id: the registration name reduced to what a file name may safely hold.
QString autostartFilePath(const QString& name) {
    QString id;
    for (const QChar c : name.toLower())
        id += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' ? c : u'_';
    if (id.isEmpty()) id = QStringLiteral("velkaro");
    return autostartFolder() + u'/' + id + QStringLiteral(".desktop");
}

// One argument of an Exec line: quoted unless it is plainly safe, with the characters that keep
// their meaning inside double quotes escaped, and "%" doubled so it is no field code.
QString execArgument(const QString& arg, bool alwaysQuote) {
    static const QString plain =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:,+@");
    bool quote = alwaysQuote || arg.isEmpty();
    for (const QChar c : arg) quote = quote || !plain.contains(c);
    QString out;
    for (const QChar c : arg) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) out += u'\\';
        out += c;
        if (c == u'%') out += u'%';
    }
    return quote ? u'"' + out + u'"' : out;
}

// A string value of a desktop entry: backslashes doubled; line breaks cannot be written.
QString desktopValue(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r') throw PlatformError(QStringLiteral("路径中含有换行符，无法写入自启动项"));
        if (c == u'\\') out += u'\\';
        out += c;
    }
    return out;
}

QString execLine(const AutostartEntry& entry) {
    // The program's path is always quoted: a path with a blank must start that program.
    QString line = execArgument(entry.executable, true);
    for (const QString& a : entry.arguments) line += u' ' + execArgument(a, false);
    return desktopValue(line);
}

struct DesktopEntryKeys {
    QString exec;
    bool hidden = false;
    bool gnomeDisabled = false;
};

// The keys of the "[Desktop Entry]" group that decide whether the entry runs.
DesktopEntryKeys readDesktopEntry(const QByteArray& bytes) {
    DesktopEntryKeys keys;
    bool inMain = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inMain || eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec"))
            keys.exec = value;
        else if (key == QLatin1String("Hidden"))
            keys.hidden = value == QLatin1String("true");
        else if (key == QLatin1String("X-GNOME-Autostart-enabled"))
            keys.gnomeDisabled = value == QLatin1String("false");
    }
    return keys;
}

}  // namespace

namespace autostart {

void enable(const AutostartEntry& entry) {
    const QString path = autostartFilePath(entry.name);
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + desktopValue(entry.name) +
                         QStringLiteral("\nExec=") + execLine(entry) + QStringLiteral("\nTerminal=false\n");
    if (!QDir().mkpath(autostartFolder()))
        throw PlatformError(QStringLiteral("无法创建自启动目录 ") + QDir::toNativeSeparators(autostartFolder()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw PlatformError(QStringLiteral("无法写入自启动文件 ") + QDir::toNativeSeparators(path) +
                            QStringLiteral("：") + file.errorString());
}

void disable(const AutostartEntry& entry) {
    QFile file(autostartFilePath(entry.name));
    if (file.exists() && !file.remove())
        throw PlatformError(QStringLiteral("无法删除自启动文件 ") + QDir::toNativeSeparators(file.fileName()) +
                            QStringLiteral("：") + file.errorString());
}

bool isEnabled(const AutostartEntry& entry) {
    QFile file(autostartFilePath(entry.name));
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("无法读取自启动文件：") + file.errorString());
    const DesktopEntryKeys keys = readDesktopEntry(file.readAll());
    // Hidden=true is how the desktop entry rules say "deleted by the user"; GNOME's own switch
    // is the second key.
    return keys.exec == execLine(entry) && !keys.hidden && !keys.gnomeDisabled;
}

}  // namespace autostart
