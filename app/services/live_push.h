#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>

#include "models/live_status.h"

class QThread;
class QTimer;
class LiveLink;

// The one WebSocket link to the server's live-status channel. The server pushes a fresh snapshot
// whenever it has one; each accepted snapshot is re-published on statusStream, and one that
// differs from the last accepted one (not only in its time) on changeStream after it. The socket
// lives on a thread of the channel's own, where each message is assembled, decoded and read
// against the snapshot before it; what was read is handed to the window's thread whole. A snapshot
// replaces the one before it, so at most the newest read waits for the window's thread: a flood of
// changed snapshots costs one snapshot of memory, and the newest is what shows once it ends. The
// link asks the server for a sign of life (a ping) every few seconds and takes one that answers
// nothing for longer than its silence limit as down. The link is retried every few seconds for as
// long as the process runs; nothing is sent but the pings.
class LivePush : public QObject {
    Q_OBJECT
public:
    static constexpr int kReconnectMs = 5000;
    // How often the server is asked for a sign of life, and how long a link may stay silent
    // (no frame, no answer to a ping) before it counts as down.
    static constexpr int kPingMs = 10000;
    static constexpr int kSilenceMs = 30000;
    // The largest message taken; a larger one ends the link (and the usual reconnection follows).
    static constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;

    // The process-wide channel the app uses; its thread ends with the application.
    static LivePush& instance();

    // A channel of its own (tests); `reconnectMs` is the pause before each new attempt.
    explicit LivePush(int reconnectMs = kReconnectMs, QObject* parent = nullptr);
    // Tests: the ping period and the silence limit of the links opened from now on.
    void setLiveness(int pingMs, int silenceMs) {
        pingMs_ = pingMs;
        silenceMs_ = silenceMs;
    }
    ~LivePush() override;

    // Opens the live channel of the server whose HTTP address is `baseUrl`. Does nothing when the
    // link to that address is up or its reconnect cycle already runs.
    void connect(const QString& baseUrl);
    bool connected() const { return connected_; }
    // Ends the link, the reconnects and the channel's thread for good; nothing is published
    // afterwards.
    void dispose();
    bool disposed() const { return disposed_; }

    // "https://" becomes "wss://", then "http://" becomes "ws://", and "/live-ws" is appended.
    static QString socketUrl(const QString& baseUrl);
    // A pushed message as a snapshot: an object {"type":"live-status","data":{...}}, else absent.
    // `held` is the last one read, whose unchanged parts are taken over. Safe on any thread.
    static std::optional<LiveRead> readMessage(const QString& message, const LiveSnapshot& held = {});
    static const LiveStatusRules& messageRules();

    const std::optional<QString>& baseUrl() const { return baseUrl_; }
    int acceptedCount() const { return accepted_; }
    // Messages read on the link's thread so far, and the answers to pings (tests).
    int readCount() const { return read_.load(); }
    int pongCount() const { return pongs_.load(); }
    // The thread the socket lives on while the channel has one (tests).
    const QThread* linkThread() const { return thread_; }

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
    friend class LiveLink;
    void open();
    // What the link's thread reports, each tagged with the number of the link it is about: a
    // report of a link that is no longer the current one is dropped.
    void onUp(int link);
    // `silent`: the link answered nothing for longer than its silence limit.
    void onDown(int link, bool tooLarge, bool silent);
    void onRead(int link, const LiveRead& read, qint64 bytes);
    // The window's thread takes the newest read waiting for it.
    void takePending();
    void publish(const LiveRead& read);
    void disconnectLink();
    LiveLink* ensureThread();
    void stopThread();

    std::optional<QString> baseUrl_;
    QThread* thread_ = nullptr;
    LiveLink* link_ = nullptr;  // lives on thread_, which destroys it as it ends
    int current_ = 0;           // the number of the current link; 0: there is none
    int numbered_ = 0;          // the last number given to a link
    QTimer* reconnect_ = nullptr;
    bool reconnectEverSet_ = false;
    bool connected_ = false;
    bool disposed_ = false;
    int accepted_ = 0;
    int reconnectMs_;
    int pingMs_ = kPingMs;
    int silenceMs_ = kSilenceMs;
    LiveSnapshot last_;  // the last accepted snapshot (shared with its receivers)
    std::atomic<int> read_{0};
    std::atomic<int> pongs_{0};
    // The newest read of the link's thread not yet taken by the window's thread, and whether a
    // call to take it is on its way.
    struct Pending {
        int link = 0;
        std::optional<LiveRead> read;
        qint64 bytes = 0;
        bool posted = false;
    };
    std::mutex pendingMutex_;
    Pending pending_;
};
