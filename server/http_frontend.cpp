#include "http_frontend.h"

#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace lvs {

static QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "UNKNOWN";
    }
}

HttpFrontend::HttpFrontend(Handler handler, QObject* parent)
    : QAbstractHttpServer(parent), m_handler(std::move(handler))
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
            if (!socket)
                break;
            if (onWebSocket)
                onWebSocket(socket.release());
            else
                socket->abort();
        }
    });
}

bool HttpFrontend::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    HttpRequest r;
    r.method = methodName(request.method());
    r.path = request.url().path();
    r.query = request.query();
    r.headers = request.headers();
    r.body = request.body();
    r.remote = request.remoteAddress();
    if (r.header("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        // QtHttpServer hands the socket to its WebSocket server only when this returns true and
        // nothing was written; a refusal is answered here and the connection then closed.
        const int status = upgradeCheck ? upgradeCheck(r) : 0;
        if (status == 0)
            return true;
        socket->write(serializeResponse(HttpResponse::error(status, QStringLiteral("WebSocket upgrade refused"))));
        return false;
    }
    const Outcome outcome = m_handler(r);
    QByteArray bytes = serializeResponse(outcome.response);
    if (r.method == "HEAD")
        bytes.chop(outcome.response.body.size());
    if (outcome.delayMs <= 0) {
        socket->write(bytes);
    } else {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(outcome.delayMs, this, [guard, bytes] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                guard->write(bytes);
        });
    }
    return true;
}

void HttpFrontend::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    if (request.value(QByteArrayLiteral("upgrade")).compare("websocket", Qt::CaseInsensitive) == 0)
        return; // already answered by handleRequest
    socket->write(serializeResponse(HttpResponse::error(404, QStringLiteral("Not found"))));
}

} // namespace lvs
