#include "platform/secure_store.h"

namespace lv {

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
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key)
{
    if (failRemoves > 0) {
        --failRemoves;
        throw SecureStoreError("delete failed");
    }
    m_values.remove(key);
    co_return;
}

} // namespace lv
