/*
 * Keeps credentials in the system's secret service and falls back to memory when that service is
 * missing or silent. Each operation builds a job, runs it through finishes() under a deadline and
 * then sorts the outcome: a result, an error thrown to the caller, or a switch to memory. The
 * switch is recorded in m_fallback and nothing here undoes it, so later calls skip the keychain
 * and go straight to m_memory.
 */
#include "platform/keychain_secure_store.h"

#include "shared/clock.h"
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

using JobPtr = KeychainSecureStore::JobPtr;

JobPtr prepare(QKeychain::Job* job, const QString& key)
{
    // The JobPtr owns the job, and its error and text are read after it has finished, so it must
    // not delete itself.
    job->setAutoDelete(false);
    // Allowing this would let QKeychain keep values in plain text where no secret service is
    // found.
    job->setInsecureFallback(false);
    job->setKey(key);
    return JobPtr(job);
}

template <typename J>
JobPtr makeJob(const QString& service, const QString& key)
{
    return prepare(new J(service), key);
}

QString noAnswer(int deadlineMs)
{
    return QStringLiteral("no answer within %1 ms").arg(deadlineMs);
}

// Errors that mean "there is no usable secret service here" rather than "this operation failed".
bool isServiceMissing(QKeychain::Error e)
{
    return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented || e == QKeychain::OtherError;
}
} // namespace

void KeychainSecureStore::JobDeleter::operator()(QKeychain::Job* job) const
{
    // Deferred because the waiting coroutine can be resumed from inside the job's own finished
    // signal, where the sender must not be deleted.
    job->deleteLater();
}

KeychainSecureStore::KeychainSecureStore(QString service, int deadlineMs)
    : m_service(std::move(service)), m_deadlineMs(deadlineMs)
{
}

void KeychainSecureStore::switchToMemory(SecureStoreUnavailable::Reason reason, const QString& detail)
{
    // Operations running side by side can fail one after the other; the first reason stays and the
    // warning is logged once.
    if (m_fallback)
        return;
    m_fallback = reason;
    log().warning(QStringLiteral("No secret service available (%1); credentials are kept in memory for this run only")
                      .arg(detail));
}

SecureStoreUnavailable KeychainSecureStore::unavailable() const
{
    return SecureStoreUnavailable(m_fallback.value_or(SecureStoreUnavailable::Reason::NoKeyring),
                                  "no usable secret service: the value is kept for this run only");
}

// Runs the job and waits for it, at most the deadline. False when it did not finish in time: the
// job is then left to end (and delete itself) on its own.
QCoro::Task<bool> KeychainSecureStore::finishes(JobPtr& job)
{
    // Deleted later: the timer may be the one whose signal resumed this coroutine.
    const auto later = [](Timer* t) { t->deleteLater(); };
    std::unique_ptr<Timer, decltype(later)> limit(Clock::instance().createTimer(nullptr), later);
    limit->setSingleShot(true);
    bool finished = false;
    // A finished job raises the timer's own signal, so the coroutine waits on one signal for both
    // outcomes and the flag tells them apart.
    QObject::connect(job.get(), &QKeychain::Job::finished, limit.get(), [&finished, t = limit.get()] {
        finished = true;
        emit t->timeout();
    });
    limit->start(m_deadlineMs);
    job->start();
    // A job that finished inside start() has already raised the signal, so there is nothing left
    // to wait for.
    if (!finished)
        co_await qCoro(limit.get(), &Timer::timeout);
    limit->stop();
    if (finished)
        co_return true;
    // The caller's pointer is null from here on, so it must not touch the job after a false
    // result.
    QKeychain::Job* abandoned = job.release();
    // The handler writes to a local of this coroutine, which may be gone when a late answer
    // arrives.
    abandoned->disconnect(limit.get());
    abandoned->setAutoDelete(true);
    co_return false;
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    if (!m_fallback) {
        JobPtr job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
        if (!co_await finishes(job)) {
            switchToMemory(SecureStoreUnavailable::Reason::NoAnswer, noAnswer(m_deadlineMs));
        } else {
            auto* read = static_cast<QKeychain::ReadPasswordJob*>(job.get());
            const auto err = job->error();
            if (err == QKeychain::NoError)
                co_return read->textData();
            if (err == QKeychain::EntryNotFound)
                co_return std::nullopt;
            if (!isServiceMissing(err))
                throw SecureStoreError(job->errorString().toStdString());
            switchToMemory(SecureStoreUnavailable::Reason::NoKeyring, job->errorString());
        }
    }
    co_return co_await m_memory.read(key);
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    if (!m_fallback) {
        auto* write = new QKeychain::WritePasswordJob(m_service);
        JobPtr job = prepare(write, key);
        write->setTextData(value);
        if (!co_await finishes(job)) {
            switchToMemory(SecureStoreUnavailable::Reason::NoAnswer, noAnswer(m_deadlineMs));
        } else {
            const auto err = job->error();
            if (err == QKeychain::NoError)
                co_return;
            if (!isServiceMissing(err))
                throw SecureStoreError(job->errorString().toStdString());
            switchToMemory(SecureStoreUnavailable::Reason::NoKeyring, job->errorString());
        }
    }
    // Reached straight away once the switch has been made, so each later write also stores first
    // and then throws.
    co_await m_memory.write(key, value);
    // Kept, but only until the program ends: the caller tells the user.
    throw unavailable();
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    if (!m_fallback) {
        JobPtr job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
        if (!co_await finishes(job)) {
            switchToMemory(SecureStoreUnavailable::Reason::NoAnswer, noAnswer(m_deadlineMs));
        } else {
            const auto err = job->error();
            // Removing a key that is not there counts as done, so a repeated removal does not
            // throw.
            if (err == QKeychain::NoError || err == QKeychain::EntryNotFound)
                co_return;
            if (!isServiceMissing(err))
                throw SecureStoreError(job->errorString().toStdString());
            switchToMemory(SecureStoreUnavailable::Reason::NoKeyring, job->errorString());
        }
    }
    co_await m_memory.remove(key);
}

} // namespace lv
