#pragma once

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

enum class LogLevel { verbose, debug, info, warning, error, fatal };

QChar logLevelLetter(LogLevel level);
std::optional<LogLevel> logLevelFromLetter(QChar letter);

struct LogEntry {
    QDateTime time;
    LogLevel level = LogLevel::info;
    QString tag;
    QString message;
    std::optional<QString> stackTrace;
    // Given by the logger as the entry joins its buffer: increasing and never reused within a
    // process, so that views can keep what they know of an entry across rebuilds. 0: not logged.
    quint64 sequence = 0;

    // "2025-03-07 09:05:03.042 I/Shell: message", then the stack trace on the next lines.
    QString toText() const;
    QJsonObject toJson() const;
};

// The process-wide logger: a bounded in-memory buffer for the log viewer, a log file written
// line by line, a broadcast of new entries, and the crash record folded in at the next start.
class AppLogger : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 2000;
    static constexpr int kTrimTo = 1900;
    static constexpr qint64 kRotateBytes = 2 * 1024 * 1024;

    // The process-wide instance, logging under the platform's documents folder.
    static AppLogger& instance();

    // A separate logger whose folder is `logFolder` (tests).
    explicit AppLogger(QString logFolder = {}, QObject* parent = nullptr);
    ~AppLogger() override;

    // The app's own folder inside the documents folder: the logger rewrites and deletes files
    // there, so it must never be a folder that other programs use.
    static QString defaultLogFolder();

    void init();
    bool isInitialised() const { return initialised_; }

    static void info(const QString& tag, const QString& message) { instance().log(LogLevel::info, tag, message); }
    static void warning(const QString& tag, const QString& message) { instance().log(LogLevel::warning, tag, message); }
    static void error(const QString& tag, const QString& message, std::optional<QString> stackTrace = std::nullopt) {
        instance().log(LogLevel::error, tag, message, std::move(stackTrace));
    }
    static void fatal(const QString& message, std::optional<QString> stackTrace = std::nullopt) {
        instance().log(LogLevel::fatal, QStringLiteral("Zone"), message, std::move(stackTrace));
    }
    static void captureZoneError(const QString& error, const QString& stackTrace) {
        instance().captureError(error, stackTrace);
    }
    // The toolkit's message hook (qInstallMessageHandler): its warnings and errors become error
    // entries tagged "Qt" with the place they came from; its debug and info output is dropped.
    static void toolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

    void log(LogLevel level, const QString& tag, const QString& message,
             std::optional<QString> stackTrace = std::nullopt);
    void captureError(const QString& error, const QString& stackTrace);

    // The entries at `minLevel` or above whose tag, message or stack trace holds `query` in any case.
    QList<LogEntry> search(const QString& query = {}, std::optional<LogLevel> minLevel = std::nullopt) const;
    static bool matches(const LogEntry& entry, const QString& query, std::optional<LogLevel> minLevel);
    QString exportText(const QString& query = {}, std::optional<LogLevel> minLevel = std::nullopt) const;
    void clear();

    const QList<LogEntry>& entries() const { return buffer_; }
    QString logFolder() const { return folder_; }
    QString logFilePath() const;

signals:
    // New entries as they are logged (not those restored from disk).
    void newLog(const LogEntry& entry);

private:
    void loadHistory(const QString& path);
    int foldCrashRecord();
    void appendLine(const QString& line);
    static void console(const QString& text);

    QString folder_;
    bool explicitFolder_ = false;
    QFile file_;
    bool initialised_ = false;
    QList<LogEntry> buffer_;
    quint64 nextSequence_ = 1;
};
