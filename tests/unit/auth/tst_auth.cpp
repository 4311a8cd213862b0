// The authentication state and its flows: automatic sign-in, sign-in, registration, sign-out,
// against a scripted ApiService (real token handling on an in-memory secure store) and a hub
// session that records what it is asked to do.

#include "features/auth/providers/auth_provider.h"
#include "platform/secure_store.h"
#include "services/rest_api_service.h"
#include "services/hub_session.h"
#include "shared/server_origin.h"
#include "support/fake_api.h"
#include "support/test_http_server.h"
#include "shared/clock.h"
#include "test_env.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using lv::ApiException;
using lv::AuthNotifier;
using lv::AuthStatus;

using Reply = std::function<QJsonObject()>;
// Runs AuthNotifier through its flows and checks the resulting state, the stored token, the
// requests sent and the hub calls. An answer is a function, registered as a metatype so that data
// rows can carry it: when the request arrives it returns a JSON body or throws ApiException. The
// fake service looks up its answer at that moment, so a test can change it between requests.
// Preferences and secure store outlive a single notifier, so a second notifier on the same
// environment acts as a restart of the program. Token, flag and answer have to be in place before
// a notifier is built, because its construction starts the automatic sign-in.
Q_DECLARE_METATYPE(Reply)

namespace {

// Stands for an absent value in rows and comparisons. It differs from the empty string because a
// stored empty token and no token at all are separate cases.
const QString kNone = QStringLiteral("<none>");

// For "alice" the id is "u-alice" and the display name "ALICE"; the capitals show which of the two
// names a check has read.
QJsonObject userJson(const QString& name = QStringLiteral("alice"))
{
    return QJsonObject{{"id", "u-" + name}, {"username", name}, {"displayName", name.toUpper()},
                       {"createdAt", "2024-01-01T00:00:00Z"}};
}

// The user is any JSON value, so that a row can put text where an object belongs.
QJsonObject session(const QString& token, const QJsonValue& user = userJson())
{
    return QJsonObject{{"token", token}, {"user", user}};
}

// The body is captured by value because the answer is called long after the row was built.
Reply ok(QJsonObject body)
{
    return [body] { return body; };
}

// The return type is spelled out because the lambda only throws: it would otherwise be deduced as
// void and not fit Reply.
Reply http(int status, QJsonValue body)
{
    return [status, body]() -> QJsonObject { throw ApiException(ApiException::Kind::Http, status, body, "error"); };
}

// A failure without any answer: no status and an undefined body, as opposed to an HTTP error,
// which has a status.
Reply failure(ApiException::Kind kind)
{
    return [kind]() -> QJsonObject {
        throw ApiException(kind, std::nullopt, QJsonValue(QJsonValue::Undefined), "no response");
    };
}

} // namespace


// The shared REST fake with the account answers as fields; the token lives in the secure store.
class FakeApi : public lvtest::FakeApi {
public:
    // Wires three account operations to the fields below: each is noted in calls, may be held at
    // the gate and is then answered. The store is kept as a pointer and has to outlive this
    // object.
    explicit FakeApi(lv::SecureStore* store)
    {
        keepTokenIn(store);
        // Notes the text followed by the first argument, as in "login alice". The other arguments,
        // the password among them, stay out of the list.
        const auto note = [this](const QString& op, const QString& text) {
            observe(op, [this, text](const lvtest::ApiCall& c) { calls << text + c.args.value(0).toString(); });
        };
        note(QStringLiteral("login"), QStringLiteral("login "));
        note(QStringLiteral("registerUser"), QStringLiteral("register "));
        observe(QStringLiteral("getProfile"), [this](const lvtest::ApiCall&) { calls << QStringLiteral("profile"); });
        // The field is read when the request arrives, not here, so a test may assign a new answer
        // at any time before that.
        handle(QStringLiteral("login"), [this](const lvtest::ApiCall&) { return QJsonValue(loginReply()); });
        handle(QStringLiteral("registerUser"), [this](const lvtest::ApiCall&) { return QJsonValue(registerReply()); });
        handle(QStringLiteral("getProfile"), [this](const lvtest::ApiCall&) { return QJsonValue(profileReply()); });
        // Asked for each request: a null gate lets it through at once, a closed one holds it until
        // open().
        for (const char* op : {"login", "registerUser", "getProfile"})
            hold(QString::fromLatin1(op), [this]() -> lvtest::Gate* { return gate.closed ? gate.inner.get() : nullptr; });
    }

    QStringList calls;
    // Requests fail until a test says otherwise, so one that was not expected cannot pass for a
    // success.
    Reply loginReply = ::http(500, QJsonObject{});
    Reply registerReply = ::http(500, QJsonObject{});
    Reply profileReply = ::http(500, QJsonObject{});

