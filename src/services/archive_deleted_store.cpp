/*
 * Holds a growing set of ids in memory over a replaceable backend that stores it as a list.
 * contains() and addAll() go through load(), which reads the backend once and then answers from
 * the cache. A std::exception from either backend call ends here as a logged warning.
 */
#include "services/archive_deleted_store.h"

#include "shared/logger.h"
#include "shared/preferences.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace lv {

namespace {
const Logger& logger()
{
    static const Logger l(QStringLiteral("ArchiveDeletedStore"));
    return l;
}
} // namespace

ArchiveDeletedStore::Backend ArchiveDeletedStore::preferencesBackend()
{
    Backend b;
    b.read = [] { return Preferences::getStringList(QString::fromLatin1(kKey)).value_or(QStringList{}); };
    b.write = [](const QStringList& ids) {
        Preferences::setStringList(QString::fromLatin1(kKey), ids);
        // A false from sync() becomes the exception that addAll() catches and logs.
        if (!Preferences::sync())
            throw std::runtime_error("the preference store cannot be written");
    };
    return b;
}

ArchiveDeletedStore::ArchiveDeletedStore(Backend backend) : m_backend(std::move(backend)) {}

QSet<QString> ArchiveDeletedStore::load()
{
    if (m_cached)
        return m_ids;
    try {
        const QStringList list = m_backend.read();
        m_ids = QSet<QString>(list.begin(), list.end());
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("Failed to load deleted ids: %1").arg(QString::fromUtf8(e.what())));
        m_ids.clear();
    }
    // Set after a failed read too, so a failing store is asked once and not at each lookup.
    m_cached = true;
    return m_ids;
}

bool ArchiveDeletedStore::contains(const QString& id)
{
    load();
    return m_ids.contains(id);
}

void ArchiveDeletedStore::addAll(const QSet<QString>& ids)
{
    // write() replaces the whole list: with "a" stored, adding "b" must write both, which needs
    // the stored ids loaded first.
    load();
    m_ids.unite(ids);
    QStringList list(m_ids.begin(), m_ids.end());
    std::sort(list.begin(), list.end()); // a stable order keeps the stored value tidy
    try {
        m_backend.write(list);
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("Failed to persist deleted ids: %1").arg(QString::fromUtf8(e.what())));
    }
}

void ArchiveDeletedStore::addAll(const QStringList& ids) { addAll(QSet<QString>(ids.begin(), ids.end())); }

} // namespace lv
