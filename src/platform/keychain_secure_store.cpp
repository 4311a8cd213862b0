#include "platform/keychain_secure_store.h"

#include "shared/logger.h"

#include <QCoro/QCoroSignal>
#include <memory>
#include <qt6keychain/keychain.h>

namespace lv {

namespace {
const Logger& log()
{
    static const Logger l(QStringLiteral("SecureStore"));
    return l;
}

struct JobDeleter {
    void operator()(QKeychain::Job* j) const { j->deleteLater(); }
};

template <typename J>
std::unique_ptr<J, JobDeleter> makeJob(const QString& service, const QString& key)
{
    auto* job = new J(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return std::unique_ptr<J, JobDeleter>(job);
}

// Errors that mean "there is no usable secret service here" rather than "this operation failed".
bool isServiceMissing(QKeychain::Error e)
{
    return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented || e == QKeychain::OtherError;
}
} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

void KeychainSecureStore::switchToMemory(const QString& reason)
{
    if (m_fallback)
        return;
    m_fallback = true;
    log().warning(QStringLiteral("No secret service available (%1); credentials are kept in memory for this run only")
                      .arg(reason));
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    if (!m_fallback) {
        auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
        job->start();
        co_await qCoro(job.get(), &QKeychain::Job::finished);
        const auto err = job->error();
        if (err == QKeychain::NoError)
            co_return job->textData();
        if (err == QKeychain::EntryNotFound)
            co_return std::nullopt;
        if (!isServiceMissing(err))
            throw SecureStoreError(job->errorString().toStdString());
        switchToMemory(job->errorString());
    }
    co_return co_await m_memory.read(key);
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    if (!m_fallback) {
        auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
        job->setTextData(value);
        job->start();
        co_await qCoro(job.get(), &QKeychain::Job::finished);
        const auto err = job->error();
        if (err == QKeychain::NoError)
            co_return;
        if (!isServiceMissing(err))
            throw SecureStoreError(job->errorString().toStdString());
        switchToMemory(job->errorString());
    }
    co_await m_memory.write(key, value);
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    if (!m_fallback) {
        auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
        job->start();
        co_await qCoro(job.get(), &QKeychain::Job::finished);
        const auto err = job->error();
        if (err == QKeychain::NoError || err == QKeychain::EntryNotFound)
            co_return;
        if (!isServiceMissing(err))
            throw SecureStoreError(job->errorString().toStdString());
        switchToMemory(job->errorString());
    }
    co_await m_memory.remove(key);
}

} // namespace lv
