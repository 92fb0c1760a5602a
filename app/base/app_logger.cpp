/*
 * Keeps the log in a bounded memory buffer and in an appended text file. init() must run first for
 * the file to exist: it reads the earlier file back into the buffer, rotates it when it has grown
 * too large, opens it for appending and folds in the crash record of an earlier run. From then on
 * log() is the path each new entry takes: numbered, written to disk, buffered, broadcast.
 * captureError() adds a second copy of the error in crash.log, which the next init() consumes.
 * Without a working file the buffer and the signal still serve.
 */
#include "base/app_logger.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <cstdio>

namespace {

const QString kBannerRule = QString(51, QChar(0x2550));

QString isoNow() {
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

}  // namespace

// The letters are part of the file format: loadHistory() turns them back into levels through
// logLevelFromLetter(), so both switches and the pattern there must change together.
QChar logLevelLetter(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return u'V';
        case LogLevel::debug:
            return u'D';
        case LogLevel::info:
            return u'I';
        case LogLevel::warning:
            return u'W';
        case LogLevel::error:
            return u'E';
        case LogLevel::fatal:
            return u'F';
    }
    // Reached only by a value outside the enumerators; it reads as info.
    return u'I';
}

// Case matters: 'W' gives warning, while 'w' gives nothing.
std::optional<LogLevel> logLevelFromLetter(QChar letter) {
    switch (letter.unicode()) {
        case 'V':
            return LogLevel::verbose;
        case 'D':
            return LogLevel::debug;
        case 'I':
            return LogLevel::info;
        case 'W':
            return LogLevel::warning;
        case 'E':
            return LogLevel::error;
        case 'F':
            return LogLevel::fatal;
        default:
            return std::nullopt;
    }
}

// The first line has the shape loadHistory() parses, so a change here needs the same change in its
// pattern.
QString LogEntry::toText() const {
    QString line = QString::number(time.date().year()) + time.toString(QStringLiteral("-MM-dd HH:mm:ss.zzz")) + u' ' +
                   logLevelLetter(level) + u'/' + tag + QStringLiteral(": ") + message;
    if (stackTrace) line += u'\n' + *stackTrace;
    return line;
}

// The stackTrace key is present in each object, as null when the entry has none, so readers need
// not test for it.
QJsonObject LogEntry::toJson() const {
    return QJsonObject{{QStringLiteral("time"), time.toString(Qt::ISODateWithMs)},
                       {QStringLiteral("level"), QString(logLevelLetter(level))},
                       {QStringLiteral("tag"), tag},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("stackTrace"), stackTrace ? QJsonValue(*stackTrace) : QJsonValue()}};
}

AppLogger& AppLogger::instance() {
    // Built on first use with an empty folder, which init() then fills in. The thread making that
    // first call becomes the logger's thread, to which toolkitMessage() sends its entries.
    static AppLogger* logger = new AppLogger();  // lives to the end of the process
    return *logger;
}

// The flag reads folder_, not the parameter, which has been moved from by then; this relies on
// folder_ being declared before explicitFolder_.
AppLogger::AppLogger(QString logFolder, QObject* parent)
    : QObject(parent), folder_(std::move(logFolder)), explicitFolder_(!folder_.isEmpty()) {}

AppLogger::~AppLogger() = default;

QString AppLogger::defaultLogFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Velkaro/logs");
}

// Empty for the process-wide instance until init() has chosen the folder.
QString AppLogger::logFilePath() const {
    return folder_.isEmpty() ? QString() : folder_ + QStringLiteral("/app.log");
}

void AppLogger::console(const QString& text) {
    // Straight to stderr: going through qDebug would loop back into the toolkit's error hook.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Fatal messages are logged on whichever thread raised them, because the process aborts right
// after and a queued entry would not get its turn.
void AppLogger::toolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    switch (type) {
        case QtDebugMsg:
        case QtInfoMsg:
            return;
        case QtWarningMsg:
        case QtCriticalMsg:
        case QtFatalMsg: {
            // Stays empty when the message context carries no source file, as is usual in builds
            // without debug information; the entry then has no stack trace.
            std::optional<QString> where;
            if (context.file)
                where = QStringLiteral("%1:%2 %3")
                            .arg(QString::fromUtf8(context.file))
                            .arg(context.line)
                            .arg(QString::fromUtf8(context.function ? context.function : ""));
            // The toolkit also warns on the threads it works on (the push channel's, the pool's),
            // and the buffer and the file belong to the logger's thread: the entry goes there.
            AppLogger& logger = instance();
            if (type != QtFatalMsg && QThread::currentThread() != logger.thread()) {
                QMetaObject::invokeMethod(
                    &logger, [message, where] { error(QStringLiteral("Qt"), message, where); }, Qt::QueuedConnection);
                return;
            }
            error(QStringLiteral("Qt"), message, where);
            if (type == QtFatalMsg) std::abort();
            return;
        }
    }
}

