// lumenvale-server: the reference service for the LumenVale client (HTTPS REST, SignalR hub,
// media, simulated agents) on loopback, with its data in a folder.

#include "server_config.h"
#include "service.h"
#include "util.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

// The TXT delimiter is needed: the text itself contains a closing parenthesis followed by a quote
// (after "10 minutes"), which would end a raw string without a delimiter. The text is UTF-8 and is
// shown as the description in the --help output.
const char* const kDescription = R"TXT(LumenVale reference service.

Serves the REST interface (/api/...), the realtime hub (/hubs/chat), media files (/media/...)
and the update manifest (/api/downloads/windows/app-version.json) over HTTPS, with data in
SQLite under the data folder. Prints one line "LumenVale reference service listening on
https://HOST:PORT" when ready, and "Pairing code: NNNNNN (expires in 10 minutes)" for pairing.

Simulated agents answer messages sent to online agents: delivered, read, typing, running
statuses (thinking, tool_calling with a tool-call event, writing, done), then a Markdown reply.
Message commands (first word of the message):
  /choice   a question with lettered options
  /image    an image (PNG)
  /file     a file (PDF)
  /multi    two images and a PDF in one message (mediaItems)
  /voice    a voice clip (WAV, content "voice:1500")
  /leak     a reply with leaked tool-call markup
  /long     a long Markdown reply
  /edit     edits the agent's last reply
  /recall   recalls the agent's last reply
  /error    reports the running status "error" without replying

Admin calls under /admin/... (loopback only, header X-Admin-Secret = contents of
DATA/admin-secret) create users, agents and pairing codes, change agent presence and avatars,
and inject faults; see server/service_admin.cpp.)TXT";

