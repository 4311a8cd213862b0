// The reference service under hostile or careless clients: request bodies refused before they
// are read, stalled connections that must not stop it from serving others, sessions that end
// (sign-out, token lifetime), a data folder private to its owner, and registration rules that
// accept what the client's form accepts. The service runs as its own process with real TLS.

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

constexpr QFileDevice::Permissions kGroupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup
    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// A TLS connection to the service that carries exactly the bytes a test writes.
std::unique_ptr<QSslSocket> openTls(const ReferenceServer& server)
{
    auto socket = std::make_unique<QSslSocket>();
    socket->setSslConfiguration(server.sslConfiguration());
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    if (!socket->waitForEncrypted(10000))
        return nullptr;
    return socket;
}

// The status of the next response head on socket, or 0 when none arrived within timeoutMs.
int readStatus(QSslSocket& socket, int timeoutMs)
{
    QByteArray got;
    const QDeadlineTimer deadline(timeoutMs);
    while (!got.contains("\r\n\r\n") && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        got += socket.readAll();
    }
    return got.startsWith("HTTP/1.1 ") ? got.mid(9, 3).toInt() : 0;
}

// A client that stalls at the given point: raw TCP with part of a TLS record or nothing at all,
// or TLS finished and part of a request head, or a finished exchange and then silence.
enum class Stall { TlsRecordHeader, NothingAfterConnect, RequestHeadCutShort, IdleAfterResponse };

QTcpSocket* startStalled(const ReferenceServer& server, Stall stall, QObject* parent)
{
    if (stall == Stall::TlsRecordHeader || stall == Stall::NothingAfterConnect) {
        auto* socket = new QTcpSocket(parent);
        if (stall == Stall::TlsRecordHeader)
            QObject::connect(socket, &QTcpSocket::connected, socket,
                             [socket] { socket->write(QByteArray("\x16\x03\x01\x02\x00", 5)); });
        socket->connectToHost(QStringLiteral("127.0.0.1"), server.port());
        return socket;
    }
    auto* socket = new QSslSocket(parent);
    socket->setSslConfiguration(server.sslConfiguration());
    QObject::connect(socket, &QSslSocket::encrypted, socket, [socket, stall] {
        socket->write(stall == Stall::RequestHeadCutShort
                          ? QByteArray("GET /api/auth/quota HTTP/1.1\r\nHost: 127.0.0.1\r\nAcc")
                          : QByteArray("GET /api/auth/quota HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    });
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    return socket;
}

// Keeps a number of stalled clients connected, replacing every one the service closes, as
// clients that keep coming back would.
class StalledCrowd : public QObject {
public:
    StalledCrowd(const ReferenceServer& server, Stall stall, int size) : m_server(server), m_stall(stall)
    {
        for (int i = 0; i < size; ++i)
            add();
    }
    int connected() const
    {
        int n = 0;
        for (const QObject* child : children())
            n += static_cast<const QTcpSocket*>(child)->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return n;
    }

private:
    void add()
    {
        QTcpSocket* socket = startStalled(m_server, m_stall, this);
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            socket->deleteLater();
            add();
        });
    }

    const ReferenceServer& m_server;
    Stall m_stall;
};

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
    return QFile::exists(path) && (QFile::permissions(path) & kGroupOrOther) == 0;
}

} // namespace