    // Holds the account requests while closed; may be closed again after opening.
    struct {
        bool closed = false;
        // Requests held during the same closed period wait on this one gate.
        std::unique_ptr<lvtest::Gate> inner = std::make_unique<lvtest::Gate>();
        // The flag is cleared and a fresh gate put in place before the old one is opened. Code
        // that resumes inside open() may send its next request at once; it then passes, and a
        // later closing starts with an unused gate.
        void open()
        {
            closed = false;
            auto opened = std::exchange(inner, std::make_unique<lvtest::Gate>());
            opened->open();
        }
    } gate;
};

// Virtual time for the pauses between attempts, for as long as the object lives.
struct VirtualTime {
    // Moves only when a test calls advance(), so pauses of many seconds take no real time.
    lv::ManualClock clock;
    // Has to be created before the notifier whose pauses it is to control. Declared first in a
    // test, it is also destroyed last, after the notifier that uses the clock.
    VirtualTime() { lv::Clock::setInstance(&clock); }
    ~VirtualTime() { lv::Clock::setInstance(nullptr); }
};

// Notes each request with its token and completes at once, so hub calls never delay a flow.
class RecordingHub : public lv::HubSession {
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

class TestAuth : public QObject {
    Q_OBJECT

    struct Env {
        // The order matters: api takes a pointer to store, so store is built before it and
        // destroyed after it.
        lvtest::TempPreferences prefs;
        lv::MemorySecureStore store;
        FakeApi api{&store};
        RecordingHub hub;

        // Waits until the write is done, so a notifier built on the next line finds the token.
        void storeToken(const QString& t) { QCoro::waitFor(store.write(QStringLiteral("auth_token"), t)); }
        // Reads the store itself, not the service's cached copy, and turns "nothing stored" into
        // kNone.
        QString storedToken()
        {
            const auto t = QCoro::waitFor(store.read(QStringLiteral("auth_token")));
            return t ? *t : kNone;
        }
        // An empty result means the flag was never written, which is different from false.
        std::optional<bool> skipFlag() { return lv::Preferences::getBool(QStringLiteral("skip_auto_login")); }
    };

    // Before a token is stored: signs in once (which remembers the user) on a throw-away notifier.
    static void rememberUser(Env& env, const QString& name)
    {
        // The user can be remembered only through a real sign-in, which also stores the token
        // "old". Callers therefore write their own token after this call, not before.
        env.api.loginReply = ok(session(QStringLiteral("old"), userJson(name)));
        auto n = signedOut(env);
        QCoro::waitFor(n->login(name, QStringLiteral("pw")));
        // Ends the whole run: a failed QVERIFY would return from this helper only, and the test
        // would go on with a wrong setup.
        if (n->state().status != AuthStatus::authenticated)
            qFatal("sign-in failed");
        // The notifier goes before the lists are cleared, and the sign-in answer returns to
        // failing, so the test starts with no trace of this session except the remembered user and
        // the token.
        n.reset();
        env.api.calls.clear();
        env.hub.calls.clear();
        env.api.loginReply = ::http(500, QJsonObject{});
    }

    // A notifier whose automatic sign-in has settled on "signed out".
    static std::unique_ptr<AuthNotifier> signedOut(Env& env)
    {
        // Needs a store without a token. The state is read right after construction, so the
        // automatic sign-in has to finish inside the constructor, which works because there is no
        // request to wait for.
        auto n = std::make_unique<AuthNotifier>(&env.api, &env.hub);
        if (n->state().status != AuthStatus::unauthenticated)
            qFatal("automatic sign-in did not settle");
        env.api.calls.clear();
        return n;
    }

private slots:
    // Many rows fail on purpose; their log lines would bury the test results.
    void initTestCase() { lv::setLogOutputEnabled(false); }

    // ---- automatic sign-in -------------------------------------------------------------------

    void autoLogin_data()
    {
        QTest::addColumn<bool>("skip");
        QTest::addColumn<QString>("token"); // <none>: nothing stored
        QTest::addColumn<Reply>("profile");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("tokenAfter");
        QTest::addColumn<QStringList>("apiCalls");
        QTest::addColumn<QStringList>("hubCalls");

        const int in = int(AuthStatus::authenticated), out = int(AuthStatus::unauthenticated);
        const QStringList none, profile{QStringLiteral("profile")};
        // The profile answer would succeed, so the row shows that the flag wins over a usable
        // token.
        QTest::newRow("skip flag deletes the token, no request")
            << true << "tok" << ok(userJson()) << out << kNone << none << none;
        QTest::newRow("no token") << false << kNone << ok(userJson()) << out << kNone << none << none;
        // Treated like no token, but left in the store as it is: the expected value is "" and not
        // kNone.
        QTest::newRow("empty token") << false << "" << ok(userJson()) << out << "" << none << none;
        QTest::newRow("valid token") << false << "tok" << ok(userJson()) << in << "tok" << profile
                                     << QStringList{QStringLiteral("connect tok")};
        // A refusal of the token is the one answer in these rows that deletes it after a request.
        QTest::newRow("expired token (401)") << false << "tok" << http(401, QJsonObject{}) << out << kNone << profile << none;
        // Keys with capital initials and a time with an offset from UTC have to be read as well as
        // the usual form.
        QTest::newRow("Pascal-case profile")
            << false << "tok"
            << ok(QJsonObject{{"Id", "u1"}, {"Username", "a"}, {"DisplayName", "A"}, {"CreatedAt", "2024-01-01T08:00:00+08:00"}})
            << in << "tok" << profile << QStringList{QStringLiteral("connect tok")};
    }

