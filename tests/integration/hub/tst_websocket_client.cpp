// The hub's WebSocket client against a server that frames messages byte for byte: characters cut
// between fragments at every position, pings between fragments, invalid UTF-8, malformed frames,
// the close handshake, the upgrade check and TLS with the certificate rule. Real sockets on loopback.
#include "platform/http_overrides.h"
#include "raw_ws_server.h"
#include "signalr/websocket_client.h"
#include "support/test_cert.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using lv::signalr::WebSocketClient;
using lvtest::RawWsServer;

namespace {

// WebSocket opcodes of RFC 6455: 0 to 2 carry data, 8 and above are control frames. The enum is
// unscoped so that its values convert to int by themselves as arguments of RawWsServer::frame.
enum { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// Body of a close frame: the status code as two bytes in network order, then the reason text. 1000
// becomes 03 E8. Without a reason the body is exactly two bytes long.
QByteArray closeBody(int code, const QByteArray& reason = QByteArray())
{
    QByteArray b(2, Qt::Uninitialized);
    qToBigEndian<quint16>(quint16(code), b.data());
    return b + reason;
}

// Records what the client signals, so that a test can wait on plain fields. The lambdas hold the
// address of this object, so it has to stay where it was built; the QObject member already rules
// out copying and moving.
struct Client {
    explicit Client(qsizetype maxMessage = WebSocketClient::kDefaultMaxMessageBytes) : ws(nullptr, maxMessage)
    {
        QObject::connect(&ws, &WebSocketClient::opened, &ws, [this] { opened = true; });
        QObject::connect(&ws, &WebSocketClient::textMessage, &ws, [this](const QByteArray& t) { texts << t; });
        QObject::connect(&ws, &WebSocketClient::closed, &ws, [this](const std::optional<QString>& e) {
            // A count rather than a flag, so that a second closed() for the same connection makes
            // a comparison with 1 fail.
            ++closedCount;
            error = e;
        });
    }
    WebSocketClient ws;
    bool opened = false;
    QList<QByteArray> texts;
    int closedCount = 0;
    // Empty both before closed() and after a closure without an error, so tests look at
    // closedCount first.
    std::optional<QString> error;
};

} // namespace

// Qt Test runs the private slots in the order they are declared here. A slot ending in _data fills
// the rows for the test of the same name, which then runs once for each row.
class TestWebSocketClient : public QObject {
    Q_OBJECT
private slots:
    void init();
    void fragmentedCharacters_data();
    void fragmentedCharacters();
    void framesArrivingByteByByte();
    void invalidUtf8_data();
    void invalidUtf8();
    void protocolErrors_data();
    void protocolErrors();
    void closeHandshake();
    void registeredCloseCodes_data();
    void registeredCloseCodes();
    void closeFrameOutlivesTheClient_data();
    void closeFrameOutlivesTheClient();
    void closingSocketWaitsBriefly();
    void upgradeHasADeadline();
    void clientFramesAreMaskedAtEveryLength();
    void upgradeIsChecked();
    void tlsFollowsTheCertificateRule();

private:
    // Opens c against m_server; false when it did not open.
    bool openClient(Client& c, const QString& scheme = QStringLiteral("ws"));
    std::unique_ptr<RawWsServer> m_server;
};

// Qt Test calls this before each test function and each data row. The new server replaces the last
// one, so recorded frames, TLS and the badAccept setting do not pass from one case to the next.
void TestWebSocketClient::init()
{
    m_server = std::make_unique<RawWsServer>();
}

bool TestWebSocketClient::openClient(Client& c, const QString& scheme)
{
    // Port 0 lets the system pick a free port. A second client in the same test finds the server
    // listening already and connects to the same port.
    if (!m_server->isListening() && !m_server->listen(QHostAddress::LocalHost, 0))
        return false;
    const QUrl url(QStringLiteral("%1://localhost:%2/hubs/chat?id=abc").arg(scheme).arg(m_server->serverPort()));
    c.ws.open(url, {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer t")}});
    // A refused opening ends the wait through closedCount instead of using up the 10 s. The last
    // operand then tells the two outcomes apart; a client that opened and closed soon after still
    // counts as opened.
    return QTest::qWaitFor([&] { return c.opened || c.closedCount > 0; }, 10000) && c.opened;
}

void TestWebSocketClient::fragmentedCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("two-byte") << QStringLiteral("Grüße ½ ß!");
    QTest::newRow("three-byte") << QStringLiteral("汉字 ok");
    QTest::newRow("four-byte") << QStringLiteral("😀 ok 🎉");
    // Sizes of 1, 2, 3, 4 and 1 bytes, 11 in all: ten cut positions and therefore ten pings, and
    // eleven messages with the three-fragment one.
    QTest::newRow("mixed") << QStringLiteral("aé汉😀z");
}

void TestWebSocketClient::fragmentedCharacters()
{
    QFETCH(QString, text);
    const QByteArray bytes = text.toUtf8();
    Client c;
    QVERIFY(openClient(c));
    // Every cut position, a ping between the two fragments, and one three-fragment cut with an
    // empty middle fragment.
    QByteArray out;
    // Cuts at 0 and at the full size are left out, so both fragments have content. A cut inside a
    // character leaves two halves that are invalid alone, so the client has to judge the message
    // as a whole or carry the decoder state over.
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        out += RawWsServer::frame(Text, bytes.left(cut), false);
        out += RawWsServer::frame(Ping, "p" + QByteArray::number(cut));
        out += RawWsServer::frame(Continuation, bytes.mid(cut), true);
    }
    // Two bytes end inside the first character of the three-byte and four-byte rows and inside the
    // é of the mixed row. The empty fragment must neither finish the message nor lose the half
    // character.
    out += RawWsServer::frame(Text, bytes.left(2), false) + RawWsServer::frame(Continuation, "", false) +
           RawWsServer::frame(Continuation, bytes.mid(2), true);
    m_server->write(out);
    // One message for each of the size - 1 cuts, plus the three-fragment message.
    const qsizetype expected = bytes.size();
    QTRY_COMPARE(c.texts.size(), expected);
    for (const QByteArray& t : std::as_const(c.texts))
        QCOMPARE(QString::fromUtf8(t), text);
    QCOMPARE(c.closedCount, 0);
    // Each ping was answered with its payload, by a masked pong.
    QTRY_COMPARE(m_server->frames.size(), expected - 1);
    for (qsizetype i = 0; i < expected - 1; ++i) {
        QCOMPARE(m_server->frames.at(i).opcode, int(Pong));
        QVERIFY(m_server->frames.at(i).masked);
        // Cuts start at 1, so the pong at index i carries "p" and i + 1. This also checks that the
        // pongs keep the order of the pings.
        QCOMPARE(m_server->frames.at(i).payload, "p" + QByteArray::number(i + 1));
    }
}

// Frame headers, extended lengths and characters can all be split between reads, so the client has
// to keep its place in a frame until more bytes come.
void TestWebSocketClient::framesArrivingByteByByte()
{
    Client c;
    QVERIFY(openClient(c));
    const QByteArray big = QString(QStringLiteral("汉")).repeated(30000).toUtf8(); // 90000 bytes: 64-bit length
    const QByteArray mid = QByteArray(300, 'x');                                     // 16-bit length
    // The first fragment holds two of the three bytes of 字.
    m_server->writeBytewise(RawWsServer::frame(Text, QByteArray("字 ok").left(2), false) +
                            RawWsServer::frame(Continuation, QByteArray("字 ok").mid(2)) + RawWsServer::frame(Text, mid));
    // 40001 is 13333 characters of three bytes plus two bytes, so this cut also falls inside a
    // character.
    m_server->write(RawWsServer::frame(Text, big.left(40001), false) + RawWsServer::frame(Continuation, big.mid(40001)));
    QTRY_COMPARE(c.texts.size(), 3);
    QCOMPARE(c.texts.at(0), QByteArray("字 ok"));
    QCOMPARE(c.texts.at(1), mid);
    QCOMPARE(c.texts.at(2), big);
}

void TestWebSocketClient::invalidUtf8_data()
{
    QTest::addColumn<QByteArray>("invalid");
    QTest::newRow("stray continuation byte") << QByteArray("\x80");
    // C0 AF and E0 80 AF would both decode to "/" (U+002F), which has to be written as the single
    // byte 2F. A decoder that only adds up the bits would accept them.
    QTest::newRow("overlong two-byte form") << QByteArray("\xC0\xAF");
    QTest::newRow("overlong three-byte form") << QByteArray("\xE0\x80\xAF");
    // ED A0 80 would be U+D800, a UTF-16 surrogate, and F4 90 80 80 in the next row U+110000, the
    // first value past the Unicode range.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80");
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
    QTest::newRow("byte F5") << QByteArray("\xF5\x80\x80\x80");
    // The first two bytes of 汉 (E6 B1 89). They are a valid beginning, so the error shows only
    // when the final fragment ends the message.
    QTest::newRow("character cut at the end of the message") << QByteArray("\xE6\xB1");
}

void TestWebSocketClient::invalidUtf8()
{
    QFETCH(QByteArray, invalid);
    Client c;
    QVERIFY(openClient(c));
    // The bad sequence spans the two fragments; a valid message follows in the same write and
    // must not be delivered after the failure.
    const QByteArray message = "ok " + invalid;
    // "ok " takes three bytes, so the first fragment ends with the first byte of the bad sequence.
    // For the single byte 80 the continuation is empty.
    m_server->write(RawWsServer::frame(Text, message.left(4), false) + RawWsServer::frame(Continuation, message.mid(4)) +
                    RawWsServer::frame(Text, "{\"after\":1}"));
    QTRY_COMPARE(c.closedCount, 1);
    QVERIFY2(c.error && c.error->contains(QLatin1String("status code: 1007")), qPrintable(c.error.value_or(QString())));
    // The client can report closed() before the server has read the close frame, so this is a wait
    // and not a direct check.
    QTRY_VERIFY(!m_server->frames.isEmpty());
    const auto& close = m_server->frames.constFirst();
    QCOMPARE(close.opcode, int(Close));
    QVERIFY(close.masked);
    QCOMPARE(qFromBigEndian<quint16>(close.payload.constData()), quint16(1007));
    // Once the connection is gone nothing more can arrive, which gives the two checks below their
    // meaning: no text got through and closed() came once.
    QTRY_VERIFY(m_server->clientGone());
    QCOMPARE(c.texts.size(), 0);
    QCOMPARE(c.closedCount, 1);
}

void TestWebSocketClient::protocolErrors_data()
{
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<int>("code");
    QTest::newRow("masked server frame") << RawWsServer::frame(Text, "hi", true, true) << 1002;
    // C1 is FIN (80), the first reserved bit (40) and the text opcode (01). A reserved bit is
    // valid only when an extension was agreed on.
    QTest::newRow("reserved bit") << QByteArray("\xC1\x02hi", 4) << 1002;
    QTest::newRow("continuation without a message") << RawWsServer::frame(Continuation, "hi") << 1002;
    QTest::newRow("new message inside a message")
        << RawWsServer::frame(Text, "a", false) + RawWsServer::frame(Text, "b") << 1002;
    // Control frames may come between the fragments of a message but may not be fragmented
    // themselves.
    QTest::newRow("fragmented ping") << RawWsServer::frame(Ping, "p", false) << 1002;
    QTest::newRow("unknown opcode") << RawWsServer::frame(3, "x") << 1002;
    // 1005 stands for "no code was received" inside an endpoint and may not appear in a frame, so
    // the answer is 1002 and not an echo.
    QTest::newRow("close code 1005 on the wire") << RawWsServer::frame(Close, closeBody(1005)) << 1002;
    // Each fragment fits the 1024-byte limit that the test sets, but together they make 1200
    // bytes: the limit applies to the whole message.
    QTest::newRow("message over the limit (fragments)")
        << RawWsServer::frame(Text, QByteArray(600, 'a'), false) + RawWsServer::frame(Continuation, QByteArray(600, 'a'))
        << 1009;
}

void TestWebSocketClient::protocolErrors()
{
    QFETCH(QByteArray, frames);
    QFETCH(int, code);
    Client c(1024);
    QVERIFY(openClient(c));
    m_server->write(frames);
    QTRY_COMPARE(c.closedCount, 1);
    QVERIFY2(c.error && c.error->contains(QStringLiteral("status code: %1").arg(code)), qPrintable(c.error.value_or(QString())));
    QTRY_VERIFY(!m_server->frames.isEmpty());
    QCOMPARE(m_server->frames.constFirst().opcode, int(Close));
    QCOMPARE(int(qFromBigEndian<quint16>(m_server->frames.constFirst().payload.constData())), code);
    QCOMPARE(c.texts.size(), 0);
}

// The four blocks share one server. Each client is destroyed at the end of its block, before the
// next one connects.
void TestWebSocketClient::closeHandshake()
{
    {
        // Closed by the server: answered with a close frame, reported without an error.
        Client c;
        QVERIFY(openClient(c));
        m_server->write(RawWsServer::frame(Close, closeBody(1000, "bye")));
        QTRY_COMPARE(c.closedCount, 1);
        QVERIFY(!c.error);
        // In the later blocks this count holds only if the server's list starts afresh with each
        // connection.
        QTRY_COMPARE(m_server->frames.size(), 1);
        QCOMPARE(m_server->frames.at(0).opcode, int(Close));
        // The answer repeats the code but not the reason "bye".
        QCOMPARE(m_server->frames.at(0).payload, closeBody(1000));
    }
    {
        Client c;
        QVERIFY(openClient(c));
        // Only the code differs in kind from the block above: 1001 is reported as an error, with
        // the server's reason in brackets.
        m_server->write(RawWsServer::frame(Close, closeBody(1001, "going away")));
        QTRY_COMPARE(c.closedCount, 1);
        QCOMPARE(c.error.value_or(QString()), QStringLiteral("WebSocket closed with status code: 1001 (going away)."));
    }
    {
        // Closed from this side: a masked close frame with 1000, no signal afterwards.
        Client c;
        QVERIFY(openClient(c));
        c.ws.close();
        QTRY_COMPARE(m_server->frames.size(), 1);
        QCOMPARE(m_server->frames.at(0).opcode, int(Close));
        QVERIFY(m_server->frames.at(0).masked);
        QCOMPARE(m_server->frames.at(0).payload, closeBody(1000));
        m_server->write(RawWsServer::frame(Close, closeBody(1000)));
        QTRY_VERIFY(m_server->clientGone());
        QCOMPARE(c.closedCount, 0);
    }
    {
        // A lost TCP connection is an abnormal closure.
        Client c;
        QVERIFY(openClient(c));
        // No close frame was received, so the client supplies 1006 itself; that code is never sent
        // in a frame.
        m_server->dropClient();
        QTRY_COMPARE(c.closedCount, 1);
        QCOMPARE(c.error.value_or(QString()), QStringLiteral("WebSocket closed with status code: 1006 (no reason given)."));
    }
}

// 1012 (service restart), 1013 (try again later) and 1014 (bad gateway) are registered for use on
// the wire: a close frame with one is answered like any other; 1004 and 1015 never are.
void TestWebSocketClient::registeredCloseCodes_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("error");
    QTest::newRow("1012") << 1012 << 1012 << QStringLiteral("WebSocket closed with status code: 1012 (restarting).");
    QTest::newRow("1013") << 1013 << 1013 << QStringLiteral("WebSocket closed with status code: 1013 (restarting).");
    QTest::newRow("1014") << 1014 << 1014 << QStringLiteral("WebSocket closed with status code: 1014 (restarting).");
    // For a refused code the error names the client's own reason; the server's "restarting" is
    // dropped.
    QTest::newRow("1004 reserved") << 1004 << 1002 << QStringLiteral("WebSocket closed with status code: 1002 (invalid close code 1004).");
    QTest::newRow("1015 never sent") << 1015 << 1002 << QStringLiteral("WebSocket closed with status code: 1002 (invalid close code 1015).");
}

