/*
 * Gives the whole process one source of standard folders: a provider installed by setInstance(),
 * or else a built-in one created on first use. Each installation raises a counter, so code that
 * keeps a path can compare generation() values to notice a change.
 */
#include "platform/path_provider.h"

#include <QDir>
#include <QStandardPaths>
#include <atomic>

namespace lv {

namespace {
// Not owned: it is never deleted here, so an installed provider must outlive its use.
PathProvider* g_provider = nullptr;
}

PathProvider& PathProvider::instance()
{
    static StandardPathProvider standard;
    return g_provider ? *g_provider : standard;
}

namespace {
std::atomic<quint64> g_generation{0};
}

void PathProvider::setInstance(PathProvider* provider)
{
    // Null brings back the standard provider, and this counts as a change too.
    g_provider = provider;
    ++g_generation;
}

quint64 PathProvider::generation() { return g_generation.load(); }

std::optional<QString> StandardPathProvider::downloadsDir() const
{
    const QString p = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (p.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(p);
}

QString StandardPathProvider::documentsDir() const
{
    // The application's own documents folder.
    QString p = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (p.isEmpty())
        p = QDir::homePath() + QStringLiteral("/.lumenvale");
    return QDir::cleanPath(p);
}

QString StandardPathProvider::temporaryDir() const { return QDir::cleanPath(QDir::tempPath()); }

} // namespace lv
