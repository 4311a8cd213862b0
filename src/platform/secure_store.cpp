/*
 * Words the notice for an unusable system keyring and keeps values in a hash for this run, with
 * switches that make operations fail.
 */
#include "platform/secure_store.h"

namespace lv {

QString SecureStoreUnavailable::userText() const
{
    if (m_reason == Reason::NoAnswer)
        return QStringLiteral("系统密钥环没有响应，本次登录不会被记住");
    return QStringLiteral("未找到系统密钥环，本次登录不会被记住");
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value)
{
    if (failWrites)
        throw SecureStoreError("write failed");
    m_values.insert(key, value);
    // Thrown after the insert, so the value can still be read; failWrites above leaves the old
    // value untouched.
    if (unavailable)
        throw SecureStoreUnavailable(*unavailable, "kept in memory");
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key)
{
    // With failRemoves at 2, two calls throw and the third removes the value.
    if (failRemoves > 0) {
        --failRemoves;
        throw SecureStoreError("delete failed");
    }
    m_values.remove(key);
    co_return;
}

} // namespace lv
