/*
 * Keeps secrets in the system keyring by wrapping qtkeychain jobs in coroutines. Each operation
 * creates one job for service_, sets its key, awaits run() and only then looks at the job's error.
 * Failures are logged and returned as an absent value or false.
 */
#include "platform/credential_store.h"

#include <qt6keychain/keychain.h>
#include <QCoroSignal>
#include <QTimer>
#include <memory>

#include "base/app_logger.h"

namespace {

const QString kTag = QStringLiteral("Credentials");

// The coroutine can resume from inside the job's own finished signal, so a plain delete could
// destroy the sender while it is still emitting; deleteLater waits for the event loop.
struct LaterDelete {
    void operator()(QObject* o) const { o->deleteLater(); }
};

// Runs a prepared job to its end. The job is started from the event loop, after the coroutine
// has begun waiting for its signal, so even a job that finishes at once cannot be missed.
QCoro::Task<> run(QKeychain::Job* job) {
    // The job must outlive its finished signal, because callers read error() and textData()
    // afterwards; their unique_ptr owns it.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QTimer::singleShot(0, job, [job] { job->start(); });
    co_await qCoro(job, &QKeychain::Job::finished);
}

}  // namespace

CredentialStore& CredentialStore::platform() {
    static KeychainCredentialStore store(QStringLiteral("Velkaro"));
    return store;
}

KeychainCredentialStore::KeychainCredentialStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
    std::unique_ptr<QKeychain::ReadPasswordJob, LaterDelete> job(new QKeychain::ReadPasswordJob(service_));
    job->setKey(key);
    co_await run(job.get());
    if (job->error() == QKeychain::NoError) co_return job->textData();
    // A missing entry is an ordinary answer and is not logged, though the caller gets nullopt
    // either way.
    if (job->error() != QKeychain::EntryNotFound)
        AppLogger::warning(kTag, QStringLiteral("读取凭据失败：") + job->errorString());
    co_return std::nullopt;
}

QCoro::Task<bool> KeychainCredentialStore::write(QString key, QString secret) {
    std::unique_ptr<QKeychain::WritePasswordJob, LaterDelete> job(new QKeychain::WritePasswordJob(service_));
    job->setKey(key);
    job->setTextData(secret);
    co_await run(job.get());
    if (job->error() == QKeychain::NoError) co_return true;
    AppLogger::warning(kTag, QStringLiteral("保存凭据失败：") + job->errorString());
    co_return false;
}

QCoro::Task<bool> KeychainCredentialStore::remove(QString key) {
    std::unique_ptr<QKeychain::DeletePasswordJob, LaterDelete> job(new QKeychain::DeletePasswordJob(service_));
    job->setKey(key);
    co_await run(job.get());
    // An entry that was never there counts as removed, so calling this twice succeeds both times.
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) co_return true;
    AppLogger::warning(kTag, QStringLiteral("删除凭据失败：") + job->errorString());
    co_return false;
}
