#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

// The platform's protected store for the current user's secrets (the remembered administrator
// password). Every operation is asynchronous because the platform may ask the user to unlock it;
// none throws: a store that is missing or locked reads as empty and refuses writes.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The secret under `key`; absent when there is none or it cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // False when the secret could not be stored.
    virtual QCoro::Task<bool> write(QString key, QString secret) = 0;
    // True when no secret is left under `key` (also when there was none).
    virtual QCoro::Task<bool> remove(QString key) = 0;

    // The store of the running program (the system keyring).
    static CredentialStore& platform();
};

// The system keyring through qtkeychain: the Secret Service on Linux, the Credential Manager on
// Windows. It never falls back to a plain-text file.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString secret) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    QString service_;
};

// A store in memory, for tests and for runs that must not touch the user's keyring. Writes can be
// refused to show what a locked keyring does.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto it = secrets_.constFind(key);
        co_return it == secrets_.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<bool> write(QString key, QString secret) override {
        if (locked_) co_return false;
        secrets_.insert(key, secret);
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) override {
        if (locked_) co_return false;
        secrets_.remove(key);
        co_return true;
    }

    void setLocked(bool locked) { locked_ = locked; }
    bool contains(const QString& key) const { return secrets_.contains(key); }
    QString peek(const QString& key) const { return secrets_.value(key); }

private:
    QHash<QString, QString> secrets_;
    bool locked_ = false;
};
