#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The source tree keeps its layers: every include of app/ goes down a layer or stays in its folder,
// and a feature page includes another feature only for the page it opens, never for its parts
// (what several features share belongs to the kit).

namespace {

const QStringList kLayers = {QStringLiteral("base"),    QStringLiteral("json"),     QStringLiteral("models"),
                             QStringLiteral("platform"), QStringLiteral("theme"),   QStringLiteral("api"),
                             QStringLiteral("helpers"), QStringLiteral("services"), QStringLiteral("state"),
                             QStringLiteral("widgets"), QStringLiteral("screens")};

// The rank of a file's layer; the entry and the root view, in app/ itself, lie above them all.
int rankOf(const QString& relative) {
    const qsizetype slash = relative.indexOf(u'/');
    if (slash < 0) return static_cast<int>(kLayers.size());
    return static_cast<int>(kLayers.indexOf(relative.left(slash)));
}

QString featureOf(const QString& relative) {
    const QStringList parts = relative.split(u'/');
    return parts.size() > 2 && parts[0] == QLatin1String("screens") ? parts[1] : QString();
}

// A page another feature may open: its screen header.
bool isPageHeader(const QString& relative) {
    return relative.endsWith(QLatin1String("_screen.h")) || relative.endsWith(QLatin1String("_screens.h"));
}

}  // namespace

class TestLayers : public QObject {
    Q_OBJECT
private slots:
    void includesGoDown() {
        const QString root = QStringLiteral(VELKARO_SOURCE_DIR "/app/");
        const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""));
        QStringList wrong;
        int files = 0;
        QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString from = path.mid(root.size());
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            ++files;
            const int fromRank = rankOf(from);
            QVERIFY2(fromRank >= 0, qPrintable(from + QStringLiteral(": a folder outside the layers")));
            int line = 0;
            while (!f.atEnd()) {
                ++line;
                const QRegularExpressionMatch m = include.match(QString::fromUtf8(f.readLine()));
                if (!m.hasMatch() || !QFile::exists(root + m.captured(1))) continue;  // generated or a library's
                const QString to = m.captured(1);
                const QString where = from + u':' + QString::number(line) + QStringLiteral(" -> ") + to;
                const int toRank = rankOf(to);
                if (toRank > fromRank) wrong << where;
                const QString a = featureOf(from), b = featureOf(to);
                if (!a.isEmpty() && !b.isEmpty() && a != b && !isPageHeader(to)) wrong << where;
            }
        }
        QVERIFY(files > 100);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
