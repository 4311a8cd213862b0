// The secure store on the real secret service (gnome-keyring in the test session), and the
// in-memory fall-back when no secret service exists (run with an unreachable session bus).

#include "platform/keychain_secure_store.h"
#include "coro_wait.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QTest>
#include <QUuid>

using namespace lv;

class TstSecureStore : public QObject {
    Q_OBJECT
    bool expectNoService() const { return qEnvironmentVariableIsSet("LV_EXPECT_NO_SECRET_SERVICE"); }

private slots:
    void roundTrip()
    {
        // A service name of its own so no real credential is touched.
        KeychainSecureStore store(QStringLiteral("LumenValeTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        lvtest::LogCapture capture;
        const QString key = QStringLiteral("auth_token");
        QCOMPARE(lvtest::await(store.read(key)), std::nullopt);
        lvtest::await(store.write(key, QStringLiteral("s3cr3t-value")));
        QCOMPARE(lvtest::await(store.read(key)), std::optional<QString>(QStringLiteral("s3cr3t-value")));
        lvtest::await(store.write(key, QStringLiteral("second")));
        QCOMPARE(lvtest::await(store.read(key)), std::optional<QString>(QStringLiteral("second")));
        lvtest::await(store.remove(key));
        QCOMPARE(lvtest::await(store.read(key)), std::nullopt);
        lvtest::await(store.remove(key)); // removing what is absent is fine

        QCOMPARE(store.usingMemoryFallback(), expectNoService());
        if (expectNoService())
            QCOMPARE(capture.count("[SecureStore] WARNING: No secret service available"), 1);
        for (const auto& line : capture.lines)
            QVERIFY2(!line.contains("s3cr3t") && !line.contains("second"), qPrintable(line));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setLogOutputEnabled(false);
    TstSecureStore t;
    // "noService" selects the same test under a different expectation (see CMakeLists).
    QStringList args = app.arguments();
    args.removeAll(QStringLiteral("noService"));
    return QTest::qExec(&t, args);
}

#include "tst_secure_store.moc"
