// The community list and selection: loading once, keeping the list on failure, and the scope
// that the selection gives the shared client.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "api/api_client.h"
#include "api/apis.h"
#include "fake_server.h"
#include "served_client.h"
#include "state/community_provider.h"
#include "test_util.h"

// Lets a FakeReply be a column of test data, which Qt Test stores and fetches by its meta type.
Q_DECLARE_METATYPE(FakeReply)

namespace {

const QString kPath = QStringLiteral("/api/communities");

// The name is the slug in capitals, "JIA" for "jia", so a test can tell a lookup by slug from one
// by name.
FakeReply communities(const QStringList& slugs) {
    QJsonArray list;
    for (const QString& s : slugs) list.append(QJsonObject{{"slug", s}, {"name", s.toUpper()}});
    return FakeReply::ok(list);
}

// The client and the API calls come from the base class, so they exist before the provider that is
// built on them and outlive it.
struct Fixture : ServedClient {
    Fixture() : ServedClient(ApiTimeouts{2000, 2000, 2000}) {}
    CommunityProvider provider{apis, client};

    QStringList slugs() const {
        QStringList out;
        for (const Community& c : provider.communities()) out << c.slug;
        return out;
    }
};

}  // namespace

class TestCommunityProvider : public QObject {
    Q_OBJECT

private slots:
    void loadsOnce() {
        Fixture f;
        f.server.reply("GET", kPath, communities({"jia", "yi"}));
        QSignalSpy spy(&f.provider, &CommunityProvider::changed);
        // Records the flag at the moment of each signal: it must already be true at the first and
        // already be false at the second.
        QList<bool> loadingSeen;
        connect(&f.provider, &CommunityProvider::changed, this, [&] { loadingSeen << f.provider.loading(); });
        awaitTask(f.provider.load());
        QCOMPARE(loadingSeen, (QList<bool>{true, false}));
        QCOMPARE(f.slugs(), (QStringList{"jia", "yi"}));

        awaitTask(f.provider.load());
        // The second load() found a list, so it neither asked the server nor emitted anything.
        // Only load(true) asks again.
        QCOMPARE(f.server.count(kPath), 1);
        QCOMPARE(spy.size(), 2);
        awaitTask(f.provider.load(true));
        QCOMPARE(f.server.count(kPath), 2);
    }

    // An empty list does not count as loaded, so a plain load() asks again without being forced.
    void emptyListIsAskedAgain() {
        Fixture f;
        f.server.reply("GET", kPath, communities({}));
        awaitTask(f.provider.load());
        f.server.reply("GET", kPath, communities({"jia"}));
        awaitTask(f.provider.load());
        QCOMPARE(f.server.count(kPath), 2);
        QCOMPARE(f.slugs(), QStringList{"jia"});
    }

    // Three ways to fail: an answer that reports no success, an error status with a body that is
    // not JSON, and a connection that gives no answer.
    void failureKeepsTheList_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("refused") << FakeReply::json(QJsonObject{{"success", false}, {"message", "维护中"}});
        QTest::newRow("server failure") << FakeReply::text("oops", 500);
        QTest::newRow("dropped") << FakeReply::fail(FakeReply::Fault::Drop);
    }
    void failureKeepsTheList() {
        QFETCH(FakeReply, reply);
        Fixture f;
        f.server.reply("GET", kPath, communities({"jia"}));
        awaitTask(f.provider.load());
        f.server.reply("GET", kPath, reply);
        // Forced, because a plain load() would be content with the list it has and never meet the
        // failure.
        awaitTask(f.provider.load(true));  // never throws
        QCOMPARE(f.slugs(), QStringList{"jia"});
        // The flag has to be cleared on failure too, or the provider would appear to be loading
        // for good.
        QVERIFY(!f.provider.loading());
    }

    void selectionSetsTheScope() {
        Fixture f;
        f.server.reply("GET", kPath, communities({"jia", "yi"}));
        awaitTask(f.provider.load());
        // Attached after the load so that it counts only the signals of the selection.
        QSignalSpy spy(&f.provider, &CommunityProvider::changed);

        f.provider.selectBySlug(QStringLiteral("yi"));
        QCOMPARE(f.provider.selected()->slug, QStringLiteral("yi"));
        QCOMPARE(f.client.community(), std::optional<QString>(QStringLiteral("yi")));
        QCOMPARE(spy.size(), 1);

        // An unknown slug is ignored: the selection, the client's scope and the number of signals
        // all stay as they were.
        f.provider.selectBySlug(QStringLiteral("nope"));
        QCOMPARE(f.provider.selected()->slug, QStringLiteral("yi"));
        QCOMPARE(f.client.community(), std::optional<QString>(QStringLiteral("yi")));
        QCOMPARE(spy.size(), 1);

        // A community without a slug can be selected, and it clears the client's scope instead of
        // setting an empty one.
        Community unscoped;
        unscoped.name = QStringLiteral("无标识");
        f.provider.select(unscoped);
        QCOMPARE(f.client.community(), std::nullopt);
        // The lookup goes through the loaded list, whatever is selected, and the case must match:
        // "JIA" is only a name here, so it finds nothing.
        QCOMPARE(f.provider.findBySlug(QStringLiteral("jia"))->name, QStringLiteral("JIA"));
        QCOMPARE(f.provider.findBySlug(QStringLiteral("JIA")), std::nullopt);
    }

    // Destroyed with the list on its way (the scope goes at exit): the load ends without
    // touching the freed object.
    void destroyedWhileLoading() {
        Fixture f;
        f.server.reply("GET", kPath, communities({"jia"}).delayed(300));
        // A provider of its own, since the fixture's cannot be destroyed early; the client and
        // server it uses live on.
        auto provider = std::make_unique<CommunityProvider>(f.apis, f.client);
        TaskEnd end;
        watchTask(provider->load(), &end);
        // The request must have reached the server before the reset, so that its reply comes back
        // to a provider that is gone.
        QTRY_COMPARE(f.server.count(kPath), 1);
        provider.reset();
        QTRY_VERIFY(end.done);
        QCOMPARE(end.error, std::nullopt);
    }

    void forcedReloadKeepsTheSelection() {
        Fixture f;
        f.server.reply("GET", kPath, communities({"jia", "yi"}));
        awaitTask(f.provider.load());
        f.provider.selectBySlug(QStringLiteral("jia"));
        // The new list no longer holds "jia". The selection and the client's scope stay on it all
        // the same, so selected() may name a community that is not in communities().
        f.server.reply("GET", kPath, communities({"bing"}));
        awaitTask(f.provider.load(true));
        QCOMPARE(f.slugs(), QStringList{"bing"});
        QCOMPARE(f.provider.selected()->slug, QStringLiteral("jia"));
        QCOMPARE(f.client.community(), std::optional<QString>(QStringLiteral("jia")));
    }
};

QTEST_GUILESS_MAIN(TestCommunityProvider)
#include "tst_community_provider.moc"
