#include "raw_ws_server.h"

#include <QCryptographicHash>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QtEndian>

namespace lvtest {

QByteArray RawWsServer::frame(int opcode, QByteArrayView payload, bool fin, bool masked)
{
    QByteArray out;
    out.append(char((fin ? 0x80 : 0) | opcode));
    const qsizetype n = payload.size();
    const char maskBit = masked ? char(0x80) : char(0);
    if (n < 126) {
        out.append(char(maskBit | n));
    } else if (n <= 0xFFFF) {
        out.append(char(maskBit | 126)).append(char(n >> 8)).append(char(n & 0xFF));
    } else {
        out.append(char(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((quint64(n) >> shift) & 0xFF));
    }
    QByteArray body = payload.toByteArray();
    if (masked) {
        const char key[4] = {0x11, 0x22, 0x33, 0x44};
        out.append(key, 4);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(body[i] ^ key[i % 4]);
    }
    return out + body;
}

void RawWsServer::incomingConnection(qintptr handle)
{
    auto* s = new QSslSocket(this);
    if (!s->setSocketDescriptor(handle)) {
        delete s;
        return;
    }
    if (m_client)
        m_client->abort();
    m_client = s;
    m_in.clear();
    m_upgraded = false;
    frames.clear();
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(s, &QSslSocket::readyRead, this, &RawWsServer::onReadable);
    if (!m_cert.isNull()) {
        QSslConfiguration conf = s->sslConfiguration();
        conf.setLocalCertificate(m_cert);
        conf.setPrivateKey(m_key);
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        s->setSslConfiguration(conf);
        s->startServerEncryption();
    }
}

void RawWsServer::write(const QByteArray& bytes)
{
    if (m_client)
        m_client->write(bytes);
}

void RawWsServer::dropClient()
{
    if (m_client)
        m_client->abort();
}

void RawWsServer::writeBytewise(const QByteArray& bytes)
{
    if (!m_client)
        return;
    for (char c : bytes) {
        m_client->write(&c, 1);
        m_client->flush();
    }
}

void RawWsServer::onReadable()
{
    m_in.append(m_client->readAll());
    if (!m_upgraded) {
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = m_in.left(end + 4);
        m_in.remove(0, end + 4);
        if (actAsHub && head.startsWith("POST ")) {
            ++negotiations;
            const QByteArray body = R"({"negotiateVersion":1,"connectionId":"c1","connectionToken":"t1",)"
                                    R"("availableTransports":[{"transport":"WebSockets","transferFormats":["Text","Binary"]}]})";
            m_client->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\n\r\n" + body);
            m_client->disconnectFromHost();
            return;
        }
        upgradeRequest = head;
        QByteArray key;
        for (const QByteArray& line : upgradeRequest.split('\n'))
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(18).trimmed();
        QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        if (badAccept)
            accept = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
        m_client->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                        accept + "\r\n\r\n");
        m_upgraded = true;
    }
    for (;;) {
        if (m_in.size() < 2)
            return;
        const auto* h = reinterpret_cast<const unsigned char*>(m_in.constData());
        quint64 len = h[1] & 0x7F;
        qsizetype header = 2;
        if (len == 126) {
            if (m_in.size() < 4)
                return;
            len = qFromBigEndian<quint16>(h + 2);
            header = 4;
        } else if (len == 127) {
            if (m_in.size() < 10)
                return;
            len = qFromBigEndian<quint64>(h + 2);
            header = 10;
        }
        const bool masked = h[1] & 0x80;
        const qsizetype total = header + (masked ? 4 : 0) + qsizetype(len);
        if (m_in.size() < total)
            return;
        QByteArray payload = m_in.mid(header + (masked ? 4 : 0), qsizetype(len));
        if (masked) {
            const QByteArray key = m_in.mid(header, 4);
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ key[i % 4]);
        }
        frames.append(Frame{h[0] & 0x0F, bool(h[0] & 0x80), masked, payload});
        m_in.remove(0, total);
        if (actAsHub && frames.constLast().opcode == 1 && payload.contains("\"protocol\""))
            m_client->write(frame(1, "{}\x1e"));
        if (actAsHub && frames.constLast().opcode == 8) {
            // Answered with the same status, then the TCP connection ends (the server's part).
            m_client->write(frame(8, payload.left(2)));
            m_client->disconnectFromHost();
        }
        emit frameReceived();
    }
}

} // namespace lvtest