void TestWebSocketClient::registeredCloseCodes()
{
    QFETCH(int, sent);
    QFETCH(int, answer);
    QFETCH(QString, error);
    Client c;
    QVERIFY(openClient(c));
    m_server->write(RawWsServer::frame(Close, closeBody(sent, "restarting")));
    QTRY_COMPARE(c.closedCount, 1);
    QCOMPARE(c.error.value_or(QString()), error);
    QTRY_COMPARE(m_server->frames.size(), 1);
    QCOMPARE(m_server->frames.at(0).opcode, int(Close));
    QCOMPARE(int(qFromBigEndian<quint16>(m_server->frames.at(0).payload.constData())), answer);
}

// The owner may delete the client at once, from the closed() signal or right after close(): the
// close frame still reaches the server (the hub connection does exactly this).
void TestWebSocketClient::closeFrameOutlivesTheClient_data()
{
    QTest::addColumn<QByteArray>("serverSends"); // empty: the client closes
    QTest::addColumn<QByteArray>("expected");    // the close frame's body the server receives
    QTest::newRow("answer to the server's close")
        << RawWsServer::frame(Close, closeBody(1001, "going away")) << closeBody(1001);
    QTest::newRow("own close") << QByteArray() << closeBody(1000);
    // Where the client finds the fault itself, its close frame carries a reason as well; an answer
    // to the server's close carries the code alone.
    QTest::newRow("1002 protocol error") << RawWsServer::frame(3, "x") << closeBody(1002, "unknown opcode 3");
    QTest::newRow("1007 invalid UTF-8")
        << RawWsServer::frame(Text, "\xC0\xAF") << closeBody(1007, "invalid UTF-8 in a text message");
    // Only the header of a 2 GB message: refused before its payload comes.
    QTest::newRow("1009 message too big")
        << QByteArray("\x81\x7F\x00\x00\x00\x00\x80\x00\x00\x00", 10) << closeBody(1009, "message too big");
}

