/*
 * Keeps the user's settings in public fields backed by a preferences store. load() starts from the
 * field initialisers and overlays the keys the store holds. From then on a setter changes its
 * field first and the store second, so readers in this run see the new value even when storing it
 * fails. Most setters end in write(), which turns a successful store into changed(). The store is
 * held by reference and must outlive the object.
 */
#include "state/app_settings.h"

#include <QtGlobal>
#include <algorithm>

#include "api/api_client.h"
#include "platform/preferences_store.h"

AppSettings::AppSettings(PreferencesStore& store, QObject* parent) : QObject(parent), store_(store) {}

QString AppSettings::defaultBaseUrl() { return ApiClient::defaultBaseUrl(); }

// The caller owns the result unless a parent is given. Fields are assigned directly rather than
// through the setters, so loading emits nothing and writes nothing back except a missing address.
AppSettings* AppSettings::load(PreferencesStore& store, QObject* parent) {
    auto* s = new AppSettings(store, parent);
    if (!store.contains(QStringLiteral("baseUrl"))) store.setValue(QStringLiteral("baseUrl"), defaultBaseUrl());
    s->baseUrl = store.value(QStringLiteral("baseUrl"), defaultBaseUrl()).toString();

    // These readers leave the field alone when its key is absent, so the initialisers in the class
    // are the defaults.
    auto readBool = [&](const char* key, bool& field) {
        const QString k = QString::fromLatin1(key);
        if (store.contains(k)) field = store.value(k).toBool();
    };
    // A stored value that does not convert counts as absent: the text "abc" leaves pollIntervalSec
    // at 6. Ranges are applied by the setters, not here.
    auto readInt = [&](const char* key, int& field) {
        const QString k = QString::fromLatin1(key);
        bool ok = false;
        const int v = store.value(k).toInt(&ok);
        if (store.contains(k) && ok) field = v;
    };
    auto readReal = [&](const char* key, double& field) {
        const QString k = QString::fromLatin1(key);
        bool ok = false;
        const double v = store.value(k).toDouble(&ok);
        if (store.contains(k) && ok) field = v;
    };
    auto readText = [&](const char* key, QString& field) {
        const QString k = QString::fromLatin1(key);
        if (store.contains(k)) field = store.value(k).toString();
    };
    readBool("soundEnabled", s->soundEnabled);
    readBool("notifyEnabled", s->notifyEnabled);
    readBool("vibrateEnabled", s->vibrateEnabled);
    readBool("tournamentNotify", s->tournamentNotify);
    readInt("pollIntervalSec", s->pollIntervalSec);
    readBool("closeToTray", s->closeToTray);
    readReal("uiScale", s->uiScale);
    readReal("minAvgScoreAlert", s->minAvgScoreAlert);
    readText("watchNames", s->watchNames);
    readText("communitySlug", s->communitySlug);
    readBool("only4v4Default", s->only4v4Default);
    // Read by hand because the field is optional: an absent or unreadable id leaves it empty,
    // which means no local player is set.
    if (store.contains(QStringLiteral("localProfileId"))) {
        bool ok = false;
        const qint64 id = store.value(QStringLiteral("localProfileId")).toLongLong(&ok);
        if (ok) s->localProfileId = id;
    }
    readText("localPlayerName", s->localPlayerName);
    readText("localPlayerCommunity", s->localPlayerCommunity);
    return s;
}

// Callers assign the field before coming here, so a slot connected to changed() already reads the
// new value.
void AppSettings::write(const QString& key, const QVariant& value) {
    if (store_.setValue(key, value)) emit changed();
}

QString AppSettings::normaliseBaseUrl(const QString& url) {
    QString u = url.trimmed();
    if (u.isEmpty()) return u;
    // Only one slash goes: "host//" keeps the other.
    if (u.endsWith(u'/')) u.chop(1);
    if (!u.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !u.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        u.prepend(QLatin1String("http://"));
    return u;
}

void AppSettings::setBaseUrl(const QString& url) {
    const QString u = normaliseBaseUrl(url);
    // Blank input is ignored: the earlier address stays in use and nobody is notified.
    if (u.isEmpty()) return;
    baseUrl = u;
    write(QStringLiteral("baseUrl"), u);
}

void AppSettings::setSoundEnabled(bool v) {
    soundEnabled = v;
    write(QStringLiteral("soundEnabled"), v);
}

void AppSettings::setNotifyEnabled(bool v) {
    notifyEnabled = v;
    write(QStringLiteral("notifyEnabled"), v);
}

void AppSettings::setTournamentNotify(bool v) {
    tournamentNotify = v;
    write(QStringLiteral("tournamentNotify"), v);
}

void AppSettings::setPollIntervalSec(int v) {
    // 1 becomes 3 and 100 becomes 60. The clamped value is the one stored, so field and store
    // agree.
    pollIntervalSec = std::clamp(v, 3, 60);
    write(QStringLiteral("pollIntervalSec"), pollIntervalSec);
}

void AppSettings::setCloseToTray(bool v) {
    closeToTray = v;
    write(QStringLiteral("closeToTray"), v);
}

void AppSettings::setUiScale(double v) {
    uiScale = v;
    write(QStringLiteral("uiScale"), v);
}

void AppSettings::setMinAvgScoreAlert(double v) {
    // NaN would survive std::clamp; treat it as no minimum.
    minAvgScoreAlert = qIsNaN(v) ? 0.0 : std::clamp(v, 0.0, 10.0);
    write(QStringLiteral("minAvgScoreAlert"), minAvgScoreAlert);
}

void AppSettings::setWatchNames(const QString& v) {
    watchNames = v.trimmed();
    write(QStringLiteral("watchNames"), watchNames);
}

void AppSettings::setSelectedCommunitySlug(const QString& slug) {
    communitySlug = slug;
    store_.setValue(QStringLiteral("communitySlug"), slug);
}

// Without an id the name and community arguments are ignored and all three fields are emptied. The
// id key is then removed rather than set to 0, so that the next load() finds no player.
void AppSettings::setLocalPlayer(std::optional<qint64> profileId, const QString& name, const QString& community) {
    bool ok = true;
    if (!profileId) {
        localProfileId.reset();
        localPlayerName.clear();
        localPlayerCommunity.clear();
        ok = store_.remove(QStringLiteral("localProfileId")) && ok;
    } else {
        localProfileId = profileId;
        localPlayerName = name;
        localPlayerCommunity = community;
        // The store call stands left of && so that it runs whatever happened before; the other way
        // round, one failure would skip the remaining keys.
        ok = store_.setValue(QStringLiteral("localProfileId"), *profileId) && ok;
    }
    ok = store_.setValue(QStringLiteral("localPlayerName"), localPlayerName) && ok;
    ok = store_.setValue(QStringLiteral("localPlayerCommunity"), localPlayerCommunity) && ok;
    // One signal for the three keys together, and none if any of them failed, though the fields
    // have changed by then.
    if (ok) emit changed();
}
