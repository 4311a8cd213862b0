#pragma once
// Secure store on the operating system's secret service through QtKeychain: libsecret (Secret
// Service over D-Bus) on Linux, the Credential Manager on Windows. Never falls back to a plain
// file: when no secret service is reachable, or it does not answer within the deadline (a keyring
// waiting for an unlock prompt nobody sees), the values are kept in memory for this run only, a
// WARNING says so and every write reports it (the caller tells the user).

#include "platform/secure_store.h"

#include <memory>

namespace QKeychain {
class Job;
}

namespace lv {

class KeychainSecureStore final : public SecureStore {
public:
    // How long one call waits for the secret service before it is taken as unusable.
    static constexpr int kDefaultDeadlineMs = 5000;

    struct JobDeleter {
        void operator()(QKeychain::Job* job) const;
    };
    using JobPtr = std::unique_ptr<QKeychain::Job, JobDeleter>;

    explicit KeychainSecureStore(QString service = QStringLiteral("LumenVale"), int deadlineMs = kDefaultDeadlineMs);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    // Throws SecureStoreUnavailable, after keeping the value in memory, when the secret service
    // is missing or does not answer.
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // True once the secret service was found missing or silent; values then live in memory.
    bool usingMemoryFallback() const { return m_fallback.has_value(); }

private:
    QCoro::Task<bool> finishes(JobPtr& job);
    void switchToMemory(SecureStoreUnavailable::Reason reason, const QString& detail);
    SecureStoreUnavailable unavailable() const;
    QString m_service;
    int m_deadlineMs;
    std::optional<SecureStoreUnavailable::Reason> m_fallback;
    MemorySecureStore m_memory;
};

} // namespace lv
