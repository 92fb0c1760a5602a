#pragma once

#include <QObject>
#include <QString>
#include <optional>

class PreferencesStore;

// The user's settings: one preferences key each, read once at start and written back one key at
// a time. Listeners connect to changed().
class AppSettings : public QObject {
    Q_OBJECT
public:
    // Reads every key; on the very first run the default server address is written too.
    static AppSettings* load(PreferencesStore& store, QObject* parent = nullptr);

    static QString defaultBaseUrl();

    QString baseUrl;
    bool soundEnabled = true;
    bool notifyEnabled = true;
    bool vibrateEnabled = true;
    bool tournamentNotify = true;
    int pollIntervalSec = 6;
    bool closeToTray = true;
    double uiScale = 0.0;  // 0 = automatic
    double minAvgScoreAlert = 0.0;
    QString watchNames;
    QString communitySlug;
    bool only4v4Default = true;
    std::optional<qint64> localProfileId;
    QString localPlayerName;
    QString localPlayerCommunity;

    void setBaseUrl(const QString& url);
    void setSoundEnabled(bool v);
    void setNotifyEnabled(bool v);
    void setTournamentNotify(bool v);
    void setPollIntervalSec(int v);
    void setCloseToTray(bool v);
    void setUiScale(double v);
    void setMinAvgScoreAlert(double v);
    void setWatchNames(const QString& v);
    // Stored without a notification: the community selection notifies for itself.
    void setSelectedCommunitySlug(const QString& slug);
    void setLocalPlayer(std::optional<qint64> profileId, const QString& name = {}, const QString& community = {});

    // The rule of setBaseUrl, without storing: trimmed, one trailing "/" dropped, "http://" in
    // front unless the text starts with a scheme (of any case). Empty in, empty out.
    static QString normaliseBaseUrl(const QString& url);

    PreferencesStore& store() const { return store_; }

signals:
    void changed();

private:
    explicit AppSettings(PreferencesStore& store, QObject* parent);
    void write(const QString& key, const QVariant& value);

    PreferencesStore& store_;
};
