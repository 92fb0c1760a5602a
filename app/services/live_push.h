#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "models/live_status.h"

class QTimer;
class QWebSocket;

// The one WebSocket link to the server's live-status channel. The server pushes a fresh snapshot
// whenever it has one; each accepted snapshot is re-published on statusStream, then changeStream.
// The link is retried every few seconds for as long as the process runs; nothing is ever sent.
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
    static std::optional<LiveStatus> parseMessage(const QString& message);

    const std::optional<QString>& baseUrl() const { return baseUrl_; }
    int acceptedCount() const { return accepted_; }

signals:
    // The link came up, or an up link went down.
    void changed();
    // Each accepted snapshot.
    void statusStream(const LiveStatus& status);
    // One event per accepted snapshot, right after statusStream.
    void changeStream();

private:
    void open();
    void drop(QWebSocket* link);
    void disconnectLink();
    void onMessage(QWebSocket* link, const QString& message);

    std::optional<QString> baseUrl_;
    QPointer<QWebSocket> link_;
    QTimer* reconnect_ = nullptr;
    bool reconnectEverSet_ = false;
    bool connected_ = false;
    bool disposed_ = false;
    int accepted_ = 0;
    int reconnectMs_;
};
