#pragma once

#include <QObject>
#include <QPointer>

class AppSettings;
class ApiClient;
class Apis;
class AudioService;
class ThemeProvider;
class AuthProvider;
class CommunityProvider;
class SubscriptionService;
class LiveBoard;

// The tree of shared objects above the root view. It holds the four values the entry owns and
// creates the change-notifying objects on first read, owning them from then on. Every screen
// reaches it the same way: AppScope::current().
class AppScope : public QObject {
    Q_OBJECT
public:
    AppScope(AppSettings& settings, ApiClient& api, Apis& apis, AudioService& audio, QObject* parent = nullptr);
    ~AppScope() override;

    static AppScope& current();
    static bool exists();

    AppSettings& settings() const { return settings_; }
    ApiClient& api() const { return api_; }
    Apis& apis() const { return apis_; }
    AudioService& audio() const { return audio_; }

    ThemeProvider& theme();
    AuthProvider& auth();
    CommunityProvider& communities();
    SubscriptionService& subscriptions();
    LiveBoard& liveBoard();

private:
    AppSettings& settings_;
    ApiClient& api_;
    Apis& apis_;
    AudioService& audio_;
    ThemeProvider* theme_ = nullptr;
    AuthProvider* auth_ = nullptr;
    CommunityProvider* communities_ = nullptr;
    SubscriptionService* subscriptions_ = nullptr;
    LiveBoard* liveBoard_ = nullptr;
};
