#pragma once
// A small in-process HTTP/1.1 server for tests, over TLS (QSslServer) or plain TCP. Records every
// request and answers through a handler that may answer at once, later, or never (time-outs).

#include "test_cert.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QHostAddress>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <QJsonValue>
#include <functional>

#include <QTcpSocket>

namespace lvtest {

struct HttpRequest {
    QByteArray method;
    QString path;      // decoded path without the query
    QByteArray rawPath; // as sent, with the query
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
};

class HttpResponder {
public:
    explicit HttpResponder(QTcpSocket* socket) : m_socket(socket) {}
    void send(int status, const QByteArray& body,
              const QByteArray& contentType = QByteArrayLiteral("application/json"),
              const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {});
    void sendJson(int status, const QJsonValue& value);
    // Sends a status line and headers announcing total bytes, then only the first part and closes.
    void sendTruncated(int status, const QByteArray& partial, qint64 announcedTotal);
    // Streaming: the status line and headers (contentLength < 0: none, the body ends when the
    // connection closes), then any number of writes.
    void sendHead(int status, qint64 contentLength, const QByteArray& contentType = QByteArrayLiteral("application/json"));
    void write(const QByteArray& bytes);
    // Streams a body of total bytes, piece by piece as the socket drains, so that neither this
    // server nor the client needs the whole body in memory. generate(offset, size) gives the bytes
    // at offset. announceLength false: no Content-Length (the body ends when the connection closes).
    void sendStreamed(int status, qint64 total, std::function<QByteArray(qint64 offset, qint64 size)> generate,
                      const QByteArray& contentType = QByteArrayLiteral("application/octet-stream"),
                      bool announceLength = true);
    void close();
    bool isOpen() const;

private:
    QPointer<QTcpSocket> m_socket;
};

class TestHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponder)>;

    // With a certificate: HTTPS; without: plain HTTP.
    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Any free port on address (127.0.0.1 by default).
    bool listen(const TestCert* cert = nullptr, const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const;
    QString origin() const; // "https://127.0.0.1:port" or "http://..."
    QString originWithHost(const QString& host) const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    const QList<HttpRequest>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // Waits (processing events) until at least n requests arrived; false after timeoutMs.
    bool waitForRequests(int n, int timeoutMs = 10000);

signals:
    void requestReceived(const lvtest::HttpRequest& request);

private:
    void onConnection(QTcpSocket* socket);
    void onReadable(QTcpSocket* socket);

    QTcpServer* m_server = nullptr;
    bool m_tls = false;
    QString m_host = QStringLiteral("127.0.0.1");
    Handler m_handler;
    QList<HttpRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace lvtest
