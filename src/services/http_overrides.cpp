/*
 * Keeps one process-wide switch and decides from it whether the TLS errors of a connection are
 * ignored. install() sets the switch from the environment; acceptsUntrusted() joins it with the
 * kind of each error and the host. The HTTP client and the WebSocket prepared here both ask that
 * rule from their sslErrors handlers, so a changed switch counts from the next handshake error on.
 */
#include "services/http_overrides.h"

#include "shared/constants.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QWebSocket>

namespace lv {

namespace {
bool g_allowUntrusted = false;

bool isUntrustedOnly(const QSslError& e)
{
    switch (e.error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::UnableToGetIssuerCertificate:
        return true;
    default:
        return false;
    }
}

bool isLoopbackHost(const QString& host)
{
    const QString h = host.toLower();
    if (h == QLatin1String("localhost"))
        return true;
    return h == QLatin1String("127.0.0.1");
}
} // namespace

void _DevHttpOverrides::install()
{
    const QByteArray v = qgetenv(kEnvSwitch).trimmed().toLower();
    g_allowUntrusted = (v == "1" || v == "true" || v == "yes" || v == "on");
}

bool _DevHttpOverrides::allowUntrusted() { return g_allowUntrusted; }
void _DevHttpOverrides::setAllowUntrusted(bool allow) { g_allowUntrusted = allow; }

bool _DevHttpOverrides::acceptsUntrusted(const QString& host, const QList<QSslError>& errors)
{
    if (!g_allowUntrusted || errors.isEmpty())
        return false;
    // One error outside the accepted kinds refuses the whole list: self-signed plus expired gives
    // false, even on localhost.
    for (const auto& e : errors) {
        if (!isUntrustedOnly(e))
            return false;
    }
    if (isLoopbackHost(host))
        return true;
    const QString baseHost = QUrl(AppConstants::_baseUrl).host();
    // The empty check stops a base URL without a host from matching a connection whose host is
    // empty too.
    return !baseHost.isEmpty() && host.compare(baseHost, Qt::CaseInsensitive) == 0;
}

QNetworkAccessManager* _DevHttpOverrides::createNetworkAccessManager(QObject* parent)
{
    auto* nam = new QNetworkAccessManager(parent);
    nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QObject::connect(nam, &QNetworkAccessManager::sslErrors, nam,
                     [](QNetworkReply* reply, const QList<QSslError>& errors) {
                         // The ignore call has to happen inside this handler, because the
                         // handshake fails once the signal returns without it.
                         if (acceptsUntrusted(reply->url().host(), errors))
                             reply->ignoreSslErrors(errors);
                     });
    return nam;
}

void _DevHttpOverrides::apply(QWebSocket* socket)
{
    QObject::connect(socket, &QWebSocket::sslErrors, socket, [socket](const QList<QSslError>& errors) {
        if (acceptsUntrusted(socket->requestUrl().host(), errors))
            socket->ignoreSslErrors(errors);
    });
}

} // namespace lv
