// Request-body benchmark of the reference service: the service's peak resident memory (VmHWM)
// while clients send large bodies it must refuse or store.
//
// Each case runs on a freshly started service (so that the peak belongs to that case alone):
//   idle:          start-up only;
//   no token:      an upload declaring 1 GB without a token, the client sending up to --send MB;
//   over limit:    an upload with a valid token declaring 1 GB (the limit is 50 MB), same sending;
//   within limit:  a valid 40 MB upload, stored.
// Printed per case: the status the client got, the MB it had sent by then, the time to the
// answer, and the service's peak memory.
// Usage: bench_request_bodies [--send MB] [--server PATH]   (PATH defaults to this build's service)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct Running {
    std::unique_ptr<QProcess> process;
    quint16 port = 0;
};

bool start(const QString& program, const QString& dataDir, Running* out)
{
    out->process = std::make_unique<QProcess>();
    out->process->setProcessChannelMode(QProcess::MergedChannels);
    out->process->start(program, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataDir,
                                  QStringLiteral("--pbkdf2-iterations"), QStringLiteral("1000")});
    QByteArray output;
    static const QRegularExpression ready(QStringLiteral("listening on https://127\\.0\\.0\\.1:(\\d+)"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000 && out->process->waitForReadyRead(1000)) {
        output += out->process->readAll();
        const auto m = ready.match(QString::fromUtf8(output));
        if (m.hasMatch()) {
            out->port = quint16(m.captured(1).toUInt());
            return true;
        }
    }
    std::fprintf(stderr, "the service did not start: %s\n", output.constData());
    return false;
}

qint64 peakKb(const QProcess& process)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(process.processId()));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

std::unique_ptr<QSslSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QSslSocket>();
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket->waitForEncrypted(10000))
        return nullptr;
    return socket;
}

struct Result {
    int status = 0;
    qint64 sentBytes = 0;
    qint64 ms = 0;
};

// Sends head, then body bytes (generated, sendBytes of them) while the connection lasts, until
// the answer arrives and the body is complete or the service closes the connection.
Result exchange(quint16 port, const QByteArray& head, qint64 sendBytes, const QByteArray& prefix = {},
                const QByteArray& suffix = {})
{
    Result r;
    std::unique_ptr<QSslSocket> socket = connectTo(port);
    if (!socket)
        return r;
    QElapsedTimer t;
    t.start();
    socket->write(head);
    const QByteArray chunk(1024 * 1024, 'x');
    QByteArray answer;
    const qint64 total = prefix.size() + sendBytes + suffix.size();
    bool prefixSent = false;
    qint64 allSentAt = -1; // a service that waits for the rest of a declared body gets 5 s more
    while (socket->state() == QAbstractSocket::ConnectedState && t.elapsed() < 120000
           && (allSentAt < 0 || t.elapsed() - allSentAt < 5000)) {
        if (allSentAt < 0 && r.sentBytes >= total && socket->bytesToWrite() == 0)
            allSentAt = t.elapsed();
        if (r.sentBytes < total && socket->bytesToWrite() < 4 * chunk.size()) {
            QByteArray piece;
            if (!prefixSent) {
                piece = prefix;
                prefixSent = true;
            } else if (r.sentBytes < prefix.size() + sendBytes) {
                piece = chunk.left(qMin<qint64>(chunk.size(), prefix.size() + sendBytes - r.sentBytes));
            } else {
                piece = suffix;
            }
            socket->write(piece);
            r.sentBytes += piece.size();
        }
        socket->waitForBytesWritten(50);
        if (socket->bytesAvailable() > 0 || socket->waitForReadyRead(r.sentBytes < total ? 0 : 1000))
            answer += socket->readAll();
        if (r.status == 0 && answer.contains("\r\n\r\n")) {
            r.status = answer.mid(9, 3).toInt();
            r.ms = t.elapsed();
            break;
        }
    }
    if (r.status == 0)
        r.ms = t.elapsed();
    return r;
}

QString registerUser(quint16 port)
{
    const QByteArray body = R"({"username":"bench","displayName":"Bench","email":"bench@example.com","password":"password-1"})";
    std::unique_ptr<QSslSocket> socket = connectTo(port);
    if (!socket)
        return {};
    socket->write("POST /api/auth/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Connection: close\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    while (socket->waitForReadyRead(10000))
        answer += socket->readAll();
    answer += socket->readAll();
    return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object().value(QStringLiteral("token")).toString();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QString program = QStringLiteral(LV_BUILD_DIR "/server/lumenvale-server");
    qint64 sendMb = 256;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--send"))
            sendMb = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--server"))
            program = args[i + 1];
    }
    std::printf("service: %s\n%-14s %7s %10s %10s %14s\n", qPrintable(program), "case", "status", "sent MB",
                "answer ms", "peak RSS MB");
    const QByteArray upload = "POST /api/media/upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: multipart/form-data; boundary=bb\r\n";
    for (const char* name : {"idle", "no token", "over limit", "within limit"}) {
        QTemporaryDir dir;
        Running server;
        if (!start(program, dir.path() + QStringLiteral("/data"), &server))
            return 1;
        Result r;
        const QByteArray caseName(name);
        if (caseName == "no token") {
            r = exchange(server.port, upload + "Content-Length: 1073741824\r\n\r\n", sendMb * 1024 * 1024);
        } else if (caseName != "idle") {
            const QByteArray auth = "Authorization: Bearer " + registerUser(server.port).toLatin1() + "\r\n";
            if (caseName == "over limit") {
                r = exchange(server.port, upload + auth + "Content-Length: 1073741824\r\n\r\n", sendMb * 1024 * 1024);
            } else {
                const QByteArray prefix = "--bb\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
                                          "Content-Type: application/octet-stream\r\n\r\n";
                const QByteArray suffix = "\r\n--bb--\r\n";
                const qint64 data = 40LL * 1024 * 1024;
                r = exchange(server.port,
                             upload + auth + "Content-Length: " + QByteArray::number(prefix.size() + data + suffix.size())
                                 + "\r\n\r\n",
                             data, prefix, suffix);
            }
        }
        const qint64 peak = peakKb(*server.process);
        std::printf("%-14s %7d %10.1f %10lld %14.1f\n", name, r.status, double(r.sentBytes) / (1024 * 1024),
                    static_cast<long long>(r.ms), double(peak) / 1024);
        server.process->kill();
        server.process->waitForFinished(5000);
    }
    return 0;
}
