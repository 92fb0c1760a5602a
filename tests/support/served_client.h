#pragma once
// The API's client over a fake server on loopback, its cookies in a folder of its own: what most
// fixtures start from.
#include <QTemporaryDir>

#include "api/api_client.h"
#include "api/apis.h"
#include "fake_server.h"

struct ServedClient {
    explicit ServedClient(ApiTimeouts timeouts = ApiTimeouts{3000, 3000, 3000})
        : client(server.listen() ? server.baseUrl() : QString(), dir.path() + QStringLiteral("/.cookies/"), timeouts) {}
    QTemporaryDir dir;
    FakeServer server;
    ApiClient client;
    Apis apis{client};
};
