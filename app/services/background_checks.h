#pragma once

// The headless twins of the alert rules, for a periodic background task and a foreground service
// of platforms that have them. They read raw JSON with a client of their own and share state with
// the interactive app only through the preferences store. On the desktop nothing registers or
// starts them; they are kept reachable by name for a platform that does.

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "api/api_client.h"
#include "helpers/subscription_alert_policy.h"

class PreferencesStore;

// The filter of one headless run: the stored policy, whether the local player is busy, and the
// subscribed communities' score maps.
class BackgroundReminderFilter {
public:
    BackgroundReminderFilter() = default;
    BackgroundReminderFilter(SubscriptionAlertPolicy policy, bool localBusy,
                             QHash<QString, CommunityScores> scores = {});

    static QCoro::Task<BackgroundReminderFilter> load(const PreferencesStore& store, ApiClient& client,
                                                      QJsonObject liveData);
    // The score maps of a community in a reply of "/api/players"; none unless the reply is the
    // server's success envelope around a list.
    static std::optional<CommunityScores> scoresFrom(const QJsonValue& reply);

    bool matchesRaw(const QString& slug, const QJsonArray& rawPlayers) const;
    bool allowsTournament(const QJsonObject& rawMatch) const;

    const SubscriptionAlertPolicy& policy() const { return policy_; }
    bool localBusy() const { return localBusy_; }

private:
    SubscriptionAlertPolicy policy_;
    bool localBusy_ = false;
    QHash<QString, CommunityScores> scores_;  // only communities whose players were asked for
};

struct BackgroundCheckOptions {
    QString prefsPath;              // the store's file; the platform's own when empty
    std::function<qint64()> clock;  // epoch milliseconds; the system clock when absent
    ApiTimeouts timeouts{12000, 15000, 30000};
    // Where the run's notifications go; the desktop notifications when absent.
    std::function<QCoro::Task<>(alerts::NotificationRequest)> notify;
};

namespace background {

// A run's reading of what it fetched, against the seen-state in `store`, which is saved again:
// the subscribed communities (`slugs`) of a live status's "data", and the live tournament
// matches. Both answer what to show.
QList<alerts::NotificationRequest> checkLive(PreferencesStore& store, const BackgroundReminderFilter& filter,
                                             const QJsonObject& live, const QStringList& slugs, qint64 now);
QList<alerts::NotificationRequest> checkTournaments(PreferencesStore& store, const BackgroundReminderFilter& filter,
                                                    const QJsonArray& matches, qint64 now);

}  // namespace background

// One run of the periodic task: true when done (also when there was nothing to do), false when it
// failed and the runner may try again.
QCoro::Task<bool> runBackgroundCheckOnce(BackgroundCheckOptions options = {});

// The entry of the periodic background task: the run function handed to the task runner.
using BackgroundTaskRun = std::function<QCoro::Task<bool>()>;
BackgroundTaskRun callbackDispatcher();

// The handler of the foreground service. Its announcements need the mobile notification facility,
// which the desktop does not have: onStart records the failure and the repeats do nothing.
class RecruitingTaskHandler {
public:
    explicit RecruitingTaskHandler(QString prefsPath = {});
    QCoro::Task<> onStart();
    void onRepeatEvent();
    void onDestroy() {}
    bool started() const { return client_ != nullptr && hasMobileNotifications_; }

private:
    QString prefsPath_;
    QTemporaryDir cookies_;  // the service keeps no cookies past its life
    std::unique_ptr<ApiClient> client_;
    bool hasMobileNotifications_ = false;
};

// The entry of the foreground service: installs a new handler.
std::unique_ptr<RecruitingTaskHandler> startCallback();
