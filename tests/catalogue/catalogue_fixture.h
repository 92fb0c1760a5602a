#pragma once

// The catalogue over a fake server, with the selected community "sel" and a clock the tests move.

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <functional>

#include "../models/model_test_util.h"
#include "api/api_client.h"
#include "api/apis.h"
#include "api/file_cookie_jar.h"
#include "fake_server.h"
#include "models/reply_format_error.h"
#include "test_util.h"

using Call = std::function<QCoro::Task<>(Apis&)>;
using Probe = std::function<QCoro::Task<QString>(Apis&)>;
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Probe)

struct CatalogueFixture {
    QTemporaryDir dir;
    FakeServer server;
    // The app's own phase limits: the server runs in this process, so on a loaded machine a short
    // limit mistakes the test's own slowness for a stalled server and fails the call.
    ApiClient client{server.listen() ? server.baseUrl() : QString(), dir.path() + QStringLiteral("/.cookies/"),
                     ApiTimeouts{}};
    Apis apis{client};
    qint64 nowMs = 1'700'000'000'000;

    CatalogueFixture() {
        client.setCommunity(QStringLiteral("sel"));
        apis.setClock([this] { return nowMs; });
        Apis::clearBannerCache();
    }

    // The query of a request as sorted "key=value" pairs joined by "&", values decoded.
    static QString queryText(const FakeRequest& r) {
        QStringList items;
        for (const auto& [k, v] : r.query.queryItems(QUrl::FullyDecoded)) items << k + u'=' + v;
        items.sort();
        return items.join(u'&');
    }

    // The outcome of a probe as one text: its result, "api:<message>" or "format".
    QString outcome(const Probe& probe) {
        try {
            return awaitTask(probe(apis));
        } catch (const ApiException& e) {
            return QStringLiteral("api:") + e.message();
        } catch (const ReplyFormatError&) {
            return QStringLiteral("format");
        }
    }
};

inline FakeReply body(const QByteArray& json, int status = 200) {
    return FakeReply::text(json, status, "application/json; charset=utf-8");
}

inline QString keysOf(const QJsonObject& o) {
    return o.keys().join(u',');
}