    void autoLogin()
    {
        QFETCH(bool, skip);
        QFETCH(QString, token);
        QFETCH(Reply, profile);
        Env env;
        // Written even when false, so every row starts with a known value.
        lv::Preferences::setBool(QStringLiteral("skip_auto_login"), skip);
        if (token != kNone)
            env.storeToken(token);
        env.api.profileReply = profile;
        env.api.gate.closed = true; // the first state is "unknown" until the request returns

        AuthNotifier n(&env.api, &env.hub);
        env.api.gate.open();
        // Rows without a request are settled already, and the others finish once the held request
        // resumes; polling covers both.
        QTRY_VERIFY(n.state().status != AuthStatus::unknown);

        QTEST(int(n.state().status), "status");
        QTEST(env.storedToken(), "tokenAfter");
        QTEST(env.api.calls, "apiCalls");
        QTEST(env.hub.calls, "hubCalls");
        // The flag works for one start: whatever the row set, it is false or absent afterwards.
        QCOMPARE(env.skipFlag().value_or(false), false);
        // In these rows a user is present exactly when the status is authenticated; an offline
        // start without a remembered user breaks that pairing.
        QCOMPARE(n.state().user.has_value(), n.state().status == AuthStatus::authenticated);
        QVERIFY(!n.state().error);
        QVERIFY(!n.state().isLoading);
    }

    void autoLoginStartsUnknown()
    {
        Env env;
        env.storeToken(QStringLiteral("tok"));
        env.api.profileReply = ok(userJson());
        // Holding the profile request makes the state before the answer visible; ungated, it could
        // have passed by the time the constructor returns.
        env.api.gate.closed = true;
        AuthNotifier n(&env.api, &env.hub);
        QCOMPARE(n.state(), lv::AuthState{});
        // QML sees the status as a number, and 0 has to stay the value of the unknown state.
        QCOMPARE(n.property("status").toInt(), 0);
        env.api.gate.open();
        QTRY_COMPARE(n.state().status, AuthStatus::authenticated);
        QCOMPARE(n.state().user->displayName, QStringLiteral("ALICE"));
        QCOMPARE(n.property("userDisplayName").toString(), QStringLiteral("ALICE"));
    }

    // Without an answer from the service the token is kept: the user of the last session is
    // signed in offline, and the service is asked again (with growing pauses) until it answers.
    void offlineStart_data()
    {
        QTest::addColumn<Reply>("profile");
        QTest::newRow("no response") << failure(ApiException::Kind::Connection);
        QTest::newRow("time-out") << failure(ApiException::Kind::Timeout);
        QTest::newRow("server error") << http(503, QJsonObject{{"message", "down"}});
        // The request succeeds but displayName and createdAt are missing. A profile that cannot be
        // read counts as no answer, so it does not cost the user the stored token.
        QTest::newRow("malformed profile") << ok(QJsonObject{{"id", "u1"}, {"username", "a"}});
    }

    void offlineStart()
    {
        QFETCH(Reply, profile);
        // Before the notifier, which would otherwise time its first pause by the real clock.
        VirtualTime time;
        lv::ManualClock& clock = time.clock;
        Env env;
        // Signing in as bob leaves the token "old" in the store; the next line replaces it with
        // the one the checks expect.
        rememberUser(env, QStringLiteral("bob"));
        env.storeToken(QStringLiteral("tok"));
        env.api.profileReply = profile;

        AuthNotifier n(&env.api, &env.hub);
        QTRY_COMPARE(n.state().status, AuthStatus::authenticated);
        QVERIFY(n.isOffline());
        QCOMPARE(n.state().user->displayName, QStringLiteral("BOB")); // the last session's user
        QCOMPARE(env.storedToken(), QStringLiteral("tok"));
        QVERIFY(env.hub.calls.isEmpty()); // opened once the service answers
        QVERIFY(!n.state().error);

        // Still down: asked again after 2 s, then after 4 s.
        clock.advance(AuthNotifier::kRetryFirstMs);
        // The first request was made at the start, so the first retry makes two.
        QTRY_COMPARE(env.api.calls.size(), 2);
        clock.advance(AuthNotifier::kRetryFirstMs);
        // Half of the doubled pause has passed: 2 of 4 seconds. No retry may have happened yet;
        // the next advance completes the pause and brings the third request.
        QCOMPARE(env.api.calls.size(), 2);
        clock.advance(AuthNotifier::kRetryFirstMs);
        QTRY_COMPARE(env.api.calls.size(), 3);
        QCOMPARE(n.state().status, AuthStatus::authenticated);

        // Back: the profile replaces the remembered user and the hub is opened.
        env.api.profileReply = ok(userJson(QStringLiteral("carol")));
        // The third pause is twice the second: 2, 4, then 8 seconds, which is four times the
        // first.
        clock.advance(AuthNotifier::kRetryFirstMs * 4);
        QTRY_COMPARE(env.hub.calls, QStringList{QStringLiteral("connect tok")});
        // A different name from the remembered one shows that the user comes from the fresh
        // profile.
        QCOMPARE(n.state().user->displayName, QStringLiteral("CAROL"));
        QVERIFY(!n.isOffline());
        QCOMPARE(env.storedToken(), QStringLiteral("tok"));
        // No more attempts once confirmed.
        const int asked = int(env.api.calls.size());
        // Longer than the longest pause, so an attempt still scheduled would show in the count.
        clock.advance(AuthNotifier::kRetryMaxMs * 4);
        QCOMPARE(env.api.calls.size(), asked);
    }

