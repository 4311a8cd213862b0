// Stall benchmark of the reference service: how long an ordinary client waits while an attacker
// works on the service.
//
// A probe thread sends GET /api/auth/quota over and over, each on a new TLS connection (so that it
// must also get in, not only be answered), from its own loopback address (--probe-from,
// 127.0.0.2: another client than the attacker's 127.0.0.1), and records each exchange's time; an
// exchange that gets no answer (closed, or nothing within --probe-timeout-ms) counts as failed.
// The worst time, failed exchanges included, is the service's worst stall as a client sees it.
// Cases, each on a freshly started service:
//   idle:         no attack (the probe's own floor);
//   big meeting:  one POST /api/meetings whose agentIds holds --ids ids (100,000: about 0.8 MB);
//   slow heads:   --crowd connections (1,000) that finish TLS and then send a request head one
//                 byte every --trickle-ms (15,000), each replaced as soon as the service closes it,
//                 kept up for --seconds (60);
//   sign-ins:     one client signing in with a wrong password, one attempt after another, for
//                 10 s (the service at its default password-hash cost; the other cases use a low one).
// The service runs with its open-file limit set to --service-fds (1,024, a common default), as
// it would be started from a desktop session.
// Usage: bench_service_stalls [--server PATH] [--case NAME] [--ids N] [--crowd N] [--trickle-ms MS]
//                             [--seconds S] [--service-fds N] [--probe-timeout-ms MS] [--probe-from ADDR]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Options {
    QString server = QStringLiteral(LV_BUILD_DIR "/server/lumenvale-server");
    QString only;
    int ids = 100000;
    int crowd = 1000;
    int trickleMs = 15000;
    int seconds = 60;
    int serviceFds = 1024;
    int probeTimeoutMs = 60000;
    QString probeFrom = QStringLiteral("127.0.0.2");
};

struct Running {
    std::unique_ptr<QProcess> process;
    quint16 port = 0;
};

bool start(const Options& o, const QString& dataDir, Running* out, bool realHashCost = false)
{
    out->process = std::make_unique<QProcess>();
    out->process->setProcessChannelMode(QProcess::MergedChannels);
    const rlim_t fds = rlim_t(o.serviceFds);
    out->process->setChildProcessModifier([fds] {
        const rlimit limit{fds, fds};
        setrlimit(RLIMIT_NOFILE, &limit);
    });
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataDir};
    if (!realHashCost)
        args << QStringLiteral("--pbkdf2-iterations") << QStringLiteral("1000");
    out->process->start(o.server, args);
    QByteArray output;
    static const QRegularExpression ready(QStringLiteral("listening on https://127\\.0\\.0\\.1:(\\d+)"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000 && out->process->waitForReadyRead(1000)) {
        output += out->process->readAll();
        const auto m = ready.match(QString::fromUtf8(output));
        if (m.hasMatch()) {
            out->port = quint16(m.captured(1).toUInt());
            // The service's own output is not read any more; it must not fill the pipe.
            out->process->setStandardOutputFile(QProcess::nullDevice());
            QObject::connect(out->process.get(), &QProcess::readyRead, out->process.get(),
                             [p = out->process.get()] { p->readAll(); });
            return true;
        }
    }
    std::fprintf(stderr, "the service did not start: %s\n", output.constData());
    return false;
}

// One HTTPS exchange on a new connection; the status, or 0 when none came within timeoutMs.
int exchange(quint16 port, const QByteArray& request, int timeoutMs, QByteArray* body = nullptr, const QString& from = {})
{
    QElapsedTimer t;
    t.start();
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (!from.isEmpty() && !socket.bind(QHostAddress(from)))
        return 0;
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForEncrypted(timeoutMs))
        return 0;
    socket.write(request);
    QByteArray answer;
    while (t.elapsed() < timeoutMs) {
        const qsizetype headEnd = answer.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            static const QRegularExpression lengthRe(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
            const auto m = lengthRe.match(QString::fromLatin1(answer.left(headEnd)));
            const qint64 length = m.hasMatch() ? m.captured(1).toLongLong() : 0;
            if (answer.size() >= headEnd + 4 + length) {
                if (body)
                    *body = answer.mid(headEnd + 4, length);
                return answer.mid(9, 3).toInt();
            }
        }
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - t.elapsed()))))
            break;
        answer += socket.readAll();
    }
    return 0;
}

