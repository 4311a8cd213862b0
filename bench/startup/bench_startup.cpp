// Start-up benchmark: the client started cold with a stored token for a running reference service
// (so its first frame is the shell), against an empty Qt Quick window started the same way. Each
// program prints "[Init] First frame: {ms} ms, {kB} kB resident, screen {name}" on its first frame
// and quits; the wall time from spawning to that line is measured here as well.
//
// Runs inside a private session (scripts/with-session.sh) because it stores the token in the
// session's secret service under the client's own name.

#include "platform/keychain_secure_store.h"
#include "reference_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <cstdio>

namespace {

struct Sample {
    qint64 wallMs = -1;  // spawn to the first-frame line
    qint64 innerMs = -1; // main() to the first frame, as the program measured it
    qint64 rssKb = -1;
    QString screen;
};

Sample runOnce(const QString& exe, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    p.start(exe, args);
    Sample s;
    QByteArray out;
    static const QRegularExpression re(QStringLiteral(R"(First frame: (\d+) ms, (-?\d+) kB resident, screen (\w+))"));
    while (t.elapsed() < 60000) {
        if (!p.waitForReadyRead(200) && p.state() == QProcess::NotRunning)
            break;
        out += p.readAll();
        const auto m = re.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            s.wallMs = t.elapsed();
            s.innerMs = m.captured(1).toLongLong();
            s.rssKb = m.captured(2).toLongLong();
            s.screen = m.captured(3);
            break;
        }
    }
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
    }
    if (s.wallMs < 0)
        std::fprintf(stderr, "no first frame from %s:\n%s\n", qPrintable(exe), out.constData());
    return s;
}

qint64 median(QList<qint64> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Summary {
    qint64 wall, inner, rss;
    QString screen;
};

Summary measure(const char* name, const QString& exe, const QStringList& args, const QProcessEnvironment& env, int runs)
{
    QList<qint64> wall, inner, rss;
    QString screen;
    runOnce(exe, args, env); // warm the file cache: "cold" is a cold process, not a cold disk
    for (int i = 0; i < runs; ++i) {
        const Sample s = runOnce(exe, args, env);
        if (s.wallMs < 0)
            continue;
        wall << s.wallMs;
        inner << s.innerMs;
        rss << s.rssKb;
        screen = s.screen;
    }
    const Summary r{median(wall), median(inner), median(rss), screen};
    std::printf("%-12s first frame %5lld ms (main to frame %5lld ms), resident %7lld kB, screen %s  [%lld runs]\n",
                name, static_cast<long long>(r.wall), static_cast<long long>(r.inner), static_cast<long long>(r.rss),
                qPrintable(r.screen), static_cast<long long>(wall.size()));
    return r;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    if (qEnvironmentVariable("LV_IN_SESSION") != QLatin1String("1")) {
        std::fprintf(stderr, "run inside scripts/with-session.sh (the token goes into a private secret service)\n");
        return 2;
    }
    qputenv("LUMENVALE_BUILD_DIR", LV_BUILD_DIR);

    lvtest::ReferenceServer server;
    if (!server.start()) {
        std::fprintf(stderr, "reference service: %s\n", qPrintable(server.lastError()));
        return 1;
    }
    const QString token = server.createUser(QStringLiteral("bench"));
    lv::KeychainSecureStore store;
    QCoro::waitFor(store.write(QStringLiteral("auth_token"), token));

    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path()); // preferences of their own
    env.insert(QStringLiteral("LUMENVALE_DEV_ALLOW_UNTRUSTED_CERT"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    std::printf("platform: %s, %d runs each (medians)\n",
                qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"))), runs);

    const Summary base = measure("empty window", QStringLiteral(LV_EMPTY_EXE), {}, env, runs);
    const Summary client = measure("LumenVale", QStringLiteral(LV_APP_EXE),
                                   {QStringLiteral("--server"), server.origin(), QStringLiteral("--first-frame-exit")},
                                   env, runs);
    if (base.wall > 0 && client.wall > 0)
        std::printf("ratio        first frame x%.2f (main to frame x%.2f), resident x%.2f\n",
                    double(client.wall) / double(base.wall), double(client.inner) / double(std::max<qint64>(1, base.inner)),
                    double(client.rss) / double(base.rss));
    QCoro::waitFor(store.remove(QStringLiteral("auth_token")));
    return client.screen == QLatin1String("shell") ? 0 : 1;
}