    // Offline, and then the service answers that the token is invalid: it is forgotten and the
    // user signs in again.
    void offlineStartThenRefused()
    {
        VirtualTime time;
        lv::ManualClock& clock = time.clock;
        Env env;
        env.storeToken(QStringLiteral("tok"));
        // rememberUser() is left out on purpose: with a token but no remembered user the notifier
        // still signs in, just without a user.
        env.api.profileReply = failure(ApiException::Kind::Connection);
        AuthNotifier n(&env.api, &env.hub);
        QTRY_COMPARE(n.state().status, AuthStatus::authenticated);
        QVERIFY(!n.state().user); // no session remembered: signed in without a name
        env.api.profileReply = http(401, QJsonObject{});
        clock.advance(AuthNotifier::kRetryFirstMs);
        QTRY_COMPARE(n.state().status, AuthStatus::unauthenticated);
        QCOMPARE(env.storedToken(), kNone);
        // The hub is opened only after the service has accepted the token, so there is nothing to
        // disconnect here either.
        QVERIFY(env.hub.calls.isEmpty());
        QVERIFY(!n.state().error);
    }

    // A sign-out while offline ends the attempts.
    void signOutWhileOffline()
    {
        VirtualTime time;
        lv::ManualClock& clock = time.clock;
        Env env;
        env.storeToken(QStringLiteral("tok"));
        env.api.profileReply = failure(ApiException::Kind::Connection);
        AuthNotifier n(&env.api, &env.hub);
        QTRY_COMPARE(n.state().status, AuthStatus::authenticated);
        QCoro::waitFor(n.logout());
        // Cleared after the sign-out, so that whatever appears from here on comes from a leftover
        // attempt.
        env.api.calls.clear();
        // A leftover attempt would now succeed and sign the user in again, so both the call list
        // and the status would give it away.
        env.api.profileReply = ok(userJson());
        clock.advance(AuthNotifier::kRetryMaxMs * 4);
        QVERIFY(env.api.calls.isEmpty());
        QCOMPARE(n.state().status, AuthStatus::unauthenticated);
        // Sign-out disconnects the hub even though it was never connected during the offline
        // start.
        QCOMPARE(env.hub.calls, QStringList{QStringLiteral("disconnect")});
    }

    // The real REST client: nothing listens on the port; then a service that refuses the token.
    void autoLoginAgainstARealClient_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("closed port") << false;
        QTest::newRow("401 from the service") << true;
    }

    void autoLoginAgainstARealClient()
    {
        QFETCH(bool, listening);
        Env env;
        lvtest::TestHttpServer server;
        QString url = QStringLiteral("http://127.0.0.1:1");
        if (listening) {
            QVERIFY(server.listen());
            server.setHandler([](const lvtest::HttpRequest&, lvtest::HttpResponder r) {
                r.sendJson(401, QJsonObject{{"message", "token expired"}});
            });
            url = server.origin();
        }
        lv::ServerOrigin origin(url);
        lv::RestLimits limits;
        // Shorter than the 10 seconds allowed below, so a silent connection would end as a failed
        // request before the test gives up.
        limits.inactivityMs = 5000;
        // Works on the same secure store as the fake, so the token stored below is the one it
        // sends.
        lv::RestApiService api(&origin, &env.store, {}, limits);
        // Done through the fake service. The user is remembered in the preferences, not in the
        // service object, so the notifier on the real client finds him too.
        rememberUser(env, QStringLiteral("bob"));
        env.storeToken(QStringLiteral("tok"));
        AuthNotifier n(&api, &env.hub);
        QTRY_VERIFY_WITH_TIMEOUT(n.state().status != AuthStatus::unknown, 10000);
        if (listening) {
            QCOMPARE(n.state().status, AuthStatus::unauthenticated);
            QCOMPARE(env.storedToken(), kNone);
            // A refused token also removes the remembered user; otherwise a later offline start
            // could show the name of a session that has ended.
            QVERIFY(!lv::Preferences::contains(QStringLiteral("signed_in_user")));
        } else {
            QCOMPARE(n.state().status, AuthStatus::authenticated);
            // With the port closed, the remembered user and the token both survive.
            QCOMPARE(n.state().user->username, QStringLiteral("bob"));
            QCOMPARE(env.storedToken(), QStringLiteral("tok"));
        }
        QVERIFY(!n.state().error);
        QVERIFY(env.hub.calls.isEmpty());
    }