void AppLogger::init() {
    if (initialised_) return;
    // Set before the work starts, so a failed start is not tried again by a later call.
    initialised_ = true;
    try {
        if (!explicitFolder_) folder_ = defaultLogFolder();
        if (!QDir().mkpath(folder_)) throw std::runtime_error("cannot create the log folder");
        const QString path = logFilePath();

        // History has to be read before the rotation below, which moves this file away; the buffer
        // thus still holds the recent lines after a rotation.
        loadHistory(path);
        const int loaded = static_cast<int>(buffer_.size());

        QFileInfo info(path);
        if (info.exists() && info.size() > kRotateBytes) {
            const QString old = folder_ + QStringLiteral("/app_old.log");
            // QFile::rename does not overwrite an existing file, so the earlier app_old.log has to
            // go first. One old generation is kept.
            QFile::remove(old);
            QFile::rename(path, old);
        }

        file_.setFileName(path);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            throw std::runtime_error(file_.errorString().toStdString());

        // Runs once the file is open, since it writes a note through appendLine(), which drops
        // lines while the file is closed.
        const int crashLines = foldCrashRecord();

        appendLine(QString());
        appendLine(kBannerRule);
        appendLine(QStringLiteral("  新会话启动 ") + isoNow());
        appendLine(kBannerRule);
        appendLine(QString());

        log(LogLevel::info, QStringLiteral("AppLogger"), QStringLiteral("日志系统已初始化，文件=") + path);
        log(LogLevel::info, QStringLiteral("AppLogger"),
            QStringLiteral("从文件恢复了 ") + QString::number(loaded + crashLines) + QStringLiteral(" 条历史日志"));
    } catch (const std::exception& e) {
        console(QStringLiteral("[AppLogger] 初始化失败: ") + QString::fromUtf8(e.what()));
    }
}

// Handles its own failures, so that unreadable history leaves init() free to go on and open the
// log.
void AppLogger::loadHistory(const QString& path) {
    QFile in(path);
    if (!in.exists()) return;
    // The tag ends at the first colon and the message keeps later ones: "2025-03-07 09:05:03.042
    // I/Shell: a: b" gives tag "Shell" and message "a: b".
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}) ([VWDIEF])/([^:]+): (.*)"));
    try {
        if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error(in.errorString().toStdString());
        const QString text = QString::fromUtf8(in.readAll());
        QStringList lines = text.split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // the final line break ends a line
        // Keeps the newest lines: of 2500, the first 500 are dropped. Blank lines count here
        // although they are skipped below.
        if (lines.size() > kMaxEntries) lines = lines.mid(lines.size() - kMaxEntries);
        for (const QString& raw : std::as_const(lines)) {
            const QString line = raw.trimmed();
            if (line.isEmpty()) continue;
            LogEntry e;
            const auto m = pattern.match(line);
            if (m.hasMatch()) {
                e.time = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
                // The pattern checks digits only, so a month of 13 matches it but makes no valid
                // date; the time of loading stands in.
                if (!e.time.isValid()) e.time = QDateTime::currentDateTime();
                e.level = logLevelFromLetter(m.captured(2).at(0)).value_or(LogLevel::info);
                e.tag = m.captured(3);
                e.message = m.captured(4);
            } else {
                // Lines without the usual head, such as the session banner, are kept whole as info
                // entries stamped with the time of loading.
                e.time = QDateTime::currentDateTime();
                e.level = LogLevel::info;
                e.tag = QStringLiteral("AppLog");
                e.message = line;
            }
            e.sequence = nextSequence_++;
            buffer_.append(std::move(e));
        }
        console(QStringLiteral("[AppLogger] 从文件加载了 ") + QString::number(buffer_.size()) +
                QStringLiteral(" 条历史日志"));
    } catch (const std::exception& e) {
        console(QStringLiteral("[AppLogger] 加载历史日志失败: ") + QString::fromUtf8(e.what()));
    }
}