// Raises the open-file limit to the most allowed and returns how many connections fit in it: a
// connection may hold two descriptors (its socket and a stored request body), and some are kept
// for the database and the files being served.
int connectionsThatFit()
{
    // If the limit cannot be read, 1024 is assumed, which equals the default of --max-connections,
    // so the default is then left as it is.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    // A process may raise its own soft limit up to the hard limit without privileges. An unlimited
    // hard limit is not copied; 65536 is asked for instead. If setrlimit refuses, limit keeps the
    // old values and the count below is based on those.
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? rlim_t(65536) : limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    const rlim_t reserve = 64;
    // Very large or unlimited values are answered with a fixed 524288, which keeps the cast to int
    // below within range.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(1) << 20)
        return 1 << 19;
    // A limit of 1024 gives (1024 - 64) / 2 = 480 connections and 4096 gives 2016. The comparison
    // comes first because rlim_t is unsigned: subtracting the reserve from a smaller limit would
    // wrap round to a huge number. At 66 or below the answer is 1, so the result is never zero.
    return limit.rlim_cur > reserve + 2 ? int((limit.rlim_cur - reserve) / 2) : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumenvale-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    // Options with a value name take an argument; those without one (demo, no-media-items,
    // exit-with-stdin) are plain switches read with isSet. Defaults are strings and go through the
    // same number check as typed values, so a changed default must lie within the range given
    // further down, or the program refuses to start without that option.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Data folder (created when missing)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("TLS certificate (PEM)."), QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("TLS private key (PEM)."), QStringLiteral("FILE"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Address to listen on."),
                                  QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Seed the demo user (demo / demo12345) with five agents, meetings, todos and conversations."));
    const QCommandLineOption noMediaItems(QStringLiteral("no-media-items"),
                                          QStringLiteral("Ignore mediaItems when messages are sent (an older server)."));
    const QCommandLineOption stepMs(QStringLiteral("agent-step-ms"),
                                    QStringLiteral("Delay between the steps of a simulated agent (default 150)."),
                                    QStringLiteral("MS"), QStringLiteral("150"));
    const QCommandLineOption quota(QStringLiteral("register-quota"),
                                   QStringLiteral("Registrations allowed per day (default 20)."), QStringLiteral("N"),
                                   QStringLiteral("20"));
    const QCommandLineOption maxUpload(QStringLiteral("max-upload-bytes"),
                                       QStringLiteral("Largest accepted upload (default 52428800)."),
                                       QStringLiteral("BYTES"), QStringLiteral("52428800"));
    const QCommandLineOption keepAlive(QStringLiteral("keep-alive-ms"),
                                       QStringLiteral("Hub ping interval (default 15000)."), QStringLiteral("MS"),
                                       QStringLiteral("15000"));
    const QCommandLineOption clientTimeout(QStringLiteral("client-timeout-ms"),
                                           QStringLiteral("Hub connection dropped after this silence (default 30000)."),
                                           QStringLiteral("MS"), QStringLiteral("30000"));
    const QCommandLineOption handshakeTimeout(QStringLiteral("handshake-timeout-ms"),
                                              QStringLiteral("Hub handshake time-out (default 15000)."),
                                              QStringLiteral("MS"), QStringLiteral("15000"));
    const QCommandLineOption tlsHandshakeTimeout(
        QStringLiteral("tls-handshake-timeout-ms"),
        QStringLiteral("Connections that have not finished the TLS handshake by then are closed (default 10000)."),
        QStringLiteral("MS"), QStringLiteral("10000"));
    const QCommandLineOption idleTimeout(
        QStringLiteral("idle-timeout-ms"),
        QStringLiteral("HTTP connections silent this long while a request is due are closed (default 60000)."),
        QStringLiteral("MS"), QStringLiteral("60000"));
    const QCommandLineOption headTimeout(
        QStringLiteral("head-timeout-ms"),
        QStringLiteral("A request head must be complete this long after its first byte (default 10000)."),
        QStringLiteral("MS"), QStringLiteral("10000"));
    const QCommandLineOption maxConnections(
        QStringLiteral("max-connections"),
        QStringLiteral("Connections at once, at most what the open-file limit allows (default 1024); at the limit "
                       "the oldest waiting connection is closed for a newcomer."),
        QStringLiteral("N"), QStringLiteral("1024"));
    const QCommandLineOption maxPerAddress(QStringLiteral("max-connections-per-address"),
                                           QStringLiteral("HTTP connections at once from one address (default 256)."),
                                           QStringLiteral("N"), QStringLiteral("256"));
    const QCommandLineOption tokenLifetime(
        QStringLiteral("token-lifetime-seconds"),
        QStringLiteral("Sign-in tokens stop working this long after they were issued (default 2592000, 30 days)."),
        QStringLiteral("S"), QStringLiteral("2592000"));
    const QCommandLineOption iterations(QStringLiteral("pbkdf2-iterations"),
                                        QStringLiteral("PBKDF2 iterations for new password hashes (default 100000)."),
                                        QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption activationDays(QStringLiteral("activation-days"),
                                            QStringLiteral("Days before an unactivated account freezes (default 7)."),
                                            QStringLiteral("N"), QStringLiteral("7"));
    const QCommandLineOption exitWithStdin(
        QStringLiteral("exit-with-stdin"),
        QStringLiteral("Quit when standard input reaches its end (a test harness that started the service went away)."));
    // An option must be listed here as well as declared. The parser does not know one that is left
    // out: it is rejected on the command line, and reading its value gives an empty string, which
    // number() turns into an exit.
    parser.addOptions({port, data, cert, key, host, demo, noMediaItems, stepMs, quota, maxUpload, keepAlive,
                       clientTimeout, handshakeTimeout, tlsHandshakeTimeout, idleTimeout, headTimeout, maxConnections,
                       maxPerAddress, tokenLifetime, iterations, activationDays, exitWithStdin});
    // Handles --help and unknown or malformed options by printing a message and ending the
    // process, so the code below sees a well-formed command line.
    parser.process(app);

    // Reads a whole-number option and ends the process with status 2 when it is not a number or
    // lies outside min..max, both inclusive. All calls come before the data folder is touched, so
    // a mistyped value leaves nothing behind on disk. The upper bounds also matter for the
    // callers' casts: each value cast to int or quint16 has a maximum that fits the type.
    const auto number = [&parser](const QCommandLineOption& o, qint64 min, qint64 max) {
        bool ok = false;
        const qint64 v = parser.value(o).toLongLong(&ok);
        if (!ok || v < min || v > max) {
            std::fprintf(stderr, "Invalid value for --%s\n", qPrintable(o.names().first()));
            std::exit(2);
        }
        return v;
    };

    lvs::ServerConfig config;
    // There is no default folder, so a missing option has to be caught here; parser.value would
    // just give an empty path.
    if (!parser.isSet(data)) {
        std::fprintf(stderr, "--data DIR is required\n");
        return 2;
    }
    config.dataDir = parser.value(data);
    config.port = quint16(number(port, 0, 65535));
    config.host = parser.value(host);
    config.certFile = parser.value(cert);
    config.keyFile = parser.value(key);
    config.demo = parser.isSet(demo);
    // The switch is negative and the setting positive: media items are on unless --no-media-items
    // was given.
    config.mediaItems = !parser.isSet(noMediaItems);
    config.agentStepMs = int(number(stepMs, 0, 600000));
    config.registerDailyQuota = int(number(quota, 0, 1000000));
    // The maximum, 4 GiB, does not fit in an int, so the product is computed as long long and the
    // value is passed on without a cast.
    config.maxUploadBytes = number(maxUpload, 0, 4LL * 1024 * 1024 * 1024);
    config.keepAliveMs = int(number(keepAlive, 10, 3600000));
    config.clientTimeoutMs = int(number(clientTimeout, 50, 3600000));
    config.handshakeTimeoutMs = int(number(handshakeTimeout, 50, 3600000));
    config.tlsHandshakeTimeoutMs = int(number(tlsHandshakeTimeout, 50, 3600000));
    config.idleTimeoutMs = int(number(idleTimeout, 50, 3600000));
    config.headTimeoutMs = int(number(headTimeout, 50, 3600000));
    config.maxConnections = int(number(maxConnections, 1, 1 << 20));
    config.maxConnectionsPerAddress = int(number(maxPerAddress, 1, 1 << 20));
    // The requested number is lowered, not refused, when descriptors are short. The default of
    // 1024 needs 64 + 2 * 1024 = 2112 descriptors; with a hard limit of 1024 it drops to 480 and
    // the log says so. The limit is raised as a side effect of this call, so it must stay ahead of
    // the service start even if the cap is not reached.
    if (const int fit = connectionsThatFit(); config.maxConnections > fit) {
        lvs::logLine(QStringLiteral("[Server] at most %1 connections fit in the open-file limit").arg(fit));
        config.maxConnections = fit;
    }
    // Seconds become milliseconds in 64-bit arithmetic: the default of 2592000 s is 2592000000 ms,
    // already more than a signed 32-bit int can hold.
    config.tokenLifetimeMs = number(tokenLifetime, 1, 10LL * 365 * 24 * 3600) * 1000;
    config.pbkdf2Iterations = int(number(iterations, 1000, 10000000));
    config.activationDays = int(number(activationDays, 0, 3650));

    // The data folder holds accounts, tokens and the TLS key: everything the service creates is
    // private to the user it runs as, and a folder left open by an older version is closed again.
    ::umask(077);
    // The umask only affects what is created after it, so it is set before mkpath and before the
    // service writes anything. mkpath also succeeds for a folder that already exists, whose mode
    // the umask does not change; setPermissions therefore sets it to owner-only (0700) explicitly.
    // Failure of either ends the program with status 1, whereas bad options give 2.
    if (!QDir().mkpath(config.dataDir)
        || !QFile::setPermissions(config.dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        std::fprintf(stderr, "lumenvale-server: cannot create the data folder %s\n", qPrintable(config.dataDir));
        return 1;
    }

    // Built after the application object, which Qt's timers and sockets need, and therefore
    // destroyed before it when main returns.
    lvs::Service service(config);
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "lumenvale-server: %s\n", qPrintable(error));
        return 1;
    }
    if (parser.isSet(exitWithStdin)) {
        // The notifier reports standard input as readable both when data arrives and when the
        // other end closes, so the handler has to read to tell the two apart. Its parent is app,
        // which deletes it.
        auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
            char buffer[256];
            // Data that does arrive is thrown away; anything beyond 256 bytes raises the
            // notification again. Zero means end of input, and a negative result, a read error, is
            // treated the same way.
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                // Standard input stays readable once it has ended, so without this the handler
                // would fire again and again until the event loop stops.
                notifier->setEnabled(false);
                lvs::logLine(QStringLiteral("[Server] standard input closed, quitting"));
                QCoreApplication::quit();
            }
        });
    }
    // Timers, sockets and the notifier above only work while this loop runs; quit() makes it
    // return, after which the service is destroyed.
    return app.exec();
}
