#pragma once
// The platform's secure key-value store (the bearer token lives only here).

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

namespace lv {

class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecureStore {
public:
    virtual ~SecureStore() = default;
    // The stored value, or none when the key is absent. Throws SecureStoreError on failure.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Values in memory only, for this run (tests, and the fall-back when no secret service exists).
class MemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // For tests: make the next operations fail.
    bool failWrites = false;
    int failRemoves = 0; // number of remove calls that still fail

private:
    QHash<QString, QString> m_values;
};

} // namespace lv
