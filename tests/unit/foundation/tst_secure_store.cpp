// The secure store on the real secret service (gnome-keyring in the test session), the in-memory
// fall-back when no secret service exists (run with an unreachable session bus), and the deadline
// when a secret service takes the calls but never answers (run in a bare session bus, where this
// test itself owns the secret service's name).

#include "platform/keychain_secure_store.h"
#include "coro_wait.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTest>
#include <QUuid>

using namespace lv;

namespace {

// Takes every call to the secret service's objects and never answers (a keyring that waits for
// an unlock prompt nobody sees behaves so).
class SilentSecretService : public QDBusVirtualObject {
public:
    int calls = 0;
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++calls;
        return true; // taken, no reply
    }
    QString introspect(const QString&) const override { return {}; }
};

QString freshService()
{
    // A service name of its own so no real credential is touched.
    return QStringLiteral("LumenValeTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

class TstSecureStore : public QObject {
    Q_OBJECT
    static QString mode() { return qEnvironmentVariable("LV_SECRET_SERVICE_MODE"); } // "", "none", "silent"

private slots:
    void roundTrip()
    {
        if (mode() == QStringLiteral("silent"))
            QSKIP("covered by silentServiceMeetsTheDeadline");
        const bool noService = mode() == QStringLiteral("none");
        KeychainSecureStore store(freshService());
        lvtest::LogCapture capture;
        const QString key = QStringLiteral("auth_token");
        QCOMPARE(lvtest::await(store.read(key)), std::nullopt);
        // Without a secret service every write says that the value is kept for this run only.
        const auto write = [&](const QString& value) {
            try {
                lvtest::await(store.write(key, value));
                QVERIFY(!noService);
            } catch (const SecureStoreUnavailable& e) {
                QVERIFY(noService);
                QCOMPARE(e.reason(), SecureStoreUnavailable::Reason::NoKeyring);
                QCOMPARE(e.userText(), QStringLiteral("未找到系统密钥环，本次登录不会被记住"));
            }
        };
        write(QStringLiteral("s3cr3t-value"));
        QCOMPARE(lvtest::await(store.read(key)), std::optional<QString>(QStringLiteral("s3cr3t-value")));
        write(QStringLiteral("second"));
        QCOMPARE(lvtest::await(store.read(key)), std::optional<QString>(QStringLiteral("second")));
        lvtest::await(store.remove(key));
        QCOMPARE(lvtest::await(store.read(key)), std::nullopt);
        lvtest::await(store.remove(key)); // removing what is absent is fine

        QCOMPARE(store.usingMemoryFallback(), noService);
        if (noService)
            QCOMPARE(capture.count("[SecureStore] WARNING: No secret service available"), 1);
        for (const auto& line : capture.lines)
            QVERIFY2(!line.contains("s3cr3t") && !line.contains("second"), qPrintable(line));
    }

    void silentServiceMeetsTheDeadline()
    {
        if (mode() != QStringLiteral("silent"))
            QSKIP("runs in a bare session bus (tst_secure_store_silent_service)");
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "no session bus");
        SilentSecretService service;
        QVERIFY(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &service,
                                          QDBusConnection::SubPath));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.secrets")));

        const int deadlineMs = 1500;
        KeychainSecureStore store(freshService(), deadlineMs);
        lvtest::LogCapture capture;
        const QString key = QStringLiteral("auth_token");
        QElapsedTimer clock;
        clock.start();
        // The first call waits for the deadline; then the values live in memory, without waiting.
        QCOMPARE(lvtest::await(store.read(key), 20000), std::nullopt);
        QVERIFY2(clock.elapsed() >= deadlineMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(store.usingMemoryFallback());
        QVERIFY(service.calls > 0); // the secret service was asked (and kept silent)
        try {
            lvtest::await(store.write(key, QStringLiteral("tok")), 20000);
            QFAIL("the write should report that the token is not stored");
        } catch (const SecureStoreUnavailable& e) {
            QCOMPARE(e.reason(), SecureStoreUnavailable::Reason::NoAnswer);
            QCOMPARE(e.userText(), QStringLiteral("系统密钥环没有响应，本次登录不会被记住"));
        }
        QCOMPARE(lvtest::await(store.read(key)), std::optional<QString>(QStringLiteral("tok")));
        lvtest::await(store.remove(key));
        QCOMPARE(lvtest::await(store.read(key)), std::nullopt);
        QCOMPARE(capture.count("[SecureStore] WARNING: No secret service available (no answer within 1500 ms)"), 1);
        bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/secrets"), QDBusConnection::UnregisterTree);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setLogOutputEnabled(false);
    TstSecureStore t;
    return QTest::qExec(&t, app.arguments());
}

#include "tst_secure_store.moc"
