/*
 * Checks the logger against real files in a temporary folder, comparing the entries it holds in
 * memory with what it leaves on disk. A typical test puts an earlier log or crash record in place,
 * builds a logger on the folder and calls init(), which restores the old content and adds two
 * start entries of its own. Those two entries are part of many of the expected counts. The tests
 * share one directory, so the log tree is removed after each of them. The toolkit hook test
 * differs in using the process-wide logger, whose entries outlive it.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "base/app_logger.h"

#ifdef Q_OS_WIN
// The line end that a file opened in text mode gets on this system.
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

class TestAppLogger : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString folder() const { return dir_.path() + QStringLiteral("/Velkaro/logs"); }
    // Opened without text mode, so the bytes land exactly as given and a CR LF case stays CR LF on
    // any system. A failed check here returns from this helper, not from the calling test.
    void write(const QString& name, const QByteArray& content) {
        QDir().mkpath(folder());
        QFile f(folder() + u'/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A file that cannot be opened gives an empty array, the same as an empty file; tests that
    // care about the difference use QFile::exists().
    QByteArray read(const QString& name, QIODevice::OpenMode mode = {}) {
        QFile f(folder() + u'/' + name);
        return f.open(QIODevice::ReadOnly | mode) ? f.readAll() : QByteArray();
    }
    // The file read as text: the system's line ends come back as "\n".
    QByteArray readText(const QString& name) { return read(name, QIODevice::Text); }

private slots:
    void cleanup() { QDir(dir_.path() + QStringLiteral("/Velkaro")).removeRecursively(); }

    void lineFormat() {
        // Single-digit parts and the 42 milliseconds show the padding: 09:05:03.042.
        LogEntry e{QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3, 42)), LogLevel::info, QStringLiteral("Shell"),
                   QStringLiteral("message"), std::nullopt};
        QCOMPARE(e.toText(), QStringLiteral("2025-03-07 09:05:03.042 I/Shell: message"));
        e.level = LogLevel::error;
        e.stackTrace = QStringLiteral("at a\nat b");
        // One line for the message and two for the stack trace, which follows after a line break.
        QCOMPARE(e.toText().split(u'\n').size(), 3);
        QVERIFY(e.toText().startsWith(QStringLiteral("2025-03-07 09:05:03.042 E/Shell: message\n")));
        // The year is not padded to four digits, so 987 stays three characters long.
        e.time = QDateTime(QDate(987, 1, 2), QTime(0, 0));
        QVERIFY(e.toText().startsWith(QStringLiteral("987-01-02 ")));
    }

    void firstStartWritesBannerAndLines() {
        AppLogger log(folder());
        QSignalSpy spy(&log, &AppLogger::newLog);
        log.init();
        log.log(LogLevel::warning, QStringLiteral("Subs"), QStringLiteral("轮询失败"));
        QCOMPARE(spy.count(), 3);  // the two start lines and ours
        // A text file of the system: lines end in CR LF on Windows, where Notepad users read it.
        const QByteArray bytes = read(QStringLiteral("app.log"));
        // Equal counts mean that no bare "\n" is left; on systems where the line end is "\n" the
        // two are the same by definition.
        QCOMPARE(bytes.count(kLineEnd), bytes.count('\n'));
        const QString text = QString::fromUtf8(readText(QStringLiteral("app.log")));
        QVERIFY(text.contains(QString(51, QChar(0x2550))));
        QVERIFY(text.contains(QStringLiteral("  新会话启动 ")));
        // With the multiline option, ^ and $ match at each line, so our entry must fill a whole
        // line of the file.
        static const QRegularExpression line(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} W/Subs: 轮询失败$"),
            QRegularExpression::MultilineOption);
        QVERIFY(line.match(text).hasMatch());
        QVERIFY(text.contains(QStringLiteral("I/AppLogger: 日志系统已初始化，文件=") + folder() +
                              QStringLiteral("/app.log")));
        QVERIFY(text.contains(QStringLiteral("I/AppLogger: 从文件恢复了 0 条历史日志")));
    }

    void bufferTrimsInOneStep() {
        AppLogger log(folder());
        // init() is not called, so no start entries disturb the counts.
        for (int i = 0; i < 1999; ++i) log.log(LogLevel::info, QStringLiteral("T"), QString::number(i));
        QCOMPARE(log.entries().size(), 1999);
        log.log(LogLevel::info, QStringLiteral("T"), QStringLiteral("x"));
        QCOMPARE(log.entries().size(), 2000);
        log.log(LogLevel::info, QStringLiteral("T"), QStringLiteral("y"));
        // The buffer may hold 2000 entries. The next one first drops the oldest 100, giving 2000 -
        // 100 + 1 = 1901, and message "100" becomes the first.
        QCOMPARE(log.entries().size(), 1901);
        QCOMPARE(log.entries().last().message, QStringLiteral("y"));
        QCOMPARE(log.entries().first().message, QStringLiteral("100"));
    }

    // Either line end: a log written on Windows, or one copied from another system.
    void restoresTheLastLinesOfThePreviousLog_data() {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR LF") << QByteArray("\r\n");
    }
    void restoresTheLastLinesOfThePreviousLog() {
        QFETCH(QByteArray, lineEnd);
        QByteArray old;
        for (int i = 0; i < 5000; ++i) old += "2024-01-02 03:04:05.006 I/Old: line " + QByteArray::number(i) + lineEnd;
        // This line has no time, level or tag to parse. It is still restored, trimmed, as an info
        // entry under the tag AppLog.
        old += "    at some.stack.frame" + lineEnd;
        write(QStringLiteral("app.log"), old);
        AppLogger log(folder());
        log.init();
        const auto restored = log.search(QString(), std::nullopt);
        // 2000 restored (lines 3001..4999 and the stack line); the first start entry trims to 1900.
        QCOMPARE(restored.size(), 1902);
        QCOMPARE(restored.at(0).message, QStringLiteral("line 3101"));
        QCOMPARE(restored.at(0).time, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)));
        QCOMPARE(restored.at(1899).tag, QStringLiteral("AppLog"));
        QCOMPARE(restored.at(1899).message, QStringLiteral("at some.stack.frame"));
        QCOMPARE(restored.at(1899).level, LogLevel::info);
        // The message reports the 2000 lines read, not the 1900 left after trimming.
        QVERIFY(restored.last().message.contains(QStringLiteral("从文件恢复了 2000 条历史日志")));
    }

    void rotatesALargeLog() {
        write(QStringLiteral("app_old.log"), "older\n");
        QByteArray big(3 * 1024 * 1024, 'x');
        big += "\n2024-01-02 03:04:05.006 E/Big: last\n";
        write(QStringLiteral("app.log"), big);
        AppLogger log(folder());
        log.init();
        // The old log now has the full size of the large one, so the earlier "older" content was
        // replaced, not appended to.
        QCOMPARE(QFileInfo(folder() + QStringLiteral("/app_old.log")).size(), big.size());
        QVERIFY(readText(QStringLiteral("app.log")).startsWith("\n" + QString(51, QChar(0x2550)).toUtf8()));
        // The history is restored even though its file has been moved aside.
        QVERIFY(!log.search(QStringLiteral("last")).isEmpty());
    }

    void foldsTheCrashRecord() {
        write(QStringLiteral("crash.log"), "=== 崩溃记录 2025-01-01T00:00:00 ===\nboom\n  at a\n  at b\n\n");
        AppLogger log(folder());
        QSignalSpy spy(&log, &AppLogger::newLog);
        log.init();
        const auto crash = log.search(QString(), LogLevel::fatal);
        // The header, boom and the two stack lines make four entries; the blank lines are skipped.
        QCOMPARE(crash.size(), 4);
        QCOMPARE(crash.at(0).tag, QStringLiteral("CrashRecovery"));
        QCOMPARE(crash.at(2).message, QStringLiteral("  at a"));  // kept untrimmed
        // The record is removed once folded in, or the next start would restore it again.
        QVERIFY(!QFile::exists(folder() + QStringLiteral("/crash.log")));
        QVERIFY(read(QStringLiteral("app.log")).contains(QStringLiteral("I/AppLogger: 恢复 4 条崩溃日志").toUtf8()));
        QCOMPARE(spy.count(), 2);  // restored entries are not broadcast

        // A zone error goes to the log and to a new crash record.
        log.captureError(QStringLiteral("bad"), QStringLiteral("s1\ns2"));
        const QString record = QString::fromUtf8(read(QStringLiteral("crash.log")));
        QVERIFY(record.startsWith(QStringLiteral("=== 崩溃记录 ")));
        // The blank line at the end separates this record from one that may follow.
        QVERIFY(record.endsWith(QStringLiteral(" ===\nbad\ns1\ns2\n\n")));
        QCOMPARE(log.entries().last().tag, QStringLiteral("Zone"));
        QCOMPARE(log.entries().last().level, LogLevel::fatal);
    }

    void searchAndClear() {
        AppLogger log(folder());
        log.init();
        log.log(LogLevel::info, QStringLiteral("Shell"), QStringLiteral("started"));
        log.log(LogLevel::warning, QStringLiteral("Subs"), QStringLiteral("slow"));
        log.log(LogLevel::error, QStringLiteral("Net"), QStringLiteral("x"), QStringLiteral("in SHELLCODE"));
        // Case is ignored, and the stack trace is searched as well as the tag: the hits are the
        // Shell entry and the one with SHELLCODE.
        QCOMPARE(log.search(QStringLiteral("SHELL")).size(), 2);
        // The level is a minimum, so the error entry is returned along with the warning.
        QCOMPARE(log.search(QString(), LogLevel::warning).size(), 2);
        QCOMPARE(log.search().size(), 5);
        // A single hit is exported without a trailing line break.
        QCOMPARE(log.exportText(QStringLiteral("subs")).count(u'\n'), 0);

        log.clear();
        QVERIFY(log.search().isEmpty());
        QVERIFY(read(QStringLiteral("app.log")).isEmpty());
        log.log(LogLevel::info, QStringLiteral("A"), QStringLiteral("first"));
        // Clearing empties the file but does not stop logging: the next entry is its one line.
        QVERIFY(readText(QStringLiteral("app.log")).endsWith(" I/A: first\n"));
        QCOMPARE(readText(QStringLiteral("app.log")).count('\n'), 1);
    }

    // The toolkit's warnings and errors are kept with where they came from; its chatter is not.
    void toolkitMessageHook() {
        const QtMessageHandler previous = qInstallMessageHandler(AppLogger::toolkitMessage);
        // The shared logger may already hold entries, so the test compares growth instead of a
        // total.
        const auto before = AppLogger::instance().entries().size();
        qDebug("调试输出");
        qInfo("信息输出");
        qWarning("工具包警告 %d", 7);
        qCritical("工具包错误");
        // Put back before the checks, so that their own output does not pass through the logger.
        qInstallMessageHandler(previous);
        const QList<LogEntry>& entries = AppLogger::instance().entries();
        QCOMPARE(entries.size(), before + 2);
        const LogEntry& warning = entries[entries.size() - 2];
        // A toolkit warning is stored one level higher than its name suggests, as an error.
        QCOMPARE(warning.level, LogLevel::error);
        QCOMPARE(warning.tag, QStringLiteral("Qt"));
        QCOMPARE(warning.message, QStringLiteral("工具包警告 7"));
        // The place is known where the build keeps it (debug builds).
        if (warning.stackTrace) QVERIFY(warning.stackTrace->contains(QStringLiteral("tst_app_logger.cpp")));
        QCOMPARE(entries.last().message, QStringLiteral("工具包错误"));
    }

    void usableWithoutFolder() {
        // Before init nothing is written, but entries are kept and broadcast.
        AppLogger log(folder());
        QSignalSpy spy(&log, &AppLogger::newLog);
        log.log(LogLevel::info, QStringLiteral("A"), QStringLiteral("early"));
        QCOMPARE(spy.count(), 1);
        QVERIFY(!QFile::exists(folder() + QStringLiteral("/app.log")));
        // An error can be captured before init() as well, and an empty stack trace is accepted.
        log.captureError(QStringLiteral("e"), QString());
        QCOMPARE(log.entries().size(), 2);
    }
};

// The logger needs no widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestAppLogger)
#include "tst_app_logger.moc"
