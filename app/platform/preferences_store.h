#pragma once

#include <QString>
#include <QList>
#include <QVariant>
#include <utility>
#include <memory>

class QSettings;

// The key-value preferences store of the platform. On Linux and Windows an INI file in the
// user's configuration folder; the path can be given so that tests and the demo stay apart from
// the user's real settings.
class PreferencesStore {
public:
    // `iniPath` empty: the user's standard configuration file of the program.
    explicit PreferencesStore(const QString& iniPath = {});
    ~PreferencesStore();
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    // Writes through to disk at once; false when the file could not be written.
    bool setValue(const QString& key, const QVariant& value);
    // Several keys with one write of the file.
    bool setValues(const QList<std::pair<QString, QVariant>>& values);
    bool remove(const QString& key);
    QString fileName() const;

    // The store of the running program; set once by the entry (or a test).
    static PreferencesStore& instance();
    static void setInstance(PreferencesStore* store);

private:
    std::unique_ptr<QSettings> settings_;
};
