#pragma once
// The HTTPS listener (QtHttpServer): turns each parsed request into an HttpRequest, asks the
// handler for the outcome and writes the response, at once or after a delay (slow answers for
// tests). WebSocket upgrades are handed to onWebSocket.

#include "http_types.h"

#include <QAbstractHttpServer>

#include <functional>

class QWebSocket;

namespace lvs {

class HttpFrontend : public QAbstractHttpServer {
    Q_OBJECT
public:
    struct Outcome {
        HttpResponse response;
        int delayMs = 0;
    };
    using Handler = std::function<Outcome(HttpRequest&)>;

    explicit HttpFrontend(Handler handler, QObject* parent = nullptr);

    std::function<void(QWebSocket*)> onWebSocket;
    // Decides on a WebSocket upgrade request before the handshake: 0 lets it through, another
    // value refuses it with that status.
    std::function<int(const HttpRequest&)> upgradeCheck;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Handler m_handler;
};

} // namespace lvs
