// Sign-out: the service is asked to revoke the token (so a copy of it is worthless afterwards), and
// whatever it answers, or when it does not answer within the bounded wait, the token, the state and
// the automatic sign-in are cleared locally all the same.
#include "features/auth/providers/auth_provider.h"
#include "platform/http_overrides.h"
#include "platform/secure_store.h"
#include "services/hub_session.h"
#include "services/rest_api_service.h"
#include "shared/clock.h"
#include "shared/preferences.h"
#include "shared/server_origin.h"
#include "support/coro_wait.h"
#include "support/fake_api.h"
#include "support/reference_server.h"
#include "support/test_env.h"

#include <QScopeGuard>
#include <QTest>

using lv::AuthNotifier;
using lv::AuthStatus;

namespace {

class RecordingHub final : public lv::HubSession {
public:
    QStringList calls;
    QCoro::Task<> connect(QString token) override
    {
        calls << QStringLiteral("connect ") + token;
        co_return;
    }
    QCoro::Task<> disconnect() override
    {
        calls << QStringLiteral("disconnect");
        co_return;
    }
};

std::optional<QString> storedToken(lv::SecureStore& store)
{
    return lvtest::await(store.read(QStringLiteral("auth_token")));
}

QJsonObject userJson()
{
    return QJsonObject{{"id", "u-1"}, {"username", "alice"}, {"displayName", "Alice"}, {"createdAt", "2024-01-01T00:00:00Z"}};
}

} // namespace

class TestSignOut : public QObject {
    Q_OBJECT
private slots:
    void theServiceRevokesTheToken();
    void localStateGoesWhateverTheServiceSays_data();
    void localStateGoesWhateverTheServiceSays();
};

// End to end: after sign-out the token the client held is refused by the service.
void TestSignOut::theServiceRevokesTheToken()
{
    lvtest::TempPreferences prefs;
    lvtest::ReferenceServer server;
    QVERIFY2(server.start(), qPrintable(server.lastError()));
    const QString token = server.createUser(QStringLiteral("leaver"));
    QVERIFY(!token.isEmpty());
    QCOMPARE(server.request("GET", QStringLiteral("/api/auth/me"), QJsonValue::Undefined, token).status, 200);

    lv::ServerOrigin origin(server.origin());
    lv::MemorySecureStore store;
    lvtest::await(store.write(QStringLiteral("auth_token"), token));
    lv::RestApiService api(&origin, &store, lv::_DevHttpOverrides(true));
    RecordingHub hub;
    AuthNotifier auth(&api, &hub);
    QTRY_COMPARE_WITH_TIMEOUT(auth.state().status, AuthStatus::authenticated, 15000);

    lvtest::await(auth.logout(), 15000);
    QCOMPARE(auth.state().status, AuthStatus::unauthenticated);
    QCOMPARE(storedToken(store), std::nullopt);
    QCOMPARE(server.request("GET", QStringLiteral("/api/auth/me"), QJsonValue::Undefined, token).status, 401);
}

// The revocation is asked for after the hub is closed and before the token is deleted (it needs
// the token); its outcome never keeps the user signed in, and no answer costs a bounded wait.
void TestSignOut::localStateGoesWhateverTheServiceSays_data()
{
    QTest::addColumn<QString>("service");
    QTest::newRow("revoked") << "revoked";
    QTest::newRow("refused with 500") << "500";
    QTest::newRow("unreachable") << "unreachable";
    QTest::newRow("no answer") << "silent";
}

void TestSignOut::localStateGoesWhateverTheServiceSays()
{
    QFETCH(QString, service);
    lvtest::TempPreferences prefs;
    lv::ManualClock clock;
    lv::Clock::setInstance(&clock);
    const auto restoreClock = qScopeGuard([] { lv::Clock::setInstance(nullptr); });

    lv::MemorySecureStore store;
    lvtest::await(store.write(QStringLiteral("auth_token"), QStringLiteral("tok")));
    lvtest::FakeApi api;
    api.keepTokenIn(&store);
    api.answer(QStringLiteral("getProfile"), userJson());
    lvtest::Gate never;
    if (service == QLatin1String("revoked"))
        api.answer(QStringLiteral("logout"), QJsonObject{});
    else if (service == QLatin1String("500"))
        api.fail(QStringLiteral("logout"), lvtest::FakeApi::http(500));
    else if (service == QLatin1String("unreachable"))
        api.fail(QStringLiteral("logout"), lvtest::FakeApi::unreachable());
    else {
        api.answer(QStringLiteral("logout"), QJsonObject{});
        api.hold(QStringLiteral("logout"), &never);
    }
    RecordingHub hub;
    AuthNotifier auth(&api, &hub);
    QTRY_COMPARE(auth.state().status, AuthStatus::authenticated);
    api.clearLog();

    bool done = false;
    auto signOut = [](AuthNotifier* auth, bool* done) -> QCoro::Task<> {
        co_await auth->logout();
        *done = true;
    };
    auto running = signOut(&auth, &done);
    QTRY_COMPARE(api.count(QStringLiteral("logout")), 1);
    QCoreApplication::processEvents();
    QCOMPARE(done, service != QLatin1String("silent"));
    if (!done) {
        clock.advance(lv::ApiService::kRevokeWaitMs - 1);
        QVERIFY(!done);
        clock.advance(1);
        QTRY_VERIFY(done);
    }
    QCOMPARE(auth.state().status, AuthStatus::unauthenticated);
    QCOMPARE(api.texts(), (QStringList{QStringLiteral("logout"), QStringLiteral("deleteToken")}));
    QCOMPARE(hub.calls.last(), QStringLiteral("disconnect"));
    QCOMPARE(storedToken(store), std::nullopt);
    QCOMPARE(lv::Preferences::getBool(QStringLiteral("skip_auto_login")), std::optional<bool>(true));
}

QTEST_GUILESS_MAIN(TestSignOut)
#include "tst_signout.moc"
