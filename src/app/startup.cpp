#include "app/startup.h"

#include "platform/path_provider.h"
#include "shared/logger.h"

#include <QDir>
#include <QGuiApplication>

namespace lv {

QString _ensureLumenvaleDownloadDir(const PathProvider& paths)
{
    QString path;
    try {
        std::optional<QString> base;
        try {
            base = paths.downloadsDir();
        } catch (...) {
            base.reset();
        }
        if (!base || base->isEmpty())
            base = paths.documentsDir();
        path = *base + QStringLiteral("/lumenvale");
        QDir dir(path);
        if (!dir.exists() && !QDir().mkpath(path))
            throw std::runtime_error(QStringLiteral("cannot create %1").arg(path).toStdString());
        console(QStringLiteral("[Init] Download base dir: %1").arg(path));
        return path;
    } catch (const std::exception& e) {
        console(QStringLiteral("[Init] Failed to create Download/lumenvale: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        console(QStringLiteral("[Init] Failed to create Download/lumenvale: unknown error"));
    }
    return {};
}

AppForegroundObserver::AppForegroundObserver(Setter setForeground, QObject* parent)
    : QObject(parent), m_set(std::move(setForeground))
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &AppForegroundObserver::didChangeAppLifecycleState);
    }
    if (m_set)
        m_set(true);
}

void AppForegroundObserver::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (m_set)
        m_set(state == Qt::ApplicationActive);
}

} // namespace lv
