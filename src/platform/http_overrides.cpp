/*
 * Lets a development switch pass over certificate errors that concern only the issuer's standing,
 * and only for loopback or one named host. The HTTP client and the WebSocket both hand their
 * sslErrors to acceptsUntrusted(), and the errors are ignored only when it returns true; otherwise
 * Qt ends the connection as usual. The named host is asked for anew at each such signal, so a
 * changed server address counts without a new client.
 */
#include "platform/http_overrides.h"

#include "platform/http_limits.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QWebSocket>

namespace lv {

namespace {

// A code not listed, such as an expired certificate or a host name mismatch, counts as a refusal.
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

_DevHttpOverrides _DevHttpOverrides::fromEnvironment()
{
    const QByteArray v = qgetenv(kEnvSwitch).trimmed().toLower();
    return _DevHttpOverrides(v == "1" || v == "true" || v == "yes" || v == "on");
}

bool _DevHttpOverrides::acceptsUntrusted(const QString& host, const QList<QSslError>& errors,
                                         const QString& trustedHost) const
{
    if (!m_allowUntrusted || errors.isEmpty())
        return false;
    // One other error is enough to refuse: self-signed together with expired gives false, even on
    // localhost.
    for (const auto& e : errors) {
        if (!isUntrustedOnly(e))
            return false;
    }
    if (isLoopbackHost(host))
        return true;
    // An empty name must not match, or a URL without a host would pass.
    return !trustedHost.isEmpty() && host.compare(trustedHost, Qt::CaseInsensitive) == 0;
}

QNetworkAccessManager* _DevHttpOverrides::createNetworkAccessManager(QObject* parent, TrustedHost trustedHost) const
{
    // Every reply is held to its request's size, deadline and inactivity limits.
    auto* nam = new LimitedNetworkAccessManager(parent);
    nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // The rule is captured by value, so the client keeps working after this object is gone.
    QObject::connect(nam, &QNetworkAccessManager::sslErrors, nam,
                     [rule = *this, trustedHost](QNetworkReply* reply, const QList<QSslError>& errors) {
                         const QString trusted = trustedHost ? trustedHost() : QString();
                         if (rule.acceptsUntrusted(reply->url().host(), errors, trusted))
                             reply->ignoreSslErrors(errors);
                     });
    return nam;
}

void _DevHttpOverrides::apply(QWebSocket* socket, TrustedHost trustedHost) const
{
    QObject::connect(socket, &QWebSocket::sslErrors, socket, [rule = *this, socket, trustedHost](const QList<QSslError>& errors) {
        const QString trusted = trustedHost ? trustedHost() : QString();
        if (rule.acceptsUntrusted(socket->requestUrl().host(), errors, trusted))
            socket->ignoreSslErrors(errors);
    });
}

} // namespace lv
