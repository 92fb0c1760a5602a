/*
 * Wraps one QSettings INI file and keeps a process-wide pointer to the store in use. Writes set
 * the keys, sync and then read the status, so the returned bool covers the write to disk and not
 * only the change in memory. The pointer comes from setInstance, or else from the first call of
 * instance(), which builds the default store.
 */
#include "platform/preferences_store.h"

#include <QSettings>

namespace {
PreferencesStore* g_store = nullptr;
}

PreferencesStore::PreferencesStore(const QString& iniPath) {
    if (iniPath.isEmpty())
        settings_ = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velkaro"),
                                                QStringLiteral("Velkaro"));
    else
        settings_ = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
}

PreferencesStore::~PreferencesStore() {
    // A store that was set as the instance withdraws itself here, so a later instance() builds a
    // new default store instead of returning a destroyed one.
    if (g_store == this) g_store = nullptr;
}

bool PreferencesStore::contains(const QString& key) const { return settings_->contains(key); }

QVariant PreferencesStore::value(const QString& key, const QVariant& fallback) const {
    return settings_->value(key, fallback);
}

bool PreferencesStore::setValue(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

bool PreferencesStore::setValues(const QList<std::pair<QString, QVariant>>& values) {
    for (const auto& [key, value] : values) settings_->setValue(key, value);
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

bool PreferencesStore::remove(const QString& key) {
    settings_->remove(key);
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

QString PreferencesStore::fileName() const { return settings_->fileName(); }

PreferencesStore& PreferencesStore::instance() {
    if (!g_store) g_store = new PreferencesStore();  // lives to the end of the process
    return *g_store;
}

// Takes no ownership: the store that was set before is not deleted.
void PreferencesStore::setInstance(PreferencesStore* store) { g_store = store; }
