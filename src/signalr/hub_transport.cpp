/*
 * Sends the negotiate request with Qt's network classes and creates the WebSocket clients, giving
 * both the same trusted host and certificate rule. An answer, a network error and a passed size
 * limit all reach the caller as one NegotiateReply, in which status 0 means that no usable answer
 * came.
 */
#include "signalr/hub_transport.h"

#include "platform/http_limits.h"
#include "platform/http_overrides.h"
#include "signalr/websocket_client.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace lv::signalr {

NetworkHubTransports::NetworkHubTransports(QString trustedHost, _DevHttpOverrides http)
    : m_trustedHost(std::move(trustedHost)), m_http(http)
{
    // Done in the body because m_network is declared before the two members it needs; in the
    // initializer list it would be built first, from members not yet constructed.
    m_network.reset(m_http.createNetworkAccessManager(nullptr, [host = m_trustedHost] { return host; }));
}

NetworkHubTransports::~NetworkHubTransports() = default;

std::function<void()> NetworkHubTransports::negotiate(const QUrl& url, const HttpHeaders& headers, QObject* context,
                                                      std::function<void(NegotiateReply)> done)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain;charset=UTF-8"));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // A JSON answer: cut off as soon as it passes the cap, never read whole first.
    setHttpLimits(request, HttpLimits::json());
    QPointer<QNetworkReply> reply = m_network->post(request, QByteArray());
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
        if (!reply)
            return;
        reply->deleteLater();
        NegotiateReply r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Tested before the status, since an answer cut off at the limit may already carry a 200.
        if (const auto hit = httpLimitHit(reply)) {
            r.status = 0;
            r.networkError = *hit;
        } else if (r.status == 0) {
            const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
            r.networkError = name ? QString::fromLatin1(name) : QString::number(int(reply->error()));
        } else {
            r.body = reply->readAll();
        }
        done(std::move(r));
    });
    // Disconnecting comes first because abort() emits finished, which would still run done. After
    // the reply is deleted the QPointer is null and a late cancel does nothing.
    return [reply] {
        if (reply) {
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
    };
}

HubTransport* NetworkHubTransports::createTransport(QObject* parent)
{
    auto* client = new WebSocketClient(parent);
    client->setTrustedHost(m_trustedHost);
    client->setHttpOverrides(m_http);
    return client;
}

} // namespace lv::signalr
