/*
 * Runs the service binary as a child process, learns its address from what it prints, and talks to
 * it over HTTPS. launch() fills m_origin and m_port once the ready line appears, and the request
 * methods build their URLs from m_origin, so a start must succeed before the first call. Output
 * passes through readOutput() into m_lines, which launch() and waitForOutput() search. admin() and
 * request() only add headers and then go through send(), which blocks in a local event loop. The
 * data folder belongs to the object, not the process, so it survives restart().
 */
#include "reference_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

namespace lvtest {

QJsonObject ReferenceServer::Reply::object() const
{
    return QJsonDocument::fromJson(body).object();
}

QJsonArray ReferenceServer::Reply::array() const
{
    // An object body gives an empty array here, as an array body gives an empty object in
    // object(); neither reports a parse error.
    return QJsonDocument::fromJson(body).array();
}

ReferenceServer::ReferenceServer(QStringList extraArgs) : m_extraArgs(std::move(extraArgs)) {}

ReferenceServer::~ReferenceServer()
{
    // Members are destroyed after this body, so the process is stopped before m_dataDir removes
    // the folder it works in.
    stop();
    m_nam.reset();
}

bool ReferenceServer::start()
{
    // 0 means no fixed port was asked for; it is passed on as "--port 0", and launch() takes the
    // real number from the ready line.
    quint16 port = 0;
    const qsizetype i = m_extraArgs.indexOf(QStringLiteral("--port"));
    if (i >= 0 && i + 1 < m_extraArgs.size())
        port = quint16(m_extraArgs[i + 1].toUInt());
    return launch(port);
}

bool ReferenceServer::restart()
{
    // The number found by the last launch is used again, so URLs that a test already took from
    // origin() stay valid after the restart.
    const quint16 port = m_port;
    stop();
    return launch(port);
}

bool ReferenceServer::launch(quint16 port)
{
    m_error.clear();
    const QString buildDir = qEnvironmentVariable("LUMENVALE_BUILD_DIR");
    if (buildDir.isEmpty()) {
        m_error = QStringLiteral("LUMENVALE_BUILD_DIR is not set");
        return false;
    }
    if (!m_dataDir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // Works on a copy: m_extraArgs must keep its own options for a later restart().
    QStringList args = m_extraArgs;
    const qsizetype p = args.indexOf(QStringLiteral("--port"));
    // Takes out the option with its value, since the port is added again below. If "--port" is the
    // last of 3 arguments (p = 2), qMin(2, 1) removes just that one.
    if (p >= 0)
        args.remove(p, qMin<qsizetype>(2, args.size() - p));
    args << QStringLiteral("--port") << QString::number(port) << QStringLiteral("--data") << m_dataDir.path();
    // The service quits by itself if this process goes away without stopping it.
    args << QStringLiteral("--exit-with-stdin");
    if (!args.contains(QStringLiteral("--pbkdf2-iterations")))
        args << QStringLiteral("--pbkdf2-iterations") << QStringLiteral("1000");

    m_process = std::make_unique<QProcess>();
    // Error output is merged in, so it also reaches m_lines and the failure text below.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(), [this] { readOutput(); });
    m_process->start(buildDir + QStringLiteral("/server/lumenvale-server"), args);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start lumenvale-server: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    static const QRegularExpression ready(QStringLiteral("listening on (https://[^\\s]+):(\\d+)"));
    const QDeadlineTimer deadline(30000);
    // m_lines keeps the output of earlier runs. Searching from here stops a restart from taking
    // the previous run's ready line for the new one.
    const qsizetype from = m_lines.size();
    while (!deadline.hasExpired()) {
        for (qsizetype i = from; i < m_lines.size(); ++i) {
            const QRegularExpressionMatch m = ready.match(m_lines[i]);
            if (m.hasMatch()) {
                m_origin = m.captured(1) + QLatin1Char(':') + m.captured(2);
                m_port = quint16(m.captured(2).toUInt());
                return true;
            }
        }
        // The process ended before it was ready: fetch its last output first, because that usually
        // holds the reason and is lost with m_process.
        if (m_process->state() == QProcess::NotRunning) {
            readOutput();
            m_error = QStringLiteral("lumenvale-server exited: ") + m_lines.mid(from).join(QLatin1Char('\n'));
            m_process.reset();
            return false;
        }
        // Waits in short slices, so that an exit and the deadline are both noticed soon.
        m_process->waitForReadyRead(100);
        readOutput();
    }
    m_error = QStringLiteral("lumenvale-server did not become ready");
    stop();
    return false;
}

void ReferenceServer::readOutput()
{
    if (!m_process)
        return;
    // Collected as bytes and decoded per full line, so a UTF-8 character split between two reads
    // stays whole. "ab\ncd" adds the line "ab" and leaves "cd" in m_partial for the next read.
    m_partial += m_process->readAllStandardOutput();
    qsizetype nl;
    while ((nl = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_partial.left(nl)).trimmed());
        m_partial.remove(0, nl + 1);
    }
}

void ReferenceServer::stop()
{
    // Kept-alive connections lead to the process that is about to end; without them the next
    // request after a restart connects anew.
    if (m_nam)
        m_nam->clearConnectionCache();
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel(); // a clean quit (--exit-with-stdin)
        // Each step is harsher than the one before: 3 s for the clean quit, 5 s after terminate(),
        // then kill().
        if (!m_process->waitForFinished(3000))
            m_process->terminate();
        if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // What was printed during shutdown can be read only while the QProcess exists.
    readOutput();
    m_process.reset();
}

bool ReferenceServer::isRunning() const
{
    // m_process stays set when the service exits by itself, so the pointer alone does not tell.
    return m_process && m_process->state() == QProcess::Running;
}

QString ReferenceServer::adminSecret() const
{
    QFile f(m_dataDir.path() + QStringLiteral("/admin-secret"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
}

QSslCertificate ReferenceServer::certificate() const
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(m_dataDir.path() + QStringLiteral("/cert.pem"));
    return certs.isEmpty() ? QSslCertificate() : certs.first();
}

QSslConfiguration ReferenceServer::sslConfiguration() const
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    // Replaces the whole CA list of this copy, so system authorities do not count here and the
    // application's default configuration stays as it was.
    c.setCaCertificates({certificate()});
    return c;
}

ReferenceServer::Reply ReferenceServer::send(const QByteArray& verb, const QString& path, const QByteArray& body,
                                             const QList<QPair<QByteArray, QByteArray>>& headers, int timeoutMs) const
{
    Reply out;
    // Created at the first request; m_nam is mutable because the sending methods are const.
    if (!m_nam)
        m_nam = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(QUrl(m_origin + path));
    request.setSslConfiguration(sslConfiguration());
    for (const auto& h : headers)
        request.setRawHeader(h.first, h.second);
    QNetworkReply* reply = m_nam->sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so a timer still pending when the reply comes first is
    // dropped with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        out.error = QStringLiteral("timed out");
    }
    // Without a response the attribute is missing and toInt() gives 0. An HTTP error such as 404
    // has a status, so error stays empty for it.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply the connection dropped (or that timed out) is closed: it has no body to read.
    if (reply->isOpen())
        out.body = reply->readAll();
    if (out.status == 0 && out.error.isEmpty())
        out.error = reply->errorString();
    delete reply;
    return out;
}

