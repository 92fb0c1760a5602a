#include "dev_fixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include "fake_server.h"

DevFixtures::DevFixtures(FakeServer& server) : QObject(&server), server_(server) {
    server_.reply("GET", QStringLiteral("/api/check-auth"), FakeReply::json(QJsonObject{{QStringLiteral("loggedIn"), false}}));
}
