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

// The system's secret service cannot be used (there is none, or it did not answer in time): the
// value was kept in memory for this run only. userText() says so to the user.
class SecureStoreUnavailable : public SecureStoreError {
public:
    enum class Reason { NoKeyring, NoAnswer };
    SecureStoreUnavailable(Reason reason, const std::string& detail) : SecureStoreError(detail), m_reason(reason) {}
    Reason reason() const { return m_reason; }
    QString userText() const;

private:
    Reason m_reason;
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
    // For tests: writes keep the value but report a missing or silent secret service.
    std::optional<SecureStoreUnavailable::Reason> unavailable;
    int failRemoves = 0; // number of remove calls that still fail

private:
    QHash<QString, QString> m_values;
};

} // namespace lv
