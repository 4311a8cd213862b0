#pragma once
// Secure store on the operating system's secret service through QtKeychain: libsecret (Secret
// Service over D-Bus) on Linux, the Credential Manager on Windows. Never falls back to a plain
// file: when no secret service is reachable the values are kept in memory for this run only and a
// WARNING says so.

#include "platform/secure_store.h"

namespace lv {

class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("LumenVale"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // True once the secret service was found missing; values then live in memory.
    bool usingMemoryFallback() const { return m_fallback; }

private:
    void switchToMemory(const QString& reason);
    QString m_service;
    bool m_fallback = false;
    MemorySecureStore m_memory;
};

} // namespace lv