void TestWebSocketClient::closeFrameOutlivesTheClient()
{
    QFETCH(QByteArray, serverSends);
    QFETCH(QByteArray, expected);
    // On the heap, so that the test can destroy the client at a chosen moment while the server
    // keeps running.
    auto c = std::make_unique<Client>();
    QVERIFY(openClient(*c));
    if (serverSends.isEmpty()) {
        c->ws.close();
        c.reset();
    } else {
        // Destroys the client while its own closed() emission is still running, so the client may
        // not touch its members after emitting. The constructor's slot was connected earlier and
        // has already run by then.
        QObject::connect(&c->ws, &WebSocketClient::closed, &c->ws, [&c] { c.reset(); });
        m_server->write(serverSends);
        QTRY_VERIFY(!c);
    }
    QTRY_COMPARE(m_server->frames.size(), 1);
    QCOMPARE(m_server->frames.at(0).opcode, int(Close));
    QVERIFY(m_server->frames.at(0).masked);
    QCOMPARE(m_server->frames.at(0).payload, expected);
    // The server's answer ends the handshake: the socket goes at once, not after the wait.
    if (serverSends.isEmpty())
        m_server->write(RawWsServer::frame(Close, closeBody(1000)));
    m_server->dropClient();
    // The count is static because the client is gone by now. Reaching zero also keeps this row's
    // socket out of the next case.
    QTRY_COMPARE(WebSocketClient::closingSocketCount(), 0);
}