    // Every confirmed session is remembered for the next offline start.
    void signInRemembersTheUser()
    {
        Env env;
        auto n = signedOut(env);
        env.api.loginReply = ok(session(QStringLiteral("t1"), userJson(QStringLiteral("dave"))));
        QCoro::waitFor(n->login(QStringLiteral("dave"), QStringLiteral("pw")));
        QCOMPARE(n->state().status, AuthStatus::authenticated);

        env.api.profileReply = failure(ApiException::Kind::Connection);
        // Acts as the next start: it shares the store and preferences with the first notifier, but
        // no state in memory.
        AuthNotifier next(&env.api, &env.hub);
        QTRY_COMPARE(next.state().status, AuthStatus::authenticated);
        QCOMPARE(next.state().user->username, QStringLiteral("dave"));
    }

    // ---- sign-in -----------------------------------------------------------------------------

    void login_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("activationRequired");
        QTest::addColumn<bool>("accountFrozen");
        QTest::addColumn<QString>("frozenEmail");

        QJsonObject activation = session(QStringLiteral("t1"));
        activation.insert(QStringLiteral("activationRequired"), true);
        QJsonObject activationText = session(QStringLiteral("t1"));
        // The same flag as text. Only a JSON true counts, so this sign-in succeeds without the
        // activation hint.
        activationText.insert(QStringLiteral("activationRequired"), QStringLiteral("true"));

