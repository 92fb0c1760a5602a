#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <optional>

#include "models/live_status.h"

class QTimer;
class QWebSocket;

// The one WebSocket link to the server's live-status channel. The server pushes a fresh snapshot
// whenever it has one; each accepted snapshot is re-published on statusStream, and one that
// differs from the last accepted one (not only in its time) on changeStream after it. Messages are
// read on the thread pool, one after the other in the order they came, and published on the
// window's thread. The link is retried every few seconds for as long as the process runs; nothing
// is ever sent.
class LivePush : public QObject {
    Q_OBJECT
public:
    static constexpr int kReconnectMs = 5000;
    // The largest message taken; a larger one ends the link (and the usual reconnection follows).
    static constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;

    // The process-wide channel the app uses.
    static LivePush& instance();

    // A channel of its own (tests); `reconnectMs` is the pause before each new attempt.
    explicit LivePush(int reconnectMs = kReconnectMs, QObject* parent = nullptr);
    ~LivePush() override;

    // Opens the live channel of the server whose HTTP address is `baseUrl`. Does nothing when the
    // link to that address is up or its reconnect cycle already runs.
    void connect(const QString& baseUrl);
    bool connected() const { return connected_; }
    // Ends the link and the reconnects for good; nothing is published afterwards.
    void dispose();
    bool disposed() const { return disposed_; }

    // "https://" becomes "wss://", then "http://" becomes "ws://", and "/live-ws" is appended.
    static QString socketUrl(const QString& baseUrl);
    // A pushed message as a snapshot: an object {"type":"live-status","data":{...}}, else absent.
    // `held` is the last one accepted, whose unchanged parts are taken over. Safe on any thread.
    static std::optional<LiveRead> readMessage(const QString& message, const LiveSnapshot& held = {});
    static const LiveStatusRules& messageRules();

    const std::optional<QString>& baseUrl() const { return baseUrl_; }
    int acceptedCount() const { return accepted_; }

signals:
    // The link came up, or an up link went down.
    void changed();
    // Each accepted snapshot, with the digests of its text (a receiver compares them with what it
    // holds to tell a snapshot that only moved in time).
    void statusStream(const LiveSnapshot& snapshot);
    // After statusStream, for a snapshot that differs from the last accepted one in more than its
    // time: a snapshot like the last brings nothing new to look for.
    void changeStream();

private:
    void open();
    void drop(QWebSocket* link);
    void disconnectLink();
    void onMessage(QWebSocket* link, const QString& message);
    QCoro::Task<> readPending();
    void publish(const LiveRead& read);

    std::optional<QString> baseUrl_;
    QPointer<QWebSocket> link_;
    QTimer* reconnect_ = nullptr;
    bool reconnectEverSet_ = false;
    bool connected_ = false;
    bool disposed_ = false;
    int accepted_ = 0;
    int reconnectMs_;
    QQueue<QString> pending_;  // messages still to read, oldest first
    bool reading_ = false;
    LiveSnapshot last_;  // the last accepted snapshot (shared with its receivers)
};