QByteArray jsonRequest(const QByteArray& verb, const QByteArray& path, const QByteArray& body, const QString& token = {})
{
    QByteArray r = verb + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.isEmpty())
        r += "Authorization: Bearer " + token.toLatin1() + "\r\n";
    if (!body.isEmpty())
        r += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// Sends probes from its own thread until stopped; keeps every exchange's time.
class Probe {
public:
    Probe(quint16 port, int timeoutMs, QString from) : m_port(port), m_timeoutMs(timeoutMs), m_from(std::move(from))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Probe() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // One line: probes, failed ones, median, 99th percentile and worst time of all probes (failed
    // ones with the time they took to fail; one that timed out shows as "> timeout").
    void print(const char* name)
    {
        std::lock_guard lock(m_mutex);
        std::vector<qint64> all = m_times;
        std::sort(all.begin(), all.end());
        const auto at = [&all](double q) {
            return all.empty() ? -1LL : static_cast<long long>(all[size_t(q * double(all.size() - 1))]);
        };
        const qint64 worst = all.empty() ? -1 : all.back();
        const QByteArray worstText = worst >= m_timeoutMs ? "> " + QByteArray::number(m_timeoutMs) : QByteArray::number(worst);
        std::printf("%-12s %7zu %7d %9lld %9lld %10s\n", name, all.size(), m_failed, at(0.5), at(0.99), worstText.constData());
        std::fflush(stdout);
    }

private:
    void run()
    {
        const QByteArray request = jsonRequest("GET", "/api/auth/quota", {});
        while (!m_stop) {
            QElapsedTimer t;
            t.start();
            const int status = exchange(m_port, request, m_timeoutMs, nullptr, m_from);
            const qint64 ms = t.elapsed();
            {
                std::lock_guard lock(m_mutex);
                m_times.push_back(ms);
                if (status != 200)
                    ++m_failed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    quint16 m_port;
    int m_timeoutMs;
    QString m_from;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<qint64> m_times;
    int m_failed = 0;
};

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Attackers that send a request head one byte at a time, replaced whenever the service closes one.
class SlowHeads : public QObject {
public:
    SlowHeads(quint16 port, int size, int trickleMs) : m_port(port), m_trickleMs(trickleMs)
    {
        for (int i = 0; i < size; ++i)
            add();
    }
    int connected() const { return m_encrypted; }
    int replaced() const { return m_replaced; }

private:
    void add()
    {
        auto* socket = new QSslSocket(this);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<int>(0);
        static const QByteArray head = "GET /api/auth/quota HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: "
            + QByteArray(4000, 'a') + "\r\n\r\n";
        connect(timer, &QTimer::timeout, socket, [socket, sent] {
            if (*sent < head.size())
                socket->write(head.mid((*sent)++, 1));
        });
        auto counted = std::make_shared<bool>(false);
        connect(socket, &QSslSocket::encrypted, socket, [this, socket, timer, counted] {
            *counted = true;
            ++m_encrypted;
            socket->write(head.left(1));
            timer->start(m_trickleMs);
        });
        // Replaced once, whether the end shows as an error (refused, reset) or a disconnection.
        auto gone = std::make_shared<bool>(false);
        const auto replace = [this, socket, counted, gone] {
            if (*gone)
                return;
            *gone = true;
            if (*counted)
                --m_encrypted;
            socket->deleteLater();
            ++m_replaced;
            QTimer::singleShot(10, this, [this] { add(); });
        };
        connect(socket, &QAbstractSocket::disconnected, this, replace);
        connect(socket, &QAbstractSocket::errorOccurred, this, [socket, replace](QAbstractSocket::SocketError) {
            if (socket->state() == QAbstractSocket::UnconnectedState)
                replace();
        });
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
    }

    quint16 m_port;
    int m_trickleMs;
    int m_encrypted = 0;
    int m_replaced = 0;
};

QString registerUser(quint16 port)
{
    QByteArray body;
    exchange(port,
             jsonRequest("POST", "/api/auth/register",
                         R"({"username":"bench","displayName":"Bench","email":"bench@example.com","password":"password-1"})"),
             30000, &body);
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("token")).toString();
}

void runCase(const Options& o, const QByteArray& name)
{
    QTemporaryDir dir;
    Running server;
    if (!start(o, dir.path() + QStringLiteral("/data"), &server, name == "sign-ins"))
        return;
    if (name == "idle") {
        Probe probe(server.port, o.probeTimeoutMs, o.probeFrom);
        spin(5000);
        probe.stop();
        probe.print("idle");
    } else if (name == "big meeting") {
        const QString token = registerUser(server.port);
        QJsonArray ids;
        for (int i = 0; i < o.ids; ++i)
            ids.append(QString::number(i));
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("topic"), QStringLiteral("t")},
                                                          {QStringLiteral("agentIds"), ids},
                                                          {QStringLiteral("mode"), 0}})
                                    .toJson(QJsonDocument::Compact);
        Probe probe(server.port, o.probeTimeoutMs, o.probeFrom);
        spin(1000);
        QElapsedTimer t;
        t.start();
        const int status = exchange(server.port, jsonRequest("POST", "/api/meetings", body, token), 300000);
        const qint64 ms = t.elapsed();
        spin(1000);
        probe.stop();
        probe.print("big meeting");
        std::printf("             (the attack: %lld KB answered %d after %lld ms)\n", static_cast<long long>(body.size() / 1024),
                    status, static_cast<long long>(ms));
    } else if (name == "sign-ins") {
        registerUser(server.port);
        const QByteArray wrong = jsonRequest("POST", "/api/auth/login", R"({"username":"bench","password":"wrong-password"})");
        std::atomic<bool> stop{false};
        std::atomic<int> attempts{0};
        std::thread attacker([&] {
            while (!stop) {
                exchange(server.port, wrong, 30000);
                ++attempts;
            }
        });
        Probe probe(server.port, o.probeTimeoutMs, o.probeFrom);
        spin(10000);
        probe.stop();
        stop = true;
        attacker.join();
        probe.print("sign-ins");
        std::printf("             (the attack: %d failed sign-ins in 10 s)\n", attempts.load());
    } else if (name == "slow heads") {
        SlowHeads crowd(server.port, o.crowd, o.trickleMs);
        // Let the crowd gather before the probe starts.
        QElapsedTimer gather;
        gather.start();
        while (crowd.connected() < o.crowd && gather.elapsed() < 30000)
            spin(200);
        const int gathered = crowd.connected();
        Probe probe(server.port, o.probeTimeoutMs, o.probeFrom);
        spin(o.seconds * 1000);
        probe.stop();
        probe.print("slow heads");
        std::printf("             (the attack: %d of %d connected after %lld ms, %d closed by the service and replaced)\n",
                    gathered, o.crowd, static_cast<long long>(gather.elapsed()), crowd.replaced());
    }
    server.process->kill();
    server.process->waitForFinished(5000);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == QLatin1String("--server"))
            o.server = value;
        else if (key == QLatin1String("--case"))
            o.only = value;
        else if (key == QLatin1String("--ids"))
            o.ids = value.toInt();
        else if (key == QLatin1String("--crowd"))
            o.crowd = value.toInt();
        else if (key == QLatin1String("--trickle-ms"))
            o.trickleMs = value.toInt();
        else if (key == QLatin1String("--seconds"))
            o.seconds = value.toInt();
        else if (key == QLatin1String("--service-fds"))
            o.serviceFds = value.toInt();
        else if (key == QLatin1String("--probe-timeout-ms"))
            o.probeTimeoutMs = value.toInt();
        else if (key == QLatin1String("--probe-from"))
            o.probeFrom = value;
    }
    std::printf("service: %s (open-file limit %d), probes from %s\n%-12s %7s %7s %9s %9s %10s\n", qPrintable(o.server), o.serviceFds, qPrintable(o.probeFrom), "case",
                "probes", "failed", "p50 ms", "p99 ms", "worst ms");
    for (const char* name : {"idle", "big meeting", "sign-ins", "slow heads"})
        if (o.only.isEmpty() || o.only == QLatin1String(name))
            runCase(o, name);
    return 0;
}
