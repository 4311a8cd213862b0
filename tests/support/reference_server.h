#pragma once
// Runs the reference service (lumenvale-server) for integration tests.
//
//   lvtest::ReferenceServer server({QStringLiteral("--demo")});   // extra command-line options
//   QVERIFY2(server.start(), qPrintable(server.lastError()));
//   server.origin();                       // "https://127.0.0.1:PORT"
//   auto r = server.admin("POST", "/admin/users", QJsonObject{{"username", "u"}, {"password", "secret-123"}});
//   QCOMPARE(r.status, 200); r.object()["token"];
//
// The executable is ${LUMENVALE_BUILD_DIR}/server/lumenvale-server (the test must declare
// add_dependencies(tst_x lumenvale-server)). It runs in a fresh temporary data folder on a free
// port (or the --port given), with "--pbkdf2-iterations 1000" unless the options name another
// value, and stops when the object is destroyed. Its output lines are kept (output()), so a test
// can read pairing codes or the "mailed" links.
//
// TLS is real: request() and admin() trust exactly the service's generated certificate
// (sslConfiguration()). Product code under test can instead use the development switch that
// accepts an untrusted certificate from loopback (_DevHttpOverrides(true)).
// Admin calls are listed at the top of server/service_admin.cpp.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QNetworkAccessManager;

namespace lvtest {

class ReferenceServer {
public:
    struct Reply {
        int status = 0;            // HTTP status, 0 when no response arrived
        QByteArray body;
        QString error;             // transport error text, empty on a response
        QJsonObject object() const; // the body as a JSON object (empty when it is not one)
        QJsonArray array() const;
    };

    explicit ReferenceServer(QStringList extraArgs = {});
    ~ReferenceServer();
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    // Starts the service and waits (up to 30 s) for its readiness line.
    bool start();
    // Stops the service and starts it again on the same port with the same data folder.
    bool restart();
    void stop();
    bool isRunning() const;
    QString lastError() const { return m_error; }

    QString origin() const { return m_origin; }   // "https://127.0.0.1:PORT"
    QString hubUrl() const { return m_origin + QStringLiteral("/hubs/chat"); }
    quint16 port() const { return m_port; }
    QString dataDir() const { return m_dataDir.path(); }
    QString adminSecret() const;
    QSslCertificate certificate() const;
    QSslConfiguration sslConfiguration() const; // trusts the service's certificate only

    // Synchronous HTTPS calls (up to timeoutMs). body: an object or array is sent as JSON, an
    // undefined value sends no body. admin() adds X-Admin-Secret; request() adds the bearer token
    // when one is given.
    Reply admin(const QByteArray& verb, const QString& path, const QJsonValue& body = QJsonValue(QJsonValue::Undefined),
                int timeoutMs = 15000) const;
    Reply request(const QByteArray& verb, const QString& path, const QJsonValue& body = QJsonValue(QJsonValue::Undefined),
                  const QString& token = {}, int timeoutMs = 15000) const;
    // Sends raw bytes with the given headers (e.g. a multipart upload).
    Reply send(const QByteArray& verb, const QString& path, const QByteArray& body,
               const QList<QPair<QByteArray, QByteArray>>& headers, int timeoutMs = 15000) const;

    // Shortcuts over admin(): an activated user (returns its token) and an agent of that user.
    QString createUser(const QString& username, const QString& password = QStringLiteral("secret-123"),
                       QJsonObject* user = nullptr) const;
    QJsonObject createAgent(const QString& username, const QString& name, bool online = true) const;

    QStringList output() const { return m_lines; }
    // Waits until a line containing text was printed; returns that line (empty after timeoutMs).
    QString waitForOutput(const QString& text, int timeoutMs = 10000);

private:
    bool launch(quint16 port);
    void readOutput();

    QStringList m_extraArgs;
    QTemporaryDir m_dataDir;
    std::unique_ptr<QProcess> m_process;
    mutable std::unique_ptr<QNetworkAccessManager> m_nam; // kept, so that TLS sessions are reused
    QStringList m_lines;
    QByteArray m_partial;
    QString m_origin;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace lvtest
