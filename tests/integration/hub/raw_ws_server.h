#pragma once
// A WebSocket server that writes frames byte for byte as a test tells it: fragments cut anywhere,
// control frames between fragments, masked or malformed frames, invalid UTF-8. Plain TCP or TLS
// (with a given certificate) on loopback; one client at a time.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>


namespace lvtest {

class RawWsServer : public QTcpServer {
    Q_OBJECT
public:
    struct Frame {
        int opcode;
        bool fin;
        bool masked;
        QByteArray payload; // unmasked
    };

    explicit RawWsServer(QObject* parent = nullptr) : QTcpServer(parent) {}
    // TLS with this certificate (before listen()); none: plain TCP.
    void useTls(const QSslCertificate& cert, const QSslKey& key)
    {
        m_cert = cert;
        m_key = key;
    }
    // Answer the upgrade with a wrong Sec-WebSocket-Accept.
    bool badAccept = false;
    // Plays the hub's part: answers a POST (the negotiate request) with one WebSocket transport
    // and closes that connection, answers the hub handshake record with "{}" and answers a close
    // frame (then ends the connection).
    bool actAsHub = false;
    int negotiations = 0;

    // One server frame (never masked unless asked).
    static QByteArray frame(int opcode, QByteArrayView payload, bool fin = true, bool masked = false);
    void write(const QByteArray& bytes);
    // Writes bytes one at a time, each flushed to the socket on its own.
    void writeBytewise(const QByteArray& bytes);

    // Drops the TCP connection without a close frame.
    void dropClient();
    bool upgraded() const { return m_upgraded; }
    bool clientGone() const { return !m_client || m_client->state() != QAbstractSocket::ConnectedState; }
    QByteArray upgradeRequest;
    QList<Frame> frames; // client frames in order

signals:
    void frameReceived();

protected:
    void incomingConnection(qintptr handle) override;

private:
    void onReadable();

    QSslCertificate m_cert;
    QSslKey m_key;
    QPointer<QSslSocket> m_client;
    QByteArray m_in;
    bool m_upgraded = false;
};

} // namespace lvtest
