// How the hub connection ends, seen from the hub: a stop sends the Close record and a close frame,
// a close frame of the hub is answered, a connection failed on bad input sends its status code
// (1002, 1007, 1009), and quitting the application does the same as a stop. The connection object
// is deleted as soon as it is done with, as the program does; what the hub receives must not depend
// on that. Real sockets on loopback against a byte-exact hub of our own.
#include "app/app_container.h"
#include "raw_ws_server.h"
#include "services/signalr_service.h"
#include "shared/server_origin.h"
#include "signalr/hub_connection.h"
#include "signalr/websocket_client.h"
#include "support/coro_wait.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QTest>
#include <QtEndian>

using lv::signalr::HubConnection;
using lv::signalr::WebSocketClient;
using lvtest::RawWsServer;

namespace {

enum { Text = 1, Close = 8 };

const QByteArray kCloseRecord = QByteArrayLiteral("{\"type\":7}\x1e");

QByteArray closeBody(int code, const QByteArray& reason = QByteArray())
{
    QByteArray b(2, Qt::Uninitialized);
    qToBigEndian<quint16>(quint16(code), b.data());
    return b + reason;
}

// The status code of the client's close frame, or 0 when none arrived.
int closeCodeOf(const QList<RawWsServer::Frame>& frames)
{
    for (const auto& f : frames)
        if (f.opcode == Close)
            return f.payload.size() >= 2 ? qFromBigEndian<quint16>(f.payload.constData()) : 1005;
    return 0;
}

bool hasCloseRecordBeforeCloseFrame(const QList<RawWsServer::Frame>& frames)
{
    bool record = false;
    for (const auto& f : frames) {
        if (f.opcode == Text && f.payload == kCloseRecord)
            record = true;
        if (f.opcode == Close)
            return record;
    }
    return false;
}

} // namespace

class TestHubClose : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stopTellsTheHub();
    void hubCloseIsAnswered();
    void badInputSendsItsCode_data();
    void badInputSendsItsCode();
    void quittingTellsTheHub();

private:
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()); }
    // A started connection to the test hub, or none.
    std::unique_ptr<HubConnection> connected();
    std::unique_ptr<RawWsServer> m_server;
};

void TestHubClose::init()
{
    m_server = std::make_unique<RawWsServer>();
    m_server->actAsHub = true;
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
}

void TestHubClose::cleanup()
{
    QVERIFY(WebSocketClient::waitForClosingSockets(5000));
    m_server.reset();
}

std::unique_ptr<HubConnection> TestHubClose::connected()
{
    auto conn = std::make_unique<HubConnection>(QUrl(origin() + QStringLiteral("/hubs/chat?access_token=tok")));
    try {
        lvtest::await(conn->start(), 10000);
    } catch (const std::exception& e) {
        qWarning("start failed: %s", e.what());
        return nullptr;
    }
    return conn;
}

void TestHubClose::stopTellsTheHub()
{
    auto conn = connected();
    QVERIFY(conn);
    lvtest::await(conn->stop());
    conn.reset(); // at once, as the hub service drops a stopped connection
    QTRY_COMPARE(closeCodeOf(m_server->frames), 1000);
    QVERIFY(hasCloseRecordBeforeCloseFrame(m_server->frames));
    // The hub's answer ends the handshake at once.
    QTRY_COMPARE(WebSocketClient::closingSocketCount(), 0);
}

void TestHubClose::hubCloseIsAnswered()
{
    auto conn = connected();
    QVERIFY(conn);
    std::optional<QString> error;
    connect(conn.get(), &HubConnection::closed, this, [&](const std::optional<QString>& e) {
        error = e.value_or(QStringLiteral("none"));
        conn.release()->deleteLater(); // as the hub service drops a closed connection
    });
    m_server->write(RawWsServer::frame(Close, closeBody(1012, "restarting")));
    QTRY_VERIFY(error);
    QCOMPARE(*error, QStringLiteral("WebSocket closed with status code: 1012 (restarting)."));
    QTRY_COMPARE(closeCodeOf(m_server->frames), 1012);
}

void TestHubClose::badInputSendsItsCode_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("code");
    QTest::newRow("masked frame: 1002") << RawWsServer::frame(Text, "{}\x1e", true, true) << 1002;
    QTest::newRow("invalid UTF-8: 1007") << RawWsServer::frame(Text, "\xC0\xAF\x1e") << 1007;
    QTest::newRow("message too big: 1009") << QByteArray("\x81\x7F\x00\x00\x00\x00\x80\x00\x00\x00", 10) << 1009;
}

void TestHubClose::badInputSendsItsCode()
{
    QFETCH(QByteArray, input);
    QFETCH(int, code);
    auto conn = connected();
    QVERIFY(conn);
    bool closed = false;
    connect(conn.get(), &HubConnection::closed, this, [&] {
        closed = true;
        conn.release()->deleteLater();
    });
    m_server->write(input);
    QTRY_VERIFY(closed);
    QTRY_COMPARE(closeCodeOf(m_server->frames), code);
}

// The application's quit path: the hub hears the Close record and the close handshake completes
// before the event loop has ended.
void TestHubClose::quittingTellsTheHub()
{
    lvtest::TempPreferences prefs;
    {
        lv::AppContainer container;
        container.serverOrigin()->save(origin());
        lvtest::await(container.signalR()->connect(QStringLiteral("tok")), 10000);
        QVERIFY(container.signalR()->isConnected());
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
        QCOMPARE(closeCodeOf(m_server->frames), 1000);
        QVERIFY(hasCloseRecordBeforeCloseFrame(m_server->frames));
        QCOMPARE(WebSocketClient::closingSocketCount(), 0);
    }
}

QTEST_GUILESS_MAIN(TestHubClose)
#include "tst_hub_close.moc"