// A server that never answers the close frame keeps the socket only for the close wait; one that
// answers and ends the connection lets it go at once.
void TestWebSocketClient::closingSocketWaitsBriefly()
{
    QVERIFY(WebSocketClient::waitForClosingSockets(5000)); // none left from earlier cases
    {
        Client c;
        c.ws.setCloseWaitMs(300);
        QVERIFY(openClient(c));
        c.ws.close();
        QTRY_COMPARE(m_server->frames.size(), 1);
        // The socket counts as closing as soon as close() was called, even though the client
        // object still exists.
        QCOMPARE(WebSocketClient::closingSocketCount(), 1);
        QVERIFY(WebSocketClient::waitForClosingSockets(5000));
        QTRY_VERIFY(m_server->clientGone()); // dropped by the client
        QCOMPARE(c.closedCount, 0);
    }
    {
        Client c;
        // Far longer than the 5 s allowed below, so the wait can only succeed because the answer
        // or the lost connection released the socket, not because the time ran out.
        c.ws.setCloseWaitMs(60'000);
        QVERIFY(openClient(c));
        c.ws.close();
        QTRY_COMPARE(m_server->frames.size(), 1);
        // The text comes after close() but before the server's answer. It has to be read past to
        // reach the close frame and must not be delivered.
        m_server->write(RawWsServer::frame(Text, "late message") + RawWsServer::frame(Close, closeBody(1000)));
        m_server->dropClient();
        QVERIFY(WebSocketClient::waitForClosingSockets(5000));
        QVERIFY(c.texts.isEmpty());
    }
}

// A server that accepts the connection but never answers the upgrade fails the opening in time.
void TestWebSocketClient::upgradeHasADeadline()
{
    // A bare TCP server: connecting succeeds and no error ever comes from the socket, so only the
    // client's own deadline can end the attempt.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> accepted;
    connect(&silent, &QTcpServer::newConnection, this, [&] { accepted << silent.nextPendingConnection(); });
    Client c;
    c.ws.setUpgradeTimeoutMs(300);
    c.ws.open(QUrl(QStringLiteral("ws://localhost:%1/hubs/chat").arg(silent.serverPort())), {});
    QTRY_COMPARE(c.closedCount, 1);
    QCOMPARE(c.error.value_or(QString()), QStringLiteral("WebSocket failed to connect: the upgrade did not complete within 0.3 s"));
    QVERIFY(!c.opened);
    // Seen from the server's side: giving up has to drop the TCP connection too, not just report
    // the error.
    QTRY_VERIFY(!accepted.isEmpty() && accepted.first()->state() != QAbstractSocket::ConnectedState);
}

void TestWebSocketClient::clientFramesAreMaskedAtEveryLength()
{
    Client c;
    QVERIFY(openClient(c));
    QVERIFY(m_server->upgradeRequest.startsWith("GET /hubs/chat?id=abc HTTP/1.1\r\n"));
    QVERIFY(m_server->upgradeRequest.contains("\r\nAuthorization: Bearer t\r\n"));
    QVERIFY(m_server->upgradeRequest.contains("\r\nSec-WebSocket-Version: 13\r\n"));
    // The sizes sit on the borders of the length encoding: 125 is the last that fits the 7-bit
    // field, 126 the first with a 16-bit length, and 70000 is past 65535 and needs 64 bits.
    const QList<QByteArray> texts{QByteArray("héllo"), QByteArray(125, 'a'), QByteArray(126, 'b'), QByteArray(70000, 'c')};
    for (const QByteArray& t : texts)
        c.ws.sendText(t);
    QTRY_COMPARE(m_server->frames.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QCOMPARE(m_server->frames.at(i).opcode, int(Text));
        // Even the 70000-byte text goes out as one unfragmented frame.
        QVERIFY(m_server->frames.at(i).fin);
        QVERIFY(m_server->frames.at(i).masked);
        QCOMPARE(m_server->frames.at(i).payload, texts.at(i));
    }
}

void TestWebSocketClient::upgradeIsChecked()
{
    m_server->badAccept = true;
    Client c;
    QVERIFY(!openClient(c));
    // openClient() is also false after a timeout; this count shows that the client itself refused
    // the upgrade.
    QCOMPARE(c.closedCount, 1);
    QCOMPARE(c.error.value_or(QString()), QStringLiteral("WebSocket failed to connect: invalid upgrade response"));
}

void TestWebSocketClient::tlsFollowsTheCertificateRule()
{
    QTemporaryDir dir;
    const lvtest::TestCert cert = lvtest::loopbackCert(dir.path());
    QVERIFY(!cert.isNull());
    // Has to come before the first openClient(), which starts the listening. Both clients below
    // then meet the same certificate, so only their overrides differ.
    m_server->useTls(cert.certificate, cert.key);
    {
        Client c; // strict by default
        QVERIFY(!openClient(c, QStringLiteral("wss")));
        // Only the prefix is compared; the rest of the message is left open.
        QVERIFY2(c.error && c.error->startsWith(QLatin1String("WebSocket failed to connect:")), qPrintable(c.error.value_or(QString())));
    }
    {
        Client c;
        c.ws.setHttpOverrides(lv::_DevHttpOverrides(true)); // a self-signed certificate on loopback
        QVERIFY(openClient(c, QStringLiteral("wss")));
        // The first fragment holds one of the three bytes of 汉, so split characters are covered
        // over TLS as well.
        m_server->write(RawWsServer::frame(Text, QByteArray("汉字 ok").left(1), false) +
                        RawWsServer::frame(Continuation, QByteArray("汉字 ok").mid(1)));
        QTRY_COMPARE(c.texts.size(), 1);
        QCOMPARE(c.texts.at(0), QByteArray("汉字 ok"));
    }
}

// Runs the tests in a QCoreApplication: sockets and timers need its event loop, but no display.
QTEST_GUILESS_MAIN(TestWebSocketClient)
#include "tst_websocket_client.moc"