// Each non-blank line of crash.log becomes a fatal entry of its own in the buffer. A record of its
// heading, the error "boom" and a two-line stack gives four. Returns that number for the count
// init() reports.
int AppLogger::foldCrashRecord() {
    const QString path = folder_ + QStringLiteral("/crash.log");
    QFile crash(path);
    if (!crash.exists()) return 0;
    int folded = 0;
    if (crash.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(crash.readAll()).split(u'\n');
        crash.close();
        for (QString line : lines) {
            if (line.endsWith(u'\r')) line.chop(1);
            if (line.trimmed().isEmpty()) continue;
            buffer_.append(LogEntry{QDateTime::currentDateTime(),
                                    LogLevel::fatal,
                                    QStringLiteral("CrashRecovery"),
                                    line,
                                    {},
                                    nextSequence_++});
            ++folded;
        }
    }
    crash.remove();
    if (folded > 0)
        appendLine(QStringLiteral("I/AppLogger: 恢复 ") + QString::number(folded) + QStringLiteral(" 条崩溃日志"));
    return folded;
}

// Flushing after each line hands it to the system at once, so lines already logged outlive a crash
// of the process.
void AppLogger::appendLine(const QString& line) {
    if (!file_.isOpen()) return;
    const QByteArray bytes = line.toUtf8() + '\n';
    file_.write(bytes);
    file_.flush();
}

void AppLogger::log(LogLevel level, const QString& tag, const QString& message, std::optional<QString> stackTrace) {
    LogEntry entry{QDateTime::currentDateTime(), level, tag, message, std::move(stackTrace), nextSequence_++};
    const QString text = entry.toText();
    appendLine(text);
    // Trims in blocks to avoid shifting the list on each entry: at 2000 entries the oldest 100 go,
    // the new one makes 1901, and the next trim comes 100 entries later.
    if (buffer_.size() >= kMaxEntries) buffer_.remove(0, buffer_.size() - kTrimTo);
    buffer_.append(entry);
    // Sent after the append, so a directly connected slot already finds the entry in entries().
    emit newLog(entry);
    if (level == LogLevel::error || level == LogLevel::fatal) console(text);
}

void AppLogger::captureError(const QString& error, const QString& stackTrace) {
    log(LogLevel::fatal, QStringLiteral("Zone"), error, stackTrace);
    // The folder is empty before init() unless one was given to the constructor; the error is then
    // logged without a crash record.
    if (folder_.isEmpty()) return;
    QFile crash(folder_ + QStringLiteral("/crash.log"));
    if (!crash.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    const QString record = QStringLiteral("=== 崩溃记录 ") + isoNow() + QStringLiteral(" ===\n") + error + u'\n' +
                           stackTrace + QStringLiteral("\n\n");
    crash.write(record.toUtf8());
}

bool AppLogger::matches(const LogEntry& e, const QString& query, std::optional<LogLevel> minLevel) {
    // Relies on LogLevel being declared in rising severity: a minimum of warning lets warning,
    // error and fatal through.
    if (minLevel && e.level < *minLevel) return false;
    // Compared in place: the viewer filters the whole buffer on every key stroke.
    if (query.isEmpty()) return true;
    return e.tag.contains(query, Qt::CaseInsensitive) || e.message.contains(query, Qt::CaseInsensitive) ||
           (e.stackTrace && e.stackTrace->contains(query, Qt::CaseInsensitive));
}

// Returns copies in buffer order, so later trimming or clearing does not touch the result.
QList<LogEntry> AppLogger::search(const QString& query, std::optional<LogLevel> minLevel) const {
    QList<LogEntry> out;
    for (const LogEntry& e : buffer_) {
        if (matches(e, query, minLevel)) out.append(e);
    }
    return out;
}

QString AppLogger::exportText(const QString& query, std::optional<LogLevel> minLevel) const {
    QStringList lines;
    for (const LogEntry& e : search(query, minLevel)) lines.append(e.toText());
    return lines.join(u'\n');
}

// Empties the buffer and the open file but leaves nextSequence_ running, so entries logged
// afterwards do not reuse the numbers of cleared ones.
void AppLogger::clear() {
    buffer_.clear();
    if (file_.isOpen() && file_.seek(0)) file_.resize(0);
}
