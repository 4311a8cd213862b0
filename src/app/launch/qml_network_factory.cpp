/*
 * Makes the QML engine's network clients, which ask for the trusted host through a callback that
 * reads a mutex-guarded copy.
 */
#include "app/launch/qml_network_factory.h"

#include "shared/server_origin.h"

#include <QMutexLocker>
#include <QNetworkAccessManager>

namespace lv {

QmlNetworkFactory::QmlNetworkFactory(_DevHttpOverrides http, ServerOrigin* origin)
    : m_http(http), m_origin(origin)
{
    if (m_origin)
        connect(m_origin, &ServerOrigin::changed, this, &QmlNetworkFactory::followOrigin);
    // The signal reports only later changes, so the first value is fetched here.
    followOrigin();
}

void QmlNetworkFactory::followOrigin()
{
    const QString host = m_origin ? m_origin->host() : QString();
    QMutexLocker lock(&m_lock);
    m_host = host;
}

QString QmlNetworkFactory::trustedHost() const
{
    QMutexLocker lock(&m_lock);
    return m_host;
}

QNetworkAccessManager* QmlNetworkFactory::create(QObject* parent)
{
    return m_http.createNetworkAccessManager(parent, [this] { return trustedHost(); });
}

} // namespace lv
