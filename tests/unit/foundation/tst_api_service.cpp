// The REST client on the wire: an in-process HTTPS server with a self-signed loopback certificate
// records what the client sends and answers as each case needs.

#include "platform/secure_store.h"
#include "services/rest_api_service.h"
#include "platform/http_overrides.h"
#include "shared/server_origin.h"
#include "test_env.h"
#include "coro_wait.h"
#include "test_http_server.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

using namespace lv;
using lvtest::HttpRequest;
using lvtest::HttpResponder;
using lvtest::TestHttpServer;

namespace {
// A body that is not a JSON object, an empty one included, gives an empty object here. The
// comparison against the expected keys then fails in the normal way.
QJsonObject bodyOf(const HttpRequest& r) { return QJsonDocument::fromJson(r.body).object(); }

// Blocks the test until the coroutine ends and hands back its result. A failure of the task comes
// out as its own exception type, which deleteTokenRetriesOnce relies on when it catches
// SecureStoreError around this call. The task is taken as an rvalue because awaiting it uses it
// up.
template <typename T>
T run(QCoro::Task<T>&& task)
{
    return lvtest::await(std::move(task));
}

// Runs a task expected to fail; returns the failure (none when it succeeded or did not end
// within timeoutMs).
template <typename T>
std::optional<ApiException> failure(QCoro::Task<T>&& task, int timeoutMs = 60000)
{
    try {
        lvtest::await(std::move(task), timeoutMs);
    } catch (const ApiException& e) {
        // Returned by value, so the caller can still inspect kind, status and body after the task
        // is gone.
        return e;
    } catch (const std::runtime_error&) {
        // did not end in time
    }
    // Success and a time-out look the same from here, so callers must check the result with
    // QVERIFY before they dereference it. An exception outside the two handled types passes
    // through to the caller.
    return std::nullopt;
}
} // namespace

// Fixture for the client tests. Qt Test runs initTestCase once, then init and cleanup around each
// test function and each data row, so limits, tokens, handlers and recorded requests from one case
// do not reach the next. A slot ending in _data supplies the rows for the slot of the same name,
// which reads them with QFETCH.
class TstApiService : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Made once in initTestCase and shared by the servers that listen on the default address,
    // since neither init nor cleanup replaces it.
    lvtest::TestCert m_cert;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<MemorySecureStore> m_store;
    lvtest::TempPreferences m_prefs;
    std::unique_ptr<ServerOrigin> m_origin;
    // Holds raw pointers to m_origin and m_store. Being declared last, it is destroyed first, so
    // keep it below them.
    std::unique_ptr<RestApiService> m_api;

    // Answers 200 with the given JSON for every request.
    void answer(const QJsonValue& value, int status = 200)
    {
        // The captures are copies because the handler runs later, from the event loop, when the
        // arguments of answer() no longer exist. It stays in force until the next setHandler call.
        m_server->setHandler([value, status](const HttpRequest&, HttpResponder r) { r.sendJson(status, value); });
    }
    // Needs at least one recorded request. Tests use it after run() has returned, or after
    // waitForRequests when the answer is being held back.
    const HttpRequest& last() const { return m_server->requests().last(); }