        QTest::newRow("success") << ok(session("t1")) << true << kNone << false << false << kNone;
        QTest::newRow("success awaiting activation") << ok(activation) << true << kNone << true << false << kNone;
        QTest::newRow("activation flag as text is no flag") << ok(activationText) << true << kNone << false << false << kNone;
        QTest::newRow("frozen with e-mail")
            << http(403, QJsonObject{{"error", "ACCOUNT_FROZEN"}, {"email", "a@b.c"}, {"message", "frozen"}})
            << false << kNone << false << true << "a@b.c";
        QTest::newRow("frozen, Pascal case") << http(403, QJsonObject{{"Error", "ACCOUNT_FROZEN"}, {"Email", "x@y.z"}})
                                             << false << kNone << false << true << "x@y.z";
        // An address that is not text is dropped, but the account still counts as frozen.
        QTest::newRow("frozen without e-mail") << http(403, QJsonObject{{"error", "ACCOUNT_FROZEN"}, {"email", 5}})
                                               << false << kNone << false << true << kNone;
        // A 403 alone does not mean frozen: with any other error code it is handled like an
        // ordinary refusal, and the message is shown.
        QTest::newRow("403 other error with message")
            << http(403, QJsonObject{{"error", "NOT_ACTIVATED"}, {"message", "账号未激活"}}) << false << "账号未激活" << false << false << kNone;
        // An object without a message gives the general sign-in text; a body that is not an
        // object, as in the 502 row below, gives the network text.
        QTest::newRow("403 other error without message") << http(403, QJsonObject{{"error", "X"}}) << false << "登录失败"
                                                         << false << false << kNone;
        QTest::newRow("401 Pascal message") << http(401, QJsonObject{{"Message", "用户名或密码错误"}}) << false
                                            << "用户名或密码错误" << false << false << kNone;
        // A message that is not text is still shown, a whole number without a decimal point.
        QTest::newRow("message that is a number") << http(400, QJsonObject{{"message", 42}}) << false << "42" << false
                                                   << false << kNone;
        QTest::newRow("message that is a fraction") << http(400, QJsonObject{{"message", 0.1}}) << false << "0.1" << false
                                                     << false << kNone;
        QTest::newRow("message that is a flag") << http(400, QJsonObject{{"message", true}}) << false << "true" << false
                                                 << false << kNone;
        // A null message counts as absent, so the key with the capital initial is tried next.
        QTest::newRow("null message, Pascal message") << http(400, QJsonObject{{"message", QJsonValue::Null}, {"Message", "旧"}})
                                                       << false << "旧" << false << false << kNone;
        QTest::newRow("non-JSON body") << http(502, QJsonValue(QStringLiteral("<html>Bad gateway</html>"))) << false
                                       << "网络错误" << false << false << kNone;
        QTest::newRow("no response") << failure(ApiException::Kind::Connection) << false << "网络错误" << false << false << kNone;
        QTest::newRow("time-out") << failure(ApiException::Kind::Timeout) << false << "网络错误" << false << false << kNone;
        // A successful status is not enough: an answer that lacks a usable token or user is
        // reported like a network failure.
        QTest::newRow("success without token") << ok(QJsonObject{{"user", userJson()}}) << false << "网络错误" << false
                                               << false << kNone;
        QTest::newRow("success with a numeric token") << ok(QJsonObject{{"token", 5}, {"user", userJson()}}) << false
                                                      << "网络错误" << false << false << kNone;
        QTest::newRow("success without user object") << ok(session("t1", QStringLiteral("alice"))) << false << "网络错误"
                                                     << false << false << kNone;
        // The token is fine and only the date cannot be read. Nothing may be stored in that case,
        // so the user has to be parsed before the token is saved.
        QTest::newRow("success with malformed user")
            << ok(session("t1", QJsonObject{{"id", "u"}, {"username", "a"}, {"displayName", "A"}, {"createdAt", "soon"}}))
            << false << "网络错误" << false << false << kNone;
    }

    void login()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, signedIn);
        Env env;
        auto n = signedOut(env);
        // Set after the automatic sign-in, which would have reset it. A successful sign-in must
        // turn it off, a failed one must leave it on.
        lv::Preferences::setBool(QStringLiteral("skip_auto_login"), true);
        env.api.loginReply = reply;

        QCoro::waitFor(n->login(QStringLiteral("alice"), QStringLiteral("pw")));
        const auto& s = n->state();
        // Exactly one request: neither a retry nor a separate profile request follows a sign-in.
        QCOMPARE(env.api.calls, QStringList{QStringLiteral("login alice")});
        QVERIFY(!s.isLoading);
        QTEST(s.error.value_or(kNone), "error");
        QTEST(s.loginExtras.activationRequired, "activationRequired");
        QTEST(s.loginExtras.accountFrozen, "accountFrozen");
        QTEST(s.loginExtras.frozenEmail.value_or(kNone), "frozenEmail");
        if (signedIn) {
            QCOMPARE(s.status, AuthStatus::authenticated);
            // Comparing the whole record covers the fields that the other checks do not name.
            QCOMPARE(s.user, std::optional<lv::UserModel>(lv::UserModel::fromJson(userJson())));
            QCOMPARE(env.storedToken(), QStringLiteral("t1"));
            QCOMPARE(env.hub.calls, QStringList{QStringLiteral("connect t1")});
            QCOMPARE(env.skipFlag(), std::optional<bool>(false));
        } else {
            QCOMPARE(s.status, AuthStatus::unauthenticated);
            QVERIFY(!s.user);
            QCOMPARE(env.storedToken(), kNone);
            QVERIFY(env.hub.calls.isEmpty());
            // Still true, so a failed attempt does not bring back the automatic sign-in that was
            // switched off.
            QCOMPARE(env.skipFlag(), std::optional<bool>(true));
        }
    }

    void loginStartsClean()
    {
        // A frozen refusal, then a failing attempt: the second starts with no error and empty
        // hints, and shows isLoading while the request runs.
        Env env;
        auto n = signedOut(env);
        env.api.loginReply = http(401, QJsonObject{{"message", "bad"}});
        QCoro::waitFor(n->login(QStringLiteral("a"), QStringLiteral("b")));
        QCOMPARE(n->errorText(), QStringLiteral("bad"));
        env.api.loginReply = http(403, QJsonObject{{"error", "ACCOUNT_FROZEN"}});
        QCoro::waitFor(n->login(QStringLiteral("a"), QStringLiteral("b")));
        QVERIFY(n->accountFrozen());
        QVERIFY(!n->hasError()); // the frozen refusal cleared the earlier error

        env.api.gate.closed = true;
        env.api.loginReply = failure(ApiException::Kind::Timeout);
        // Attached after the two finished attempts, so it counts the changes of the third alone.
        QSignalSpy changed(n.get(), &AuthNotifier::stateChanged);
        // Returns without waiting for the answer. The loading state is announced before it
        // returns, while the request is held at the gate.
        n->requestLogin(QStringLiteral("a"), QStringLiteral("b"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(n->isLoading());
        QCOMPARE(n->state().loginExtras, lv::LoginExtras{});
        QVERIFY(!n->state().error);
        QCOMPARE(n->property("isLoading").toBool(), true);
        env.api.gate.open();
        QTRY_VERIFY(!n->isLoading());
        // One change at the start and one at the end: the error and the end of loading arrive
        // together, so a view never sees one without the other.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(n->property("error").toString(), QStringLiteral("网络错误"));
    }

    void failedLoginKeepsTheSignedInUser()
    {
        Env env;
        auto n = signedOut(env);
        env.api.loginReply = ok(session(QStringLiteral("t1")));
        QCoro::waitFor(n->login(QStringLiteral("alice"), QStringLiteral("pw")));
        env.api.loginReply = http(401, QJsonObject{{"message", "bad"}});
        QCoro::waitFor(n->login(QStringLiteral("alice"), QStringLiteral("pw")));
        // A failed attempt adds an error to the current state and leaves status and user alone.
        QCOMPARE(n->state().status, AuthStatus::authenticated);
        QCOMPARE(n->state().user->username, QStringLiteral("alice"));
        QCOMPARE(n->errorText(), QStringLiteral("bad"));
    }

    // The session works for this run; the user is told it will not be remembered, and why.
    void sessionWhenTheTokenCannotBeStored_data()
    {
        using Reason = lv::SecureStoreUnavailable::Reason;
        QTest::addColumn<bool>("registration");
        QTest::addColumn<int>("reason"); // -1: the write fails outright
        QTest::addColumn<QString>("notice");
        QTest::newRow("sign-in, no keyring") << false << int(Reason::NoKeyring) << "未找到系统密钥环，本次登录不会被记住";
        QTest::newRow("sign-in, silent keyring") << false << int(Reason::NoAnswer) << "系统密钥环没有响应，本次登录不会被记住";
        QTest::newRow("sign-in, write fails") << false << -1 << "登录信息无法保存到系统密钥环，本次登录不会被记住";
        QTest::newRow("registration, no keyring") << true << int(Reason::NoKeyring) << "未找到系统密钥环，本次登录不会被记住";
    }

    void sessionWhenTheTokenCannotBeStored()
    {
        QFETCH(bool, registration);
        QFETCH(int, reason);
        Env env;
        // Built before the store is made to fail, so the automatic sign-in reads a working store
        // and the fault hits only the later write.
        auto n = signedOut(env);
        if (reason < 0)
            env.store.failWrites = true;
        else
            env.store.unavailable = lv::SecureStoreUnavailable::Reason(reason);
        // Both answers are set, since the row decides which of the two flows runs.
        env.api.loginReply = ok(session(QStringLiteral("t1")));
        env.api.registerReply = ok(session(QStringLiteral("t1")));
        QSignalSpy notices(n.get(), &AuthNotifier::notice);
        lvtest::LogCapture log;
        if (registration)
            QCoro::waitFor(n->registerUser(QStringLiteral("alice"), QStringLiteral("A"), QStringLiteral("a@x.io"),
                                           QStringLiteral("pw1234")));
        else
            QCoro::waitFor(n->login(QStringLiteral("alice"), QStringLiteral("pw")));
        QCOMPARE(n->state().status, AuthStatus::authenticated);
        QVERIFY(!n->state().error);
        // The token lives on in the service's memory, which is what lets the session work although
        // nothing was stored.
        QCOMPARE(env.api.cachedToken(), std::optional<QString>(QStringLiteral("t1")));
        QCOMPARE(env.hub.calls, QStringList{QStringLiteral("connect t1")});
        // One notice for each sign-in, separate from the error field, since the sign-in itself
        // succeeded.
        QCOMPARE(notices.size(), 1);
        QTEST(notices.at(0).at(0).toString(), "notice");
        QVERIFY(!log.contains(QStringLiteral("t1"))); // the token itself is never logged
    }

    void storedTokenSaysNothing()
    {
        Env env;
        auto n = signedOut(env);
        env.api.loginReply = ok(session(QStringLiteral("t1")));
        QSignalSpy notices(n.get(), &AuthNotifier::notice);
        QCoro::waitFor(n->login(QStringLiteral("alice"), QStringLiteral("pw")));
        QCOMPARE(env.storedToken(), QStringLiteral("t1"));
        // The counterpart to the failing store: a successful write must not raise a notice.
        QCOMPARE(notices.size(), 0);
    }

    // ---- registration ------------------------------------------------------------------------

    void registration_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("error");

        QTest::newRow("success") << ok(session("t2")) << true << kNone;
        // For this status a fixed text replaces whatever the service says; 409 is treated the same
        // way.
        QTest::newRow("429 even with a message") << http(429, QJsonObject{{"message", "Too many"}}) << false << "今日注册名额已满";
        QTest::newRow("429 without body") << http(429, QJsonValue(QJsonValue::Undefined)) << false << "今日注册名额已满";
        QTest::newRow("409") << http(409, QJsonObject{{"message", "Conflict"}}) << false << "用户名或邮箱已被使用";
        // Here the service's own text is shown, as it tells the user what to correct. Without one,
        // the general registration text is used.
        QTest::newRow("400 with message") << http(400, QJsonObject{{"message", "密码太短"}}) << false << "密码太短";
        QTest::newRow("400 Pascal message") << http(400, QJsonObject{{"Message", "邮箱无效"}}) << false << "邮箱无效";
        QTest::newRow("400 without message") << http(400, QJsonObject{{"error", "X"}}) << false << "注册失败";
        QTest::newRow("500 text body") << http(500, QJsonValue(QStringLiteral("oops"))) << false << "网络错误";
        QTest::newRow("no response") << failure(ApiException::Kind::Connection) << false << "网络错误";
        // A token without a user is not a session, and the token must not be stored.
        QTest::newRow("success without user") << ok(QJsonObject{{"token", "t2"}}) << false << "网络错误";
    }

    void registration()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, signedIn);
        Env env;
        auto n = signedOut(env);
        // Hints of an earlier sign-in are left alone by registration.
        env.api.loginReply = http(403, QJsonObject{{"error", "ACCOUNT_FROZEN"}});
        // Leaves accountFrozen set and stores no token, so a change in either afterwards comes
        // from the registration.
        QCoro::waitFor(n->login(QStringLiteral("bob"), QStringLiteral("pw")));
        env.api.registerReply = reply;

        QCoro::waitFor(n->registerUser(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("b@x.y"),
                                       QStringLiteral("pw")));
        const auto& s = n->state();
        QVERIFY(!s.isLoading);
        QTEST(s.error.value_or(kNone), "error");
        QVERIFY(s.loginExtras.accountFrozen);
        // Holds on success too: after a completed registration the old frozen hint is still there
        // beside the authenticated status.
        QCOMPARE(s.status, signedIn ? AuthStatus::authenticated : AuthStatus::unauthenticated);
        QCOMPARE(env.storedToken(), signedIn ? QStringLiteral("t2") : kNone);
        QCOMPARE(env.hub.calls, signedIn ? QStringList{QStringLiteral("connect t2")} : QStringList{});
    }

    // ---- sign-out ----------------------------------------------------------------------------

    void logoutSticksAcrossARestart()
    {
        Env env;
        env.storeToken(QStringLiteral("tok"));
        env.api.profileReply = ok(userJson());
        // Held by pointer, so that the test can put a second notifier in its place for the
        // restart.
        auto n = std::make_unique<AuthNotifier>(&env.api, &env.hub);
        QTRY_COMPARE(n->state().status, AuthStatus::authenticated);

        env.store.failRemoves = 2; // deleting the token fails this time
        QCoro::waitFor(n->logout());
        QCOMPARE(n->state().status, AuthStatus::unauthenticated);
        QVERIFY(!n->state().user);
        QCOMPARE(n->userDisplayName(), QString());
        QCOMPARE(env.hub.calls, (QStringList{QStringLiteral("connect tok"), QStringLiteral("disconnect")}));
        // This flag is what makes the sign-out last when the token could not be deleted.
        QCOMPARE(env.skipFlag(), std::optional<bool>(true));
        QVERIFY(env.storedToken() != QStringLiteral("tok")); // at worst overwritten with ""

        // Next start: no automatic sign-in, the token goes, the flag is reset.
        env.storeToken(QStringLiteral("tok"));
        env.api.calls.clear();
        // The new notifier is built before the old one is destroyed; both share the store and
        // preferences for that moment.
        n = std::make_unique<AuthNotifier>(&env.api, &env.hub);
        QTRY_COMPARE(n->state().status, AuthStatus::unauthenticated);
        QVERIFY(env.api.calls.isEmpty());
        QCOMPARE(env.storedToken(), kNone);
        // Used up by this start: after the next sign-in the automatic one works again.
        QCOMPARE(env.skipFlag(), std::optional<bool>(false));
    }

    void logoutFromQml()
    {
        Env env;
        auto n = signedOut(env);
        env.api.loginReply = ok(session(QStringLiteral("t1")));
        // Called by name, as QML does. invokeMethod returns false if the method is not invokable
        // or its arguments do not match, so this guards the names that QML relies on.
        QVERIFY(QMetaObject::invokeMethod(n.get(), "requestLogin", Q_ARG(QString, "alice"), Q_ARG(QString, "pw")));
        QTRY_VERIFY(n->isAuthenticated());
        QVERIFY(QMetaObject::invokeMethod(n.get(), "requestLogout"));
        // The request methods return before their work is finished, so the outcome is polled.
        QTRY_VERIFY(!n->isAuthenticated());
        // The whole record is compared, so no user, error, loading flag or hint may be left from
        // the session.
        QCOMPARE(n->state(), (lv::AuthState{AuthStatus::unauthenticated, std::nullopt, std::nullopt, false, {}}));
    }

    // ---- the state record --------------------------------------------------------------------

    void copyWithRules()
    {
        // Every field differs from its default, so a field that copyWith() forgot would be
        // noticed.
        lv::AuthState s;
        s.status = AuthStatus::authenticated;
        s.user = lv::UserModel::fromJson(userJson());
        s.error = QStringLiteral("old");
        s.isLoading = true;
        s.loginExtras.activationRequired = true;

        const lv::AuthState c = s.copyWith();
        QVERIFY(!c.error); // an omitted error clears it
        QCOMPARE(c.status, s.status);
        QCOMPARE(c.user, s.user);
        QCOMPARE(c.isLoading, true);
        QCOMPARE(c.loginExtras, s.loginExtras);

        const lv::AuthState d = s.copyWith({.user = std::nullopt, .error = QStringLiteral("new"), .isLoading = false});
        // It follows that copyWith() cannot remove a user; a signed-out state has to be built
        // anew.
        QCOMPARE(d.user, s.user); // a none user keeps the user
        QCOMPARE(d.error, std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(d.isLoading, false);
    }
};

// No window system is needed: the tests get a core application with just an event loop.
QTEST_GUILESS_MAIN(TestAuth)
#include "tst_auth.moc"