static QByteArray jsonBytes(const QJsonValue& v)
{
    if (v.isObject())
        return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    // Strings, numbers, booleans, null and undefined all end up here and send an empty body.
    return {};
}

ReferenceServer::Reply ReferenceServer::admin(const QByteArray& verb, const QString& path, const QJsonValue& body,
                                              int timeoutMs) const
{
    return send(verb, path, jsonBytes(body),
                {{"Content-Type", "application/json"}, {"X-Admin-Secret", adminSecret().toLatin1()}}, timeoutMs);
}

ReferenceServer::Reply ReferenceServer::request(const QByteArray& verb, const QString& path, const QJsonValue& body,
                                                const QString& token, int timeoutMs) const
{
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    if (!token.isEmpty())
        headers.append({"Authorization", "Bearer " + token.toLatin1()});
    return send(verb, path, jsonBytes(body), headers, timeoutMs);
}

QString ReferenceServer::createUser(const QString& username, const QString& password, QJsonObject* user) const
{
    const Reply r = admin("POST", QStringLiteral("/admin/users"),
                          QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}});
    // After a failed call the object is empty, and so is the token returned below; callers can
    // test for that.
    if (user)
        *user = r.object().value(QStringLiteral("user")).toObject();
    return r.object().value(QStringLiteral("token")).toString();
}

QJsonObject ReferenceServer::createAgent(const QString& username, const QString& name, bool online) const
{
    return admin("POST", QStringLiteral("/admin/agents"),
                 QJsonObject{{QStringLiteral("username"), username},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("online"), online}})
        .object();
}

QString ReferenceServer::waitForOutput(const QString& text, int timeoutMs)
{
    // The search covers all lines kept so far, so text printed before the call is found at once,
    // even if an earlier run printed it. The deadline is checked after the search, so a timeout of
    // 0 still looks once.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readOutput();
        for (const QString& line : std::as_const(m_lines))
            if (line.contains(text))
                return line;
        if (deadline.hasExpired() || !m_process)
            return {};
        m_process->waitForReadyRead(50);
    }
}

} // namespace lvtest