private slots:
    void initTestCase()
    {
        // The certificate files go into m_dir, which lives as long as the fixture.
        m_cert = lvtest::loopbackCert(m_dir.path());
        QVERIFY(!m_cert.isNull());
    }

    void init()
    {
        m_server = std::make_unique<TestHttpServer>();
        // The server has to be listening before its origin is read on the next line, because that
        // origin is where the client will send its requests.
        QVERIFY(m_server->listen(&m_cert));
        m_origin = std::make_unique<ServerOrigin>(m_server->origin());
        m_store = std::make_unique<MemorySecureStore>();
        // The development option: the test server's certificate is self-signed for loopback.
        m_api = std::make_unique<RestApiService>(m_origin.get(), m_store.get(), _DevHttpOverrides(true));
    }

    void cleanup()
    {
        // The client goes before the server, and before the next init replaces the origin and the
        // store it points to.
        m_api.reset();
        m_server.reset();
    }

    void endpointsOnTheWire()
    {
        run(m_api->saveToken(QStringLiteral("tok-1")));
        QJsonObject obj{{"ok", true}};
        // This one answer serves the calls below that expect an object. getAgents expects an
        // array, so the answer is changed just before it.
        answer(obj);

        run(m_api->getProfile());
        QCOMPARE(last().method, QByteArray("GET"));
        QCOMPARE(last().path, QString("/api/auth/me"));
        QCOMPARE(last().header("Authorization"), QByteArray("Bearer tok-1"));
        // The JSON content type is sent even on a GET, which has no body here.
        QCOMPARE(last().header("Content-Type"), QByteArray("application/json"));

        run(m_api->getAgent(QStringLiteral("a1")));
        QCOMPARE(last().path, QString("/api/agents/a1"));
        QCOMPARE(last().header("Authorization"), QByteArray("Bearer tok-1")); // the cached token stays usable

        run(m_api->updateAgent(QStringLiteral("a1"), QStringLiteral("Name"), std::nullopt));
        QCOMPARE(last().method, QByteArray("PUT"));
        // A missing description is sent as an explicit null, not left out. The extra parentheses
        // keep the commas inside the braces from being read as separate macro arguments.
        QCOMPARE(bodyOf(last()), (QJsonObject{{"name", "Name"}, {"description", QJsonValue::Null}}));
        run(m_api->updateAgent(QStringLiteral("a1"), QStringLiteral("N"), QStringLiteral("d")));
        QCOMPARE(bodyOf(last()), (QJsonObject{{"name", "N"}, {"description", "d"}}));

        run(m_api->regenerateKey(QStringLiteral("a1")));
        QCOMPARE(last().method, QByteArray("POST"));
        QCOMPARE(last().path, QString("/api/agents/a1/regenerate-key"));

        run(m_api->deleteAgent(QStringLiteral("a1")));
        QCOMPARE(last().method, QByteArray("DELETE"));
        QCOMPARE(last().path, QString("/api/agents/a1"));

        run(m_api->bindPairingCode(std::nullopt, QStringLiteral("123456")));
        QCOMPARE(last().path, QString("/api/pairing/bind"));
        // Unlike the description above, a missing agent id leaves its key out altogether.
        QCOMPARE(bodyOf(last()), (QJsonObject{{"code", "123456"}}));
        run(m_api->bindPairingCode(QStringLiteral("a9"), QStringLiteral("654321")));
        QCOMPARE(bodyOf(last()), (QJsonObject{{"code", "654321"}, {"agentId", "a9"}}));

        run(m_api->clearMessages(QStringLiteral("a1")));
        QCOMPARE(last().method, QByteArray("DELETE"));
        QCOMPARE(last().path, QString("/api/agents/a1/messages/clear"));

        run(m_api->getUnreadCount());
        QCOMPARE(last().path, QString("/api/agents/unread-count"));

        answer(QJsonArray{QJsonObject{{"id", "a1"}}});
        QCOMPARE(run(m_api->getAgents()).size(), 1);
        QCOMPARE(last().path, QString("/api/agents"));
    }

    // An id is data, so it has to stay one path segment. In this one the slashes become %2F, the
    // question mark %3F, the equals sign %3D and the hash %23. The two dots stay as they are, but
    // without a real slash after them they cannot step up a level.
    void idsCannotChangeThePath()
    {
        run(m_api->saveToken(QStringLiteral("t")));
        answer(QJsonObject{});
        run(m_api->getAgent(QStringLiteral("../auth/me?x=1#y")));
        // Compares rawPath because the escapes themselves are what is being tested.
        QCOMPARE(last().rawPath, QByteArray("/api/agents/..%2Fauth%2Fme%3Fx%3D1%23y"));
    }

    void getMessagesQuery_data()
    {
        QTest::addColumn<std::optional<QDateTime>>("before");
        QTest::addColumn<std::optional<QDateTime>>("after");
        QTest::addColumn<QString>("expectedQuery");
        // An offset of 3600 seconds makes 10:00:00.005 local time equal 09:00:00.005 UTC. The 5 ms
        // check that milliseconds are kept and padded to three digits.
        const QDateTime local(QDate(2026, 3, 1), QTime(10, 0, 0, 5), QTimeZone(3600));
        QTest::newRow("page size only") << std::optional<QDateTime>() << std::optional<QDateTime>() << "pageSize=50";
        QTest::newRow("before, converted to UTC")
            << std::optional<QDateTime>(local) << std::optional<QDateTime>()
            << "pageSize=50&before=2026-03-01T09:00:00.005Z";
        // The same instant, already in UTC, must come out with the same text as the converted one
        // above.
        QTest::newRow("after") << std::optional<QDateTime>() << std::optional<QDateTime>(local.toUTC())
                               << "pageSize=50&after=2026-03-01T09:00:00.005Z";
    }
    void getMessagesQuery()
    {
        QFETCH(std::optional<QDateTime>, before);
        QFETCH(std::optional<QDateTime>, after);
        QFETCH(QString, expectedQuery);
        answer(QJsonObject{{"messages", QJsonArray{}}, {"hasMore", false}});
        // Just the two bounds are set below, so the pageSize=50 in every row comes from the
        // default of MessagesQuery.
        MessagesQuery q;
        q.before = before;
        q.after = after;
        run(m_api->getMessages(QStringLiteral("a1"), q));
        QCOMPARE(last().path, QString("/api/agents/a1/messages"));
        // Compared fully decoded, so the test does not depend on whether the colons of the time
        // stamp are escaped on the wire.
        QCOMPARE(last().query.toString(QUrl::FullyDecoded), expectedQuery);
    }

    void sendMessageBody()
    {
        answer(QJsonObject{{"id", "m1"}});
        run(m_api->sendMessage(QStringLiteral("a1"), QStringLiteral("hi")));
        // Without options the body holds the text and content type 0, with no media keys at all.
        QCOMPARE(bodyOf(last()), (QJsonObject{{"content", "hi"}, {"contentType", 0}}));

        SendMessageOptions o;
        o.contentType = 2;
        o.mediaUrl = QStringLiteral("/media/x.png");
        o.mediaBytes = 1234;
        o.mediaItems = {}; // empty: no key
        // Empty text is still sent as an empty string, whereas the empty item list set above
        // leaves no key.
        run(m_api->sendMessage(QStringLiteral("a1"), QString(), o));
        QCOMPARE(bodyOf(last()), (QJsonObject{{"content", ""}, {"contentType", 2}, {"mediaUrl", "/media/x.png"},
                                              {"mediaBytes", 1234}}));

        SendMessageOptions several;
        several.contentType = 2;
        MediaItemPayload a;
        a.mediaUrl = QStringLiteral("/m/a");
        a.mediaMime = QStringLiteral("image/png");
        MediaItemPayload b;
        b.mediaUrl = QStringLiteral("/m/b");
        b.mediaBytes = 7;
        b.mediaFileName = QStringLiteral("b.pdf");
        // The two items set different optional fields: the first has a type but no size or name,
        // the second a size and a name but no type. The comparisons below show that unset fields
        // are left out of each item.
        several.mediaItems = {a, b};
        run(m_api->sendMessage(QStringLiteral("a1"), QStringLiteral("two"), several));
        const QJsonArray items = bodyOf(last()).value("mediaItems").toArray();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].toObject(), (QJsonObject{{"mediaUrl", "/m/a"}, {"mediaMime", "image/png"}}));
        QCOMPARE(items[1].toObject(), (QJsonObject{{"mediaUrl", "/m/b"}, {"mediaBytes", 7}, {"mediaFileName", "b.pdf"}}));
    }

    void publicPathsNeverCarryTheToken()
    {
        // A token is stored first, so that there is one the client could wrongly attach to the
        // calls below.
        run(m_api->saveToken(QStringLiteral("secret-token")));
        answer(QJsonObject{{"token", "t"}, {"user", QJsonObject{}}, {"remaining", 3}, {"enabled", true}});
        run(m_api->login(QStringLiteral("u"), QStringLiteral("p")));
        QCOMPARE(bodyOf(last()), (QJsonObject{{"username", "u"}, {"password", "p"}}));
        run(m_api->registerUser(QStringLiteral("u"), QStringLiteral("D"), QStringLiteral("e@x.io"), QStringLiteral("p")));
        QCOMPARE(bodyOf(last()),
                 (QJsonObject{{"username", "u"}, {"displayName", "D"}, {"email", "e@x.io"}, {"password", "p"}}));
        run(m_api->getQuota());
        run(m_api->forgotPassword(QStringLiteral("e@x.io")));
        run(m_api->resendActivation(QStringLiteral("e@x.io")));
        const QStringList expected{"/api/auth/login", "/api/auth/register", "/api/auth/quota",
                                   "/api/auth/forgot-password", "/api/activation/resend"};
        // Checked before the loop so that its index stays within the recorded requests, and so
        // that an extra request would be noticed.
        QCOMPARE(m_server->requests().size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(m_server->requests()[i].path, expected[i]);
            QVERIFY2(!m_server->requests()[i].hasHeader("Authorization"), qPrintable(expected[i]));
        }
    }

    void tokenReadFromStoreWhenNotCached()
    {
        // Written straight to the store under the client's key, bypassing saveToken, so the new
        // client has nothing cached and must read the store. The last check shows that it then
        // keeps what it read.
        run(m_store->write(QStringLiteral("auth_token"), QStringLiteral("from-store")));
        answer(QJsonObject{});
        run(m_api->getProfile());
        QCOMPARE(last().header("Authorization"), QByteArray("Bearer from-store"));
        QCOMPARE(m_api->cachedToken(), std::optional<QString>(QStringLiteral("from-store")));
    }

    void unauthorizedForgetsTheToken()
    {
        run(m_api->saveToken(QStringLiteral("expired")));
        answer(QJsonObject{{"message", "expired"}}, 401);
        // The 401 has two effects: the caller gets the error with its status and message, and the
        // token disappears from both the cache and the store. If it stayed in the store, the next
        // request would read it back, as the previous test shows.
        const auto err = failure(m_api->getProfile());
        QVERIFY(err);
        QCOMPARE(err->status(), std::optional<int>(401));
        QCOMPARE(err->bodyMessage(), QString("expired"));
        QCOMPARE(m_api->cachedToken(), std::nullopt);
        QCOMPARE(run(m_store->read(QStringLiteral("auth_token"))), std::nullopt);

        answer(QJsonObject{});
        run(m_api->getAgent(QStringLiteral("a")));
        // The request is still sent after the token is forgotten, just without the header.
        QVERIFY(!last().hasHeader("Authorization"));
        // A token saved again is used again.
        run(m_api->saveToken(QStringLiteral("fresh")));
        run(m_api->getAgent(QStringLiteral("a")));
        QCOMPARE(last().header("Authorization"), QByteArray("Bearer fresh"));
    }

    // A 401 answers the request that carried a token; it forgets that token only. A sign-in that
    // stored a new token while an older request (without a token, or with the old one) was still
    // on the wire keeps its session when the late 401 arrives.
    void late401KeepsANewerToken_data()
    {
        QTest::addColumn<QString>("sentWith");
        QTest::newRow("no token") << QString();
        QTest::newRow("older token") << QStringLiteral("old");
    }
    void late401KeepsANewerToken()
    {
        QFETCH(QString, sentWith);
        if (!sentWith.isEmpty())
            run(m_api->saveToken(sentWith));
        // Keeping a copy of the responder after the handler returns leaves the request unanswered
        // until the test chooses to answer it.
        QList<HttpResponder> held;
        m_server->setHandler([&](const HttpRequest&, HttpResponder r) { held << r; });
        // A QCoro task starts running when it is called, so the request is on its way before
        // anything awaits it.
        auto pending = m_api->getProfile();
        // Runs the event loop until the server has the request. The new token must be saved after
        // this point, or the request could go out carrying it.
        QVERIFY(m_server->waitForRequests(1));
        QCOMPARE(last().hasHeader("Authorization"), !sentWith.isEmpty());
        run(m_api->saveToken(QStringLiteral("signed-in")));
        // The late 401 arrives when the cached token is already a different one from the token the
        // request was sent with, which is empty or "old" depending on the row.
        held.first().sendJson(401, QJsonObject{{"message", "unauthorized"}});
        const auto err = failure(std::move(pending));
        QVERIFY(err);
        QCOMPARE(err->status(), std::optional<int>(401));
        QCOMPARE(m_api->cachedToken(), std::optional<QString>(QStringLiteral("signed-in")));
        // The store is checked as well as the cache, since a session wiped there would be lost
        // once the cache is gone.
        QCOMPARE(run(m_store->read(QStringLiteral("auth_token"))),
                 std::optional<QString>(QStringLiteral("signed-in")));
    }

    void originChangeAppliesToTheNextRequest()
    {
        TestHttpServer second;
        QVERIFY(second.listen(&m_cert));
        second.setHandler([](const HttpRequest&, HttpResponder r) { r.sendJson(200, QJsonObject{{"s", 2}}); });
        answer(QJsonObject{{"s", 1}});
        QCOMPARE(run(m_api->getQuota()).value("s").toInt(), 1);
        // The same client is used before and after the save. The origin is therefore looked up for
        // each request and not fixed at construction, and the counts below show one request on
        // each server.
        m_origin->save(second.origin());
        QCOMPARE(run(m_api->getQuota()).value("s").toInt(), 2);
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(second.requests().size(), 1);
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("bodyIsObject");
        // The message is found under a capitalised key, and it is taken from Message, not from
        // Error.
        QTest::newRow("json error body") << 409 << QByteArray(R"({"Message":"taken","Error":"X"})")
                                         << QByteArray("application/json") << int(ApiException::Kind::Http) << "taken"
                                         << true;
        QTest::newRow("html error body") << 502 << QByteArray("<html>bad gateway</html>") << QByteArray("text/html")
                                         << int(ApiException::Kind::Http) << "" << false;
        // A success status is not enough: getQuota expects an object, so a valid JSON array fails
        // with kind Type, as does text that is not JSON.
        QTest::newRow("2xx array where an object is expected")
            << 200 << QByteArray("[1,2]") << QByteArray("application/json") << int(ApiException::Kind::Type) << ""
            << false;
        QTest::newRow("2xx not JSON") << 200 << QByteArray("hello") << QByteArray("text/plain")
                                      << int(ApiException::Kind::Type) << "" << false;
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(bool, bodyIsObject);
        // Captures by copy, so the handler does not depend on the locals of this function.
        m_server->setHandler([=](const HttpRequest&, HttpResponder r) { r.send(status, body, contentType); });
        const auto err = failure(m_api->getQuota());
        QVERIFY(err);
        QCOMPARE(int(err->kind()), kind);
        QCOMPARE(err->bodyMessage(), message);
        QCOMPARE(err->body().isObject(), bodyIsObject);
        // The status is compared for Http failures only; the Type rows make no claim about it.
        if (kind == int(ApiException::Kind::Http))
            QCOMPARE(err->status(), std::optional<int>(status));
    }

    void connectionRefusedAndBadOrigin()
    {
        // Copied before the server is destroyed, because the next step needs an address where
        // nothing answers.
        const QString origin = m_server->origin();
        m_server.reset(); // nothing listens there any more
        m_origin->save(origin);
        auto err = failure(m_api->getQuota());
        QVERIFY(err);
        QCOMPARE(err->kind(), ApiException::Kind::Connection);
        QCOMPARE(err->status(), std::nullopt);

        // Text that cannot serve as an origin must reach the caller as the same Connection kind as
        // a refused connection, not as some other exception.
        m_origin->save(QStringLiteral("not a url at all"));
        err = failure(m_api->getQuota());
        QVERIFY(err);
        QCOMPARE(err->kind(), ApiException::Kind::Connection);
    }

    void timeout()
    {
        RestLimits limits;
        // 300 ms without data ends the request, far below the 60 s that failure() waits, so an
        // empty result would mean the limit did not work.
        limits.inactivityMs = 300;
        m_api->setLimits(limits);
        m_server->setHandler([](const HttpRequest&, HttpResponder) { /* never answers */ });
        const auto err = failure(m_api->getQuota());
        QVERIFY(err);
        QCOMPARE(err->kind(), ApiException::Kind::Timeout);
        QCOMPARE(err->status(), std::nullopt);
    }

    void uploadWithProgress()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/photo.bin";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 3 * 1024 * 1024 is 3145728 bytes, the size given in the answer below.
        f.write(QByteArray(3 * 1024 * 1024, 'x'));
        // Closing flushes the data to disk before the client opens the file by its path.
        f.close();
        run(m_api->saveToken(QStringLiteral("tok")));
        answer(QJsonObject{{"mediaUrl", "/media/abc"}, {"mediaBytes", 3145728}});

        QList<double> fractions;
        const QJsonObject res = run(m_api->uploadFileWithProgress(
            UploadFile{path, QStringLiteral("照片 \"1\".png"), QStringLiteral("image/png")},
            [&](double f) { fractions.append(f); }));
        QCOMPARE(res.value("mediaUrl").toString(), QString("/media/abc"));
        QCOMPARE(last().path, QString("/api/media/upload"));
        QCOMPARE(last().header("Authorization"), QByteArray("Bearer tok"));
        QVERIFY(last().header("Content-Type").startsWith("multipart/form-data"));
        const QByteArray b = last().body;
        QVERIFY(b.contains("name=\"file\""));
        // The double quotes in the name become underscores, as a raw quote would end the quoted
        // filename value early. The Chinese characters travel as plain UTF-8.
        QVERIFY(b.contains(QStringLiteral("filename=\"照片 _1_.png\"").toUtf8()));
        QVERIFY(b.contains("Content-Type: image/png"));
        QVERIFY(b.contains(QByteArray(1024, 'x')));
        QVERIFY(!fractions.isEmpty());
        for (double v : fractions)
            QVERIFY(v >= 0.0 && v <= 1.0);
        // Progress has to end at exactly 1.0, not merely close to it.
        QCOMPARE(fractions.last(), 1.0);
    }

    void uploadOfMissingFile()
    {
        const auto err = failure(m_api->uploadFile(UploadFile{"/nonexistent/x", "x", "text/plain"}));
        QVERIFY(err);
        QCOMPARE(err->kind(), ApiException::Kind::File);
        // The failure comes before anything is sent, so the server has seen no request.
        QCOMPARE(m_server->requests().size(), 0);
    }

    void deleteTokenRetriesOnce()
    {
        run(m_api->saveToken(QStringLiteral("t")));
        // The first removal fails and the second succeeds, so deleteToken returns normally and the
        // entry is gone.
        m_store->failRemoves = 1;
        run(m_api->deleteToken());
        QCOMPARE(run(m_store->read(QStringLiteral("auth_token"))), std::nullopt);

        run(m_api->saveToken(QStringLiteral("t")));
        // Two failures use up the first try and the single retry, so the store's error reaches the
        // caller. The cached token is dropped even then, as the last check shows.
        m_store->failRemoves = 2;
        bool threw = false;
        try {
            run(m_api->deleteToken());
        } catch (const SecureStoreError&) {
            threw = true;
        }
        QVERIFY(threw);
        QCOMPARE(m_api->cachedToken(), std::nullopt);
    }

    // ---- limits ----

    // A server that keeps sending a byte now and then never trips the inactivity time-out; the
    // overall deadline ends the request with a network failure that names the limit.
    void tricklingServerHitsTheDeadline()
    {
        RestLimits limits;
        // The gaps between bytes are 150 ms, far below this 10 s, so the 800 ms deadline is the
        // limit that is reached, after about five bytes.
        limits.inactivityMs = 10'000;
        limits.deadlineMs = 800;
        m_api->setLimits(limits);
        // Declared before the timer, whose slot uses it, so that the timer is destroyed first.
        QList<HttpResponder> open;
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, this, [&] {
            for (auto& r : open)
                r.write(" ");
        });
        trickle.start(150);
        m_server->setHandler([&](const HttpRequest&, HttpResponder r) {
            // Announces a million bytes, so the few that trickle in can never complete the
            // response.
            r.sendHead(200, 1'000'000);
            r.write("{");
            open.append(r);
        });
        const auto err = failure(m_api->getQuota(), 15000);
        QVERIFY(err);
        // A passed deadline is reported as Connection, while the inactivity limit gives Timeout.
        // Code that tells the two apart depends on this.
        QCOMPARE(err->kind(), ApiException::Kind::Connection);
        QCOMPARE(err->status(), std::nullopt);
        QVERIFY2(err->description().contains(QStringLiteral("no complete response within 0.8 s")),
                 qPrintable(err->description()));
        // The deadline is per request: a prompt answer afterwards is fine.
        answer(QJsonObject{{"remaining", 3}});
        QCOMPARE(run(m_api->getQuota()).value("remaining").toInt(), 3);
    }

    void bodyLargerThanTheCap_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::addColumn<int>("status");
        QTest::newRow("length announced") << true << 200;
        QTest::newRow("length not announced") << false << 200;
        // The cap covers error bodies too, and it wins over the status: the failure is of kind
        // Connection with no status, not Http with 500.
        QTest::newRow("error body") << false << 500;
    }
    void bodyLargerThanTheCap()
    {
        QFETCH(bool, announced);
        QFETCH(int, status);
        RestLimits limits;
        // 64 * 1024 is 65536 bytes, which divided by 1048576 gives the 0.0625 MB in the message
        // checked below.
        limits.maxJsonBytes = 64 * 1024;
        m_api->setLimits(limits);
        const QByteArray big = "[\"" + QByteArray(4 * 1024 * 1024, 'x') + "\"]";
        m_server->setHandler([&](const HttpRequest&, HttpResponder r) {
            // A length of -1 means none is announced, so the client can find out only by counting
            // what arrives; closing the connection marks the end of the body.
            r.sendHead(status, announced ? big.size() : -1);
            r.write(big);
            r.close();
        });
        const auto err = failure(m_api->getAgents());
        QVERIFY(err);
        QCOMPARE(err->kind(), ApiException::Kind::Connection);
        QCOMPARE(err->status(), std::nullopt);
        QVERIFY2(err->description().contains(QStringLiteral("larger than the limit of 0.0625 MB")),
                 qPrintable(err->description()));
    }

    void bodyAtTheCapIsRead()
    {
        RestLimits limits;
        limits.maxJsonBytes = 64 * 1024;
        m_api->setLimits(limits);
        // The brackets and quotes take 4 bytes and the filler 65532, together exactly 65536. The
        // cap is therefore inclusive: a body of that size is still read in full.
        const QByteArray exact = "[\"" + QByteArray(64 * 1024 - 4, 'y') + "\"]";
        QCOMPARE(exact.size(), 64 * 1024);
        m_server->setHandler([&](const HttpRequest&, HttpResponder r) { r.send(200, exact); });
        const QJsonArray agents = run(m_api->getAgents());
        QCOMPARE(agents.at(0).toString().size(), 64 * 1024 - 4);
    }

    // The certificate rule of the process-wide HTTP settings.
    void certificateRule()
    {
        answer(QJsonObject{{"remaining", 1}});
        // Uses the same origin and store as m_api and differs in the missing override, so the two
        // results below come down to that switch.
        RestApiService strict(m_origin.get(), m_store.get());
        auto err = failure(strict.getQuota());
        QVERIFY2(err && err->kind() == ApiException::Kind::Connection, "self-signed loopback refused by default");
        QCOMPARE(run(m_api->getQuota()).value("remaining").toInt(), 1);

        // A certificate for another host (127.0.0.2 is not the loopback host by name or by
        // 127.0.0.1, and not the configured origin) is refused even with the switch on.
        QTemporaryDir otherDir;
        const auto other = lvtest::makeSelfSignedCert(otherDir.path(), "other", {"IP:127.0.0.2"});
        TestHttpServer foreign;
        QVERIFY(foreign.listen(&other, QHostAddress(QStringLiteral("127.0.0.2"))));
        foreign.setHandler([](const HttpRequest&, HttpResponder r) { r.sendJson(200, QJsonObject{}); });
        // Using the client's own network manager directly tests the certificate rule on a request
        // that the client did not build.
        QNetworkAccessManager* nam = m_api->networkAccessManager();
        auto* reply = nam->get(QNetworkRequest(QUrl(foreign.origin() + "/x")));
        // finished is emitted from the event loop, which first runs in the wait below, so the spy
        // is in place in time.
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        reply->deleteLater();
        // ... but accepted when it is the configured origin's host.
        m_origin->save(foreign.origin());
        // The foreign server answers with an empty object, so a size of 0 means that the call
        // succeeded.
        QCOMPARE(run(m_api->getQuota()).size(), 0);

        // Rule table without sockets.
        const QList<QSslError> untrusted{QSslError(QSslError::SelfSignedCertificate)};
        // Expiry is a different error from a missing chain of trust, and the switch does not
        // excuse it, even for localhost.
        const QList<QSslError> expired{QSslError(QSslError::CertificateExpired)};
        const QString trusted = QStringLiteral("api.example.com");
        const _DevHttpOverrides dev(true);
        QVERIFY(dev.acceptsUntrusted("localhost", untrusted));
        // The third argument names the configured host. The same host is refused without it, and
        // another host is refused despite it.
        QVERIFY(dev.acceptsUntrusted("api.example.com", untrusted, trusted));
        QVERIFY(!dev.acceptsUntrusted("api.example.com", untrusted));
        QVERIFY(!dev.acceptsUntrusted("evil.example.com", untrusted, trusted));
        QVERIFY(!dev.acceptsUntrusted("localhost", expired));
        QVERIFY(!_DevHttpOverrides().acceptsUntrusted("localhost", untrusted));
    }

    // The development option is off unless the environment switches it on.
    void developmentOptionFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value"); // empty: unset
        QTest::addColumn<bool>("allowed");
        QTest::newRow("unset") << QByteArray() << false;
        QTest::newRow("1") << QByteArray("1") << true;
        // Surrounding spaces and capital letters do not stop the value from being recognised.
        QTest::newRow("ON with spaces") << QByteArray(" ON ") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("other text") << QByteArray("please") << false;
    }
    void developmentOptionFromTheEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, allowed);
        if (value.isEmpty())
            qunsetenv(_DevHttpOverrides::kEnvSwitch);
        else
            qputenv(_DevHttpOverrides::kEnvSwitch, value);
        // The environment is read at the time of the call, so the value set just above takes
        // effect within this process.
        QCOMPARE(_DevHttpOverrides::fromEnvironment().allowUntrusted(), allowed);
        // Leaves the variable unset, so that the value does not carry over into whatever runs next
        // in this process.
        qunsetenv(_DevHttpOverrides::kEnvSwitch);
    }
};

int main(int argc, char** argv)
{
    // Event loop, timers and network classes need an application object. It is created before the
    // fixture and so also outlives it.
    QCoreApplication app(argc, argv);
    TstApiService t;
    // The number of failed tests becomes the exit code, so 0 means that all passed.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_api_service.moc"