class TestServerLimits : public QObject {
    Q_OBJECT

private:
    ReferenceServer m_server{{QStringLiteral("--agent-step-ms"), QStringLiteral("10")}};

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
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
    }

    // --- request bodies ----------------------------------------------------------------------------

    void bodiesAreRefusedBeforeTheyAreRead_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("auth"); // "none", "wrong" or "valid"
        QTest::addColumn<int>("status");
        const QByteArray upload = "POST /api/media/upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n";
        const QByteArray gigabyte = "Content-Length: 1073741824\r\n";
        QTest::newRow("upload without a token") << upload + gigabyte << "none" << 401;
        QTest::newRow("upload with a wrong token") << upload + gigabyte << "wrong" << 401;
        QTest::newRow("upload over the size limit") << upload + gigabyte << "valid" << 413;
        QTest::newRow("message over 1 MB")
            << QByteArray("POST /api/agents/x/messages HTTP/1.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: 10485760\r\n")
            << "valid" << 413;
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
        static const QString token = m_server.createUser(QStringLiteral("bodylimits"));
        QByteArray request = head + "Host: 127.0.0.1\r\n";
        if (auth == QLatin1String("wrong"))
            request += "Authorization: Bearer 0123456789abcdef\r\n";
        else if (auth == QLatin1String("valid"))
            request += "Authorization: Bearer " + token.toLatin1() + "\r\n";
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
        QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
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
        QTRY_COMPARE_WITH_TIMEOUT(crowd.connected(), 60, 10000);
        const Reply r = m_server.request("GET", QStringLiteral("/api/auth/quota"), QJsonValue::Undefined, {}, 15000);
        QCOMPARE(r.status, 200);
    }

    void stalledClientsAreDisconnected_data() { addStallRows(true); }
    void stalledClientsAreDisconnected()
    {
        QFETCH(Stall, stall);
        static ReferenceServer quick({QStringLiteral("--tls-handshake-timeout-ms"), QStringLiteral("300"),
                                      QStringLiteral("--idle-timeout-ms"), QStringLiteral("300")});
        if (!quick.isRunning())
            QVERIFY2(quick.start(), qPrintable(quick.lastError()));
        QObject owner;
        QTcpSocket* socket = startStalled(quick, stall, &owner);
        bool answered = false;
        connect(socket, &QIODevice::readyRead, this, [&answered] { answered = true; });
        if (auto* tls = qobject_cast<QSslSocket*>(socket))
            QTRY_VERIFY_WITH_TIMEOUT(tls->isEncrypted(), 5000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::ConnectedState, 5000);
        if (stall == Stall::IdleAfterResponse)
            QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, 10000);
    }

    // --- sessions ----------------------------------------------------------------------------------

    void signOutClosesThatSessionsHubConnections()
    {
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
        QCOMPARE(server.request("GET", QStringLiteral("/api/auth/me"), QJsonValue::Undefined, token).status, 200);
        HubTestClient hub(server);
        QString error;
        QVERIFY2(hub.connectWith(token, &error), qPrintable(error));

        QTRY_COMPARE_WITH_TIMEOUT(server.request("GET", QStringLiteral("/api/auth/me"), QJsonValue::Undefined, token).status,
                                  401, 15000);
        QVERIFY(hub.waitDisconnected(5000));
        HubTestClient refused(server);
        QVERIFY(!refused.open(token));
    }

    // --- files -------------------------------------------------------------------------------------

    void dataIsPrivateToItsOwner()
    {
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
        const QString email = QStringLiteral("reg%1@example.com").arg(++row);
        // The table states what the client's form does; it must agree with the form's own rules.
        QCOMPARE(!lv::registrationError({username, displayName, email, password, password}, false).has_value(), formAccepts);

        const Reply r = m_server.request("POST", QStringLiteral("/api/auth/register"),
                                         QJsonObject{{QStringLiteral("username"), username},
                                                     {QStringLiteral("displayName"), displayName},
                                                     {QStringLiteral("email"), email},
                                                     {QStringLiteral("password"), password}});
        QCOMPARE(r.status, formAccepts ? 200 : 400);
        if (!formAccepts)
            return;
        const Reply login = m_server.request("POST", QStringLiteral("/api/auth/login"),
                                             QJsonObject{{QStringLiteral("username"), username},
                                                         {QStringLiteral("password"), password}});
        QCOMPARE(login.status, 200);
        QCOMPARE(login.object().value(QStringLiteral("user")).toObject().value(QStringLiteral("username")).toString(), username);
    }
};

QTEST_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
