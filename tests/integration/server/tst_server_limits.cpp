// The reference service under hostile or careless clients: request bodies refused before they
// are read, stalled connections that must not stop it from serving others (head deadline,
// connection limits that make room for newcomers), sessions that end (sign-out, token lifetime),
// uploads served as downloads and only its own media addresses stored, a data folder private to
// its owner, and registration rules that accept what the client's form accepts. The service runs
// as its own process with real TLS.

#include "hub_test_client.h"
#include "reference_server.h"

#include "features/auth/services/auth_form_rules.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

using lvtest::ReferenceServer;
using Reply = ReferenceServer::Reply;

namespace {

// The six permission bits that open a path to anyone but its owner. isPrivate wants none of them
// set: mode 0600 passes, while 0640 fails on ReadGroup.
constexpr QFileDevice::Permissions kGroupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// A TLS connection to the service that carries exactly the bytes a test writes.
std::unique_ptr<QSslSocket> openTls(const ReferenceServer& server)
{
    // Blocks for up to 10 seconds and returns null when the handshake does not finish, so a caller
    // must check the pointer before using it.
    auto socket = std::make_unique<QSslSocket>();
    // This has to come before connecting, because the handshake uses the configuration in force
    // when it starts.
    socket->setSslConfiguration(server.sslConfiguration());
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    if (!socket->waitForEncrypted(10000))
        return nullptr;
    return socket;
}

// Everything the service sends on socket until it closes the connection (or timeoutMs pass).
QByteArray readToClose(QSslSocket& socket, int timeoutMs)
{
    QByteArray got;
    // One deadline covers the whole read and each wait gets what is left of it, so a peer that
    // sends a little at a time cannot stretch the call beyond timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    // Bytes already buffered are tested first, since waitForReadyRead waits for new data and would
    // sit out its time while an earlier arrival lay unread.
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            got += socket.readAll();
    // When the peer sends its last bytes and closes at once, the state changes and the loop ends
    // with those bytes still buffered. This last read picks them up.
    return got + socket.readAll();
}

// The value of header name in a response head (case-insensitive name), empty when absent.
QByteArray headerOf(const QByteArray& response, const QByteArray& name)
{
    // Splitting at the line feed leaves a carriage return at the end of each line, which trimmed()
    // takes off the value later. Cutting at the blank line keeps body text from being taken for a
    // header.
    const QList<QByteArray> lines = response.left(response.indexOf("\r\n\r\n")).split('\n');
    for (const QByteArray& line : lines) {
        // The status line has no colon before its end in an ordinary response, so it is passed
        // over. Only the first colon separates name from value, so a value may hold colons of its
        // own, and the first matching header wins.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// The status of the next response head on socket, or 0 when none arrived within timeoutMs.
int readStatus(QSslSocket& socket, int timeoutMs)
{
    // Reads in whatever pieces arrive until the blank line is seen. Body bytes that come along
    // with the head are taken off the socket and dropped, so a caller that needs the body must use
    // readToClose instead.
    QByteArray got;
    const QDeadlineTimer deadline(timeoutMs);
    while (!got.contains("\r\n\r\n") && !deadline.hasExpired()) {
        // A false result means that the time ran out or the connection closed. Leaving the loop
        // here lets the line below judge whatever did arrive.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        got += socket.readAll();
    }
    // The prefix is nine characters long, so the three digits start at index 9: "HTTP/1.1 413 ..."
    // gives 413. Text that is not a number gives 0, as an absent answer does.
    return got.startsWith("HTTP/1.1 ") ? got.mid(9, 3).toInt() : 0;
}

// A client that stalls at the given point: raw TCP with part of a TLS record or nothing at all,
// or TLS finished and part of a request head, or a finished exchange and then silence.
enum class Stall { TlsRecordHeader, NothingAfterConnect, RequestHeadCutShort, IdleAfterResponse };

// Returns at once, before the connection exists. The bytes are written from signal handlers, so
// the caller must let the event loop run until the client is in place. The socket belongs to
// parent, and its real type is QSslSocket for the two stalls that speak TLS.
QTcpSocket* startStalled(const ReferenceServer& server, Stall stall, QObject* parent)
{
    if (stall == Stall::TlsRecordHeader || stall == Stall::NothingAfterConnect) {
        auto* socket = new QTcpSocket(parent);
        // The length is passed explicitly because the last byte is zero: without it the array
        // would stop after four bytes. The five bytes form a complete record header that announces
        // 0x0200, or 512, bytes of content, which never follow.
        if (stall == Stall::TlsRecordHeader)
            QObject::connect(socket, &QTcpSocket::connected, socket,
                             [socket] { socket->write(QByteArray("\x16\x03\x01\x02\x00", 5)); });
        socket->connectToHost(QStringLiteral("127.0.0.1"), server.port());
        return socket;
    }
    auto* socket = new QSslSocket(parent);
    socket->setSslConfiguration(server.sslConfiguration());
    // Waiting for encrypted rather than connected puts the stall after the handshake. The short
    // request stops inside a header name, so its blank line never comes; the other is complete and
    // gets an answer before the silence begins.
    QObject::connect(socket, &QSslSocket::encrypted, socket, [socket, stall] {
        socket->write(stall == Stall::RequestHeadCutShort
                          ? QByteArray("GET /api/auth/quota HTTP/1.1\r\nHost: 127.0.0.1\r\nAcc")
                          : QByteArray("GET /api/auth/quota HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    });
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    return socket;
}

// Whether a stalled client is in place: connected, through TLS where it speaks TLS, answered
// where it asked.
bool inPlace(QTcpSocket* socket, Stall stall, bool answered)
{
    // The cast tells the two kinds of client apart. A TLS socket counts as connected before its
    // handshake is done, so its state alone would report it too early. The answered flag matters
    // only for IdleAfterResponse.
    if (auto* tls = qobject_cast<QSslSocket*>(socket))
        return tls->isEncrypted() && (stall != Stall::IdleAfterResponse || answered);
    return socket->state() == QAbstractSocket::ConnectedState;
}

// Keeps a number of stalled clients connected, replacing every one the service closes, as
// clients that keep coming back would.
class StalledCrowd : public QObject {
public:
    // The sockets are children of this object and go with it. The server is held by reference and
    // must outlive the crowd, since a replacement may be started whenever the event loop runs.
    StalledCrowd(const ReferenceServer& server, Stall stall, int size) : m_server(server), m_stall(stall)
    {
        for (int i = 0; i < size; ++i)
            add();
    }
    int connected() const
    {
        int n = 0;
        // The unchecked cast relies on add() being the only source of children, so a child of
        // another type must not be given to this object. A closed socket that still waits for
        // deletion counts as 0.
        for (const QObject* child : children())
            n += static_cast<const QTcpSocket*>(child)->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return n;
    }

private:
    void add()
    {
        QTcpSocket* socket = startStalled(m_server, m_stall, this);
        // The socket is deleted later because this runs inside its own signal. The replacement is
        // started at once, which brings the count back to its size after a short dip. With this
        // object as context, the handler no longer runs once the crowd is being destroyed.
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            socket->deleteLater();
            add();
        });
    }

    const ReferenceServer& m_server;
    Stall m_stall;
};

// The crowd test passes false and gets three rows. The disconnection test passes true for a
// fourth, in which the connection falls silent after a complete exchange.
void addStallRows(bool withIdle)
{
    QTest::addColumn<Stall>("stall");
    QTest::newRow("part of a TLS record") << Stall::TlsRecordHeader;
    QTest::newRow("nothing after connecting") << Stall::NothingAfterConnect;
    QTest::newRow("request head cut short") << Stall::RequestHeadCutShort;
    if (withIdle)
        QTest::newRow("idle after a response") << Stall::IdleAfterResponse;
}

bool isPrivate(const QString& path)
{
    // The existence test is needed because a missing path has no permission bits at all and would
    // otherwise pass as private.
    return QFile::exists(path) && (QFile::permissions(path) & kGroupOrOther) == 0;
}

} // namespace

// Qt Test pairs each case with the _data function of the same name and calls it once per row. Most
// cases share m_server, so users and uploads made by one stay there for the next; cases that need
// other limits, or that restart the service, run one of their own.
class TestServerLimits : public QObject {
    Q_OBJECT

private:
    ReferenceServer m_server{{QStringLiteral("--agent-step-ms"), QStringLiteral("10")}};
    // onlyIssuedMediaAddressesAreStored: made on its first row
    QString m_mediaToken, m_mediaAgent, m_ownUrl, m_otherUrl, m_room;
    std::unique_ptr<HubTestClient> m_mediaHub;

    // Builds a form with a single file part under the given name and type. The data goes in
    // unescaped, so it must not contain the boundary, and fileName must not contain a quote.
    Reply uploadAs(const QString& token, const QByteArray& fileName, const QByteArray& mime, const QByteArray& data)
    {
        const QByteArray boundary = "lvMedia5";
        return m_server.send("POST", QStringLiteral("/api/media/upload"),
                             "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName
                                 + "\"\r\nContent-Type: " + mime + "\r\n\r\n" + data + "\r\n--" + boundary + "--\r\n",
                             {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                              {"Authorization", "Bearer " + token.toLatin1()}});
    }

    // Like uploadAs, but with a fixed name and type, for bodies whose content and size are all
    // that matter.
    Reply upload(const QString& token, const QByteArray& data)
    {
        const QByteArray boundary = "lvLimits42";
        QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
                                            "Content-Type: application/octet-stream\r\n\r\n";
        body += data;
        body += "\r\n--" + boundary + "--\r\n";
        return m_server.send("POST", QStringLiteral("/api/media/upload"), body,
                             {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                              {"Authorization", "Bearer " + token.toLatin1()}},
                             60000);
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the cases, so they need not check that m_server is
        // running.
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
    }
    // The hub client outlives the rows of onlyIssuedMediaAddressesAreStored, so it is dropped
    // here, while the service still runs.
    void cleanupTestCase() { m_mediaHub.reset(); }

    // --- request bodies ----------------------------------------------------------------------------

    void bodiesAreRefusedBeforeTheyAreRead_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("auth"); // "none", "wrong" or "valid"
        QTest::addColumn<int>("status");
        const QByteArray upload = "POST /api/media/upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n";
        // The length is only announced, never sent. Used with three kinds of authorization, it
        // shows the order of the checks: 401 without a valid token, and 413 only once the token is
        // accepted.
        const QByteArray gigabyte = "Content-Length: 1073741824\r\n";
        QTest::newRow("upload without a token") << upload + gigabyte << "none" << 401;
        QTest::newRow("upload with a wrong token") << upload + gigabyte << "wrong" << 401;
        QTest::newRow("upload over the size limit") << upload + gigabyte << "valid" << 413;
        // No agent called x is created, so 413 rather than a complaint about the agent means that
        // the size is judged first. The announced 10485760 bytes are ten times 1 MB (1048576).
        QTest::newRow("message over 1 MB")
            << QByteArray("POST /api/agents/x/messages HTTP/1.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: 10485760\r\n")
            << "valid" << 413;
        // Registration takes no token, so the size limit has to hold without one.
        QTest::newRow("public call over 1 MB")
            << QByteArray("POST /api/auth/register HTTP/1.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: 10485760\r\n")
            << "none" << 413;
    }
    void bodiesAreRefusedBeforeTheyAreRead()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, auth);
        QFETCH(int, status);
        // Static, because the function runs once per row and the user should be registered only on
        // the first.
        static const QString token = m_server.createUser(QStringLiteral("bodylimits"));
        // Each head from the table ends after a complete header line but without the blank line,
        // so further headers can still be added here.
        QByteArray request = head + "Host: 127.0.0.1\r\n";
        if (auth == QLatin1String("wrong"))
            request += "Authorization: Bearer 0123456789abcdef\r\n";
        else if (auth == QLatin1String("valid"))
            request += "Authorization: Bearer " + token.toLatin1() + "\r\n";
        // The blank line completes the head. Without it the service would still be waiting for
        // headers, and the status under test would not come.
        request += "\r\n";
        std::unique_ptr<QSslSocket> socket = openTls(m_server);
        QVERIFY(socket);
        socket->write(request);
        // No body follows: the answer must come from the head alone.
        QCOMPARE(readStatus(*socket, 10000), status);
        // and the service goes on serving
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/auth/quota")).status, 200);
    }

    void uploadsLargerThanMemoryBodiesRoundTrip()
    {
        const QString token = m_server.createUser(QStringLiteral("bigupload"));
        // 3145745 bytes: well over the 1 MB that applies to JSON bodies, and with 17 bytes extra
        // so that the end does not fall on a round block size.
        QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        // Within 4099 bytes the pattern repeats every 256, and each further 4099 bytes shift it by
        // one: byte 4099 is 138 where the plain pattern would give 137. Blocks swapped or dropped
        // on the way therefore show up in the comparison.
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char((i * 131 + i / 4099) & 0xFF);
        const Reply r = upload(token, data);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("mediaBytes")).toInteger(), data.size());
        const Reply back = m_server.send("GET", r.object().value(QStringLiteral("mediaUrl")).toString(), {}, {}, 60000);
        QCOMPARE(back.status, 200);
        QVERIFY(back.body == data);
        // the body's temporary file is gone once the upload is answered
        QVERIFY(QDir(m_server.dataDir() + QStringLiteral("/incoming")).entryList(QDir::Files).isEmpty());
    }

    // --- stalled clients ---------------------------------------------------------------------------

    void stalledClientsDoNotStopTheService_data() { addStallRows(false); }
    void stalledClientsDoNotStopTheService()
    {
        QFETCH(Stall, stall);
        StalledCrowd crowd(m_server, stall, 60);
        // The count looks at the TCP state only. Waiting for all sixty makes sure that the request
        // below meets a full crowd rather than one still connecting.
        QTRY_COMPARE_WITH_TIMEOUT(crowd.connected(), 60, 10000);
        const Reply r = m_server.request("GET", QStringLiteral("/api/auth/quota"), QJsonValue::Undefined, {}, 15000);
        QCOMPARE(r.status, 200);
    }

    void stalledClientsAreDisconnected_data() { addStallRows(true); }
    void stalledClientsAreDisconnected()
    {
        QFETCH(Stall, stall);
        // Started on the first row and kept for the others. Both time-outs are 300 ms so that a
        // row ends soon, whether its client stalls before or after the handshake.
        static ReferenceServer quick({QStringLiteral("--tls-handshake-timeout-ms"), QStringLiteral("300"),
                                      QStringLiteral("--idle-timeout-ms"), QStringLiteral("300")});
        if (!quick.isRunning())
            QVERIFY2(quick.start(), qPrintable(quick.lastError()));
        // Owns the socket, so it is deleted even when a failed check returns early.
        QObject owner;
        QTcpSocket* socket = startStalled(quick, stall, &owner);
        bool answered = false;
        connect(socket, &QIODevice::readyRead, this, [&answered] { answered = true; });
        // A new socket starts out unconnected, so without this wait the last check could pass
        // before the client had ever connected.
        if (auto* tls = qobject_cast<QSslSocket*>(socket))
            QTRY_VERIFY_WITH_TIMEOUT(tls->isEncrypted(), 5000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::ConnectedState, 5000);
        // Makes sure that the disconnection seen below comes after a complete exchange, not in
        // place of the answer.
        if (stall == Stall::IdleAfterResponse)
            QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, 10000);
    }

    void aTrickledRequestHeadMeetsItsDeadline()
    {
        // Never silent long enough for the idle time-out, but the head as a whole takes too long.
        ReferenceServer server({QStringLiteral("--idle-timeout-ms"), QStringLiteral("400"), QStringLiteral("--head-timeout-ms"),
                                QStringLiteral("1500")});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        std::unique_ptr<QSslSocket> socket = openTls(server);
        QVERIFY(socket);
        const QByteArray head = "GET /api/auth/quota HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + QByteArray(200, 'a') + "\r\n\r\n";
        QByteArray got;
        qsizetype sent = 0;
        while (socket->state() == QAbstractSocket::ConnectedState && sent < head.size()) {
            // Sends one byte and counts it. waitForBytesWritten pushes it out before the next is
            // queued, so the bytes do not gather into one write.
            socket->write(head.mid(sent++, 1));
            socket->waitForBytesWritten(100);
            // Also sets the pace: while no answer comes, this waits its full 100 ms before the
            // next byte.
            if (socket->waitForReadyRead(100))
                got += socket->readAll();
        }
        // The loop can end because the service has closed, with its answer still buffered.
        // readToClose returns that too, even on a socket already disconnected.
        got += readToClose(*socket, 5000);
        QVERIFY2(sent < head.size(), "the whole head was taken in, a byte at a time");
        QVERIFY2(got.startsWith("HTTP/1.1 408 "), got.left(40).constData());
        QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        // A head sent at once on the next connection is served.
        QCOMPARE(server.request("GET", QStringLiteral("/api/auth/quota")).status, 200);
    }

    // At a connection limit the newcomer gets in and the connection that has waited longest
    // makes room; the others stay.
    void connectionLimitsMakeRoomForNewcomers_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<Stall>("stall");
        for (const char* limit : {"--max-connections", "--max-connections-per-address"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, part of a TLS record").arg(QLatin1String(limit))))
                << QString::fromLatin1(limit) << Stall::TlsRecordHeader;
            QTest::newRow(qPrintable(QStringLiteral("%1, request head cut short").arg(QLatin1String(limit))))
                << QString::fromLatin1(limit) << Stall::RequestHeadCutShort;
            QTest::newRow(qPrintable(QStringLiteral("%1, idle after a response").arg(QLatin1String(limit))))
                << QString::fromLatin1(limit) << Stall::IdleAfterResponse;
        }
    }
    void connectionLimitsMakeRoomForNewcomers()
    {
        QFETCH(QString, limit);
        QFETCH(Stall, stall);
        constexpr int kLimit = 6;
        // A fresh service for each row, so that no earlier connection takes up one of the six
        // places.
        ReferenceServer server({limit, QString::number(kLimit)});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        // Declared after the server, so the sockets are destroyed while the service is still
        // there.
        QObject owner;
        std::vector<QTcpSocket*> crowd;
        for (int i = 0; i < kLimit; ++i) {
            QTcpSocket* socket = startStalled(server, stall, &owner);
            // The handler outlives this turn of the loop, so the flag is shared with it; a
            // reference to a local variable would dangle.
            auto answered = std::make_shared<bool>(false);
            connect(socket, &QIODevice::readyRead, socket, [answered] { *answered = true; });
            // One after another, so that their ages are in this order.
            QTRY_VERIFY_WITH_TIMEOUT(inPlace(socket, stall, *answered), 5000);
            crowd.push_back(socket);
        }
        QTest::qWait(100); // the service has taken the last one in
        // The seventh connection: six places are taken, so it can be served only if one of them is
        // given up.
        QCOMPARE(server.request("GET", QStringLiteral("/api/auth/quota")).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(crowd.front()->state(), QAbstractSocket::UnconnectedState, 5000);
        // Clients 1 to 5 must still be connected. Closing more than one, or one other than the
        // oldest, fails here with the index of the client that was lost.
        for (size_t i = 1; i < crowd.size(); ++i)
            QVERIFY2(crowd[i]->state() == QAbstractSocket::ConnectedState, qPrintable(QString::number(i)));
    }

    // --- media addresses and uploads ---------------------------------------------------------------

    void uploadsAreServedAsDownloads()
    {
        const QString token = m_server.createUser(QStringLiteral("htmlupload"));
        const QByteArray page = "<html><script>fetch('/api/auth/me')</script></html>";
        const Reply stored = uploadAs(token, "page.html", "text/html", page);
        QCOMPARE(stored.status, 200);
        std::unique_ptr<QSslSocket> socket = openTls(m_server);
        QVERIFY(socket);
        // Written by hand so that the response headers can be examined. "Connection: close" makes
        // the service end the connection after its answer, which lets readToClose return then
        // instead of waiting out its ten seconds.
        socket->write("GET " + stored.object().value(QStringLiteral("mediaUrl")).toString().toUtf8()
                      + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        const QByteArray response = readToClose(*socket, 10000);
        QVERIFY2(response.startsWith("HTTP/1.1 200 "), response.left(40).constData());
        QVERIFY(response.endsWith(page));
        // The stored type is still reported as HTML. It is the attachment disposition that makes a
        // browser save the file instead of running it as a page of this site, and nosniff keeps it
        // from guessing another type.
        QVERIFY2(headerOf(response, "Content-Type").startsWith("text/html"), headerOf(response, "Content-Type").constData());
        QVERIFY2(headerOf(response, "Content-Disposition").startsWith("attachment;"),
                 headerOf(response, "Content-Disposition").constData());
        QVERIFY(headerOf(response, "Content-Disposition").contains("page.html"));
        QCOMPARE(headerOf(response, "X-Content-Type-Options"), QByteArray("nosniff"));
    }

    // A message (chat or meeting, and each item of a chat message) may carry only a media address
    // the service issued for one of the sender's own uploads.
    void onlyIssuedMediaAddressesAreStored_data()
    {
        QTest::addColumn<QString>("url"); // {own}: an upload of the sender's; {ownId}: its id; {other}: another user's
        QTest::addColumn<bool>("accepted");
        QTest::newRow("issued address") << "{own}" << true;
        QTest::newRow("issued id without the name") << "/media/{ownId}" << true;
        QTest::newRow("another site") << "https://evil.example/x.png" << false;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        // This row and the next contain a genuine address after a foreign host, so a check that
        // merely looked for the issued path somewhere in the text would wrongly accept them.
        QTest::newRow("issued path on another host") << "https://evil.example{own}" << false;
        QTest::newRow("scheme-relative") << "//evil.example{own}" << false;
        QTest::newRow("another user's upload") << "{other}" << false;
        QTest::newRow("unknown id") << "/media/0123456789abcdef0123456789abcdef/x.png" << false;
        // Leaving the name out is accepted, but a name that is given must be the one the upload
        // has.
        QTest::newRow("issued id, another name") << "/media/{ownId}/other.png" << false;
        QTest::newRow("dot segments") << "/media/{ownId}/../../lumenvale.db" << false;
        QTest::newRow("with a query") << "{own}?x=1" << false;
    }
    void onlyIssuedMediaAddressesAreStored()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        // The empty token marks the first row. The users, uploads, room and hub connection made
        // here serve the later rows as well.
        if (m_mediaToken.isEmpty()) {
            m_mediaToken = m_server.createUser(QStringLiteral("mediaowner"));
            m_mediaAgent = m_server.createAgent(QStringLiteral("mediaowner"), QStringLiteral("Quiet"), false)
                               .value(QStringLiteral("id")).toString();
            m_ownUrl = uploadAs(m_mediaToken, "plan.pdf", "application/pdf", "%PDF-1.4").object().value(QStringLiteral("mediaUrl")).toString();
            const QString stranger = m_server.createUser(QStringLiteral("mediastranger"));
            m_otherUrl = uploadAs(stranger, "secret.pdf", "application/pdf", "%PDF-1.4 x").object().value(QStringLiteral("mediaUrl")).toString();
            const QString a = m_server.createAgent(QStringLiteral("mediaowner"), QStringLiteral("A")).value(QStringLiteral("id")).toString();
            const QString b = m_server.createAgent(QStringLiteral("mediaowner"), QStringLiteral("B")).value(QStringLiteral("id")).toString();
            m_room = m_server.request("POST", QStringLiteral("/api/meetings"),
                                      QJsonObject{{QStringLiteral("topic"), QStringLiteral("t")}, {QStringLiteral("agentIds"), QJsonArray{a, b}}},
                                      m_mediaToken)
                         .object().value(QStringLiteral("id")).toString();
            m_mediaHub = std::make_unique<HubTestClient>(m_server);
            QVERIFY(m_mediaHub->connectWith(m_mediaToken));
        }
        // If the setup failed, the placeholders would be replaced by nothing and a row could be
        // refused for the wrong reason. This also stops later rows, which skip the setup.
        QVERIFY(!m_ownUrl.isEmpty() && !m_otherUrl.isEmpty() && !m_room.isEmpty());
        // The address has the form /media/id/name. Splitting at the slashes gives "", "media", the
        // id and the name, so section 2 is the id. Replacing {own} first leaves {ownId} alone,
        // because the closing brace is part of the pattern.
        url.replace(QLatin1String("{own}"), m_ownUrl)
            .replace(QLatin1String("{ownId}"), m_ownUrl.section(QLatin1Char('/'), 2, 2))
            .replace(QLatin1String("{other}"), m_otherUrl);
        const QString path = QStringLiteral("/api/agents/%1/messages").arg(m_mediaAgent);
        const QJsonObject media{{QStringLiteral("mediaUrl"), url}, {QStringLiteral("mediaMime"), QStringLiteral("application/pdf")},
                                {QStringLiteral("mediaFileName"), QStringLiteral("plan.pdf")}};
        QJsonObject message = media;
        message.insert(QStringLiteral("content"), QStringLiteral("plan.pdf"));
        message.insert(QStringLiteral("contentType"), 3);
        QCOMPARE(m_server.request("POST", path, message, m_mediaToken).status, accepted ? 200 : 400);

        // as one item of several, beside an issued address
        QJsonObject withItems{{QStringLiteral("content"), QStringLiteral("two")}, {QStringLiteral("contentType"), 3},
                              {QStringLiteral("mediaUrl"), m_ownUrl}};
        withItems.insert(QStringLiteral("mediaItems"), QJsonArray{QJsonObject{{QStringLiteral("mediaUrl"), m_ownUrl}}, media});
        QCOMPARE(m_server.request("POST", path, withItems, m_mediaToken).status, accepted ? 200 : 400);

        // in a meeting
        const QJsonObject done = m_mediaHub->waitCompletion(m_mediaHub->invoke(
            QStringLiteral("SendMeetingMessage"),
            QJsonArray{m_room, QStringLiteral("plan.pdf"), 3, 2, url, 8, QStringLiteral("application/pdf"), QStringLiteral("plan.pdf")}));
        // An empty object has no error entry and would read as accepted, so the completion must be
        // known to have arrived before it is judged.
        QVERIFY(!done.isEmpty());
        QCOMPARE(done.contains(QStringLiteral("error")), !accepted);
    }

    // --- sessions ----------------------------------------------------------------------------------

    void signOutClosesThatSessionsHubConnections()
    {
        // Registering gives the first token and the login below a second one for the same user,
        // which makes two independent sessions.
        const QString first = m_server.createUser(QStringLiteral("twodevices"), QStringLiteral("secret-123"));
        const Reply login = m_server.request(
            "POST", QStringLiteral("/api/auth/login"),
            QJsonObject{{QStringLiteral("username"), QStringLiteral("twodevices")}, {QStringLiteral("password"), QStringLiteral("secret-123")}});
        QCOMPARE(login.status, 200);
        const QString second = login.object().value(QStringLiteral("token")).toString();
        HubTestClient signedOut(m_server), other(m_server);
        QString error;
        QVERIFY2(signedOut.connectWith(first, &error), qPrintable(error));
        QVERIFY2(other.connectWith(second, &error), qPrintable(error));

        // Signing out must reach the hub connection already open under the first token, and also
        // make that token useless for later requests.
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/auth/logout"), QJsonValue::Undefined, first).status, 200);
        QVERIFY(signedOut.waitDisconnected(5000));
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/auth/me"), QJsonValue::Undefined, first).status, 401);
        // The other device's session goes on: an invocation still completes.
        const QString id = other.invoke(QStringLiteral("GetCurrentAgentStatus"), QJsonArray{QStringLiteral("none")});
        QVERIFY(other.waitCompletion(id).contains(QStringLiteral("invocationId")));
    }

    void tokensExpire()
    {
        ReferenceServer server({QStringLiteral("--token-lifetime-seconds"), QStringLiteral("3")});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        const QString token = server.createUser(QStringLiteral("shortlived"));
        // This request and the hub connection below have to succeed within the three seconds that
        // the token lives.
        QCOMPARE(server.request("GET", QStringLiteral("/api/auth/me"), QJsonValue::Undefined, token).status, 200);
        HubTestClient hub(server);
        QString error;
        QVERIFY2(hub.connectWith(token, &error), qPrintable(error));

        // The request is repeated until the answer turns to 401. After that, the hub connection
        // opened in time must be closed as well, and a new one with the same token refused.
        QTRY_COMPARE_WITH_TIMEOUT(server.request("GET", QStringLiteral("/api/auth/me"), QJsonValue::Undefined, token).status,
                                  401, 15000);
        QVERIFY(hub.waitDisconnected(5000));
        HubTestClient refused(server);
        QVERIFY(!refused.open(token));
    }

    // --- files -------------------------------------------------------------------------------------

    void dataIsPrivateToItsOwner()
    {
        // A service of its own, because the case loosens permissions in the data folder and
        // restarts the process.
        ReferenceServer server;
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        const QString token = server.createUser(QStringLiteral("private"));
        const QByteArray boundary = "b0";
        const Reply stored = server.send(
            "POST", QStringLiteral("/api/media/upload"),
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nhello\r\n--"
                + boundary + "--\r\n",
            {{"Content-Type", "multipart/form-data; boundary=" + boundary}, {"Authorization", "Bearer " + token.toLatin1()}});
        QCOMPARE(stored.status, 200);
        const QString dir = server.dataDir();
        const QString media = dir + QStringLiteral("/media/") + stored.object().value(QStringLiteral("mediaUrl")).toString().section(QLatin1Char('/'), 2, 2);
        // The order matters: index 1 is the database, which the second half of the case opens up
        // and checks again.
        const QStringList paths{dir, dir + QStringLiteral("/lumenvale.db"), dir + QStringLiteral("/admin-secret"),
                                dir + QStringLiteral("/key.pem"), dir + QStringLiteral("/media"), media};
        for (const QString& path : paths)
            QVERIFY2(isPrivate(path), qPrintable(path));

        // A folder left readable by an older version is made private again at the next start.
        QVERIFY(QFile::setPermissions(dir, QFile::permissions(dir) | QFileDevice::ReadOther | QFileDevice::ExeOther));
        QVERIFY(QFile::setPermissions(paths[1], QFile::permissions(paths[1]) | QFileDevice::ReadOther));
        QVERIFY(server.restart());
        QVERIFY2(isPrivate(dir), "data folder");
        QVERIFY2(isPrivate(paths[1]), "database");
        // SQLite keeps these side files next to the database only in some states, so they are
        // checked only when present. They can hold the same data as the database itself.
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
            if (QFile::exists(paths[1] + suffix))
                QVERIFY2(isPrivate(paths[1] + suffix), qPrintable(suffix));
    }

    // --- registration rules ------------------------------------------------------------------------

    void registrationFollowsTheClientForm_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("formAccepts");
        const QString name = QStringLiteral("Name");
        const QString password = QStringLiteral("password-1");
        // The rows sit on both sides of the limits: usernames of 50 and 51 characters, passwords
        // of 6 and 5. The endings, as in 47 letters plus "n50", make up the length and tell the
        // names apart. The rows in Chinese show that characters are counted, not bytes: 100 of
        // them take 300 bytes in UTF-8.
        QTest::newRow("username of 50 characters") << QString(47, u'a') + QStringLiteral("n50") << name << password << true;
        QTest::newRow("username of 33 characters") << QString(30, u'b') + QStringLiteral("n33") << name << password << true;
        QTest::newRow("Chinese username") << QStringLiteral("张三丰") << name << password << true;
        QTest::newRow("username with a space") << QStringLiteral("li lei") << name << password << true;
        QTest::newRow("username with quotes") << QStringLiteral("x' OR '1'='1") << name << password << true;
        QTest::newRow("password of 6 characters") << QStringLiteral("sixpass") << name << QStringLiteral("abc123") << true;
        QTest::newRow("password of 100 characters") << QStringLiteral("longpass") << name << QString(100, u'p') << true;
        QTest::newRow("display name of 100 characters") << QStringLiteral("longname") << QString(100, u'名') << password << true;
        QTest::newRow("username of 51 characters") << QString(48, u'c') + QStringLiteral("n51") << name << password << false;
        QTest::newRow("username of 2 characters") << QStringLiteral("ab") << name << password << false;
        QTest::newRow("password of 5 characters") << QStringLiteral("fivepass") << name << QStringLiteral("abc12") << false;
    }
    void registrationFollowsTheClientForm()
    {
        QFETCH(QString, username);
        QFETCH(QString, displayName);
        QFETCH(QString, password);
        QFETCH(bool, formAccepts);
        static int row = 0;
        // The counter gives each row an address of its own, so that no registration can fail over
        // an address already used by an earlier row.
        const QString email = QStringLiteral("reg%1@example.com").arg(++row);
        // The table states what the client's form does; it must agree with the form's own rules.
        QCOMPARE(!lv::registrationError({username, displayName, email, password, password}, false).has_value(), formAccepts);

        const Reply r = m_server.request("POST", QStringLiteral("/api/auth/register"),
                                         QJsonObject{{QStringLiteral("username"), username},
                                                     {QStringLiteral("displayName"), displayName},
                                                     {QStringLiteral("email"), email},
                                                     {QStringLiteral("password"), password}});
        QCOMPARE(r.status, formAccepts ? 200 : 400);
        // A refused row has no account, so there is nothing to sign in to.
        if (!formAccepts)
            return;
        const Reply login = m_server.request("POST", QStringLiteral("/api/auth/login"),
                                             QJsonObject{{QStringLiteral("username"), username},
                                                         {QStringLiteral("password"), password}});
        QCOMPARE(login.status, 200);
        // Signing in with the same text and getting the same name back shows that spaces, quotes
        // and long values were stored unchanged, not trimmed, cut or escaped.
        QCOMPARE(login.object().value(QStringLiteral("user")).toObject().value(QStringLiteral("username")).toString(), username);
    }
};

// Supplies main() with an application object and its event loop, on which the sockets and the
// waiting checks depend. The include below is needed because the class with Q_OBJECT is defined in
// a source file.
QTEST_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
