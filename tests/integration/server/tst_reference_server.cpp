// Contract tests of the reference service (lumenvale-server): each REST endpoint family, the hub
// at the wire level, the simulated agents' reply road, admin calls and fault injection, and
// persistence across a restart. The service runs as its own process with real TLS and SQLite.

#include "hub_test_client.h"
#include "reference_server.h"

#include "hub/hub_protocol.h"
#include "multipart.h"

#include <QBuffer>
#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

using lvtest::ReferenceServer;
using Reply = ReferenceServer::Reply;

namespace {

// Pairs go in through insert, so a key listed twice keeps its last value. The order of the pairs
// does not reach the wire, because QJsonObject keeps its keys sorted. Since a value may itself be
// an object or an array, calls can be nested, as restFaults does for the body of a fault.
QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> pairs)
{
    QJsonObject o;
    for (const auto& p : pairs)
        o.insert(p.first, p.second);
    return o;
}

// Builds a form with exactly one part. The boundary comes in bare; the leading dashes are added
// here, so "b" becomes "--b" at the start and "--b--" at the end. Names and MIME type are pasted
// in unescaped: a quote or line break in them changes the part's headers, which
// mediaUploadAndDownload uses on purpose. The data must not contain a line break followed by the
// dashed boundary, or the part would end early.
QByteArray multipartBody(const QByteArray& boundary, const QString& partName, const QString& fileName,
                         const QByteArray& mime, const QByteArray& data)
{
    QByteArray body = "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + partName.toUtf8() + "\"; filename=\"" + fileName.toUtf8() + "\"\r\n";
    body += "Content-Type: " + mime + "\r\n\r\n";
    body += data;
    // The line break in front of the closing delimiter belongs to the delimiter, not to the data.
    // Without it the last data bytes and the dashes would run together and the end of the part
    // could not be found.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named like another
// plus "_data" feeds it rows. Most slots share the one service process behind m_server, so its
// accounts, settings and files pile up over the run. Two rules follow: a test that needs an
// account registers a user name of its own, and a test that changes a server-wide setting puts it
// back. The restart and demo tests use a process of their own.
class TestReferenceServer : public QObject {
    Q_OBJECT

private:
    // The short agent step keeps the simulated replies well inside the waits of the hub tests. The
    // 300 ms keep-alive lets hubFramingAndInvocations see a ping within its 3000 ms limit, and
    // hubDropsAndSilence picks its 800 ms pause to be longer than two such intervals. Change these
    // numbers together with those waits.
    ReferenceServer m_server{{QStringLiteral("--agent-step-ms"), QStringLiteral("10"), QStringLiteral("--keep-alive-ms"),
                              QStringLiteral("300")}};

    // Hands back the whole reply rather than the parsed object, so that callers can check refusals
    // such as 400, 401 and 413 as well as success. "file" is the part name the service accepts;
    // uploadRejectsBadInput passes another name to get a 400.
    Reply upload(const QString& token, const QString& fileName, const QByteArray& mime, const QByteArray& data,
                 const QString& partName = QStringLiteral("file"))
    {
        // A fixed boundary will do as long as no test payload holds the same text after a line
        // break. The Content-Type header must name the same value as the body, so both are built
        // from this one variable.
        const QByteArray boundary = "lvBoundary7d93";
        return m_server.send("POST", QStringLiteral("/api/media/upload"),
                             multipartBody(boundary, partName, fileName, mime, data),
                             {{"Content-Type", "multipart/form-data; boundary=" + boundary},
                              {"Authorization", "Bearer " + token.toLatin1()}});
    }

    // Sends as the user. Anything but a 200 comes back as an empty object, so the helper itself
    // does not fail the test: a refused send shows up at the caller as an empty id or through
    // isEmpty(). Tests that care about the status code use m_server directly.
    QJsonObject send(const QString& token, const QString& agentId, const QJsonObject& body)
    {
        const Reply r = m_server.request("POST", QStringLiteral("/api/agents/%1/messages").arg(agentId), body, token);
        return r.status == 200 ? r.object() : QJsonObject();
    }

    // Returns the messages oldest first, so first() is the earliest message of the chat and last()
    // the newest. A reply without a messages array also yields an empty array. The query, when
    // given, is appended as it is and so has to bring its own question mark.
    QJsonArray history(const QString& token, const QString& agentId, const QString& query = {})
    {
        return m_server.request("GET", QStringLiteral("/api/agents/%1/messages%2").arg(agentId, query), QJsonValue::Undefined, token)
            .object()
            .value(QStringLiteral("messages"))
            .toArray();
    }

private slots:
    // Qt Test calls this before the other slots and skips them when it fails, so a service that
    // does not start gives one clear error, with the text from lastError(), and not a failure per
    // test.
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
        QVERIFY(m_server.origin().startsWith(QLatin1String("https://127.0.0.1:")));
        QVERIFY(!m_server.adminSecret().isEmpty());
    }

    // --- wire parsers ------------------------------------------------------------------------------

    void recordFraming()
    {
        // The buffer is the parser's memory between calls: takeRecords returns the records that
        // are complete, without their 0x1e terminator, and leaves the unfinished tail behind for
        // the next message.
        QString buffer;
        // two records in one message, then one record split across two messages
        QCOMPARE(lvs::hub::takeRecords(buffer, QStringLiteral("{\"type\":6}\x1e{\"type\":1}\x1e{\"ty")),
                 (QStringList{QStringLiteral("{\"type\":6}"), QStringLiteral("{\"type\":1}")}));
        // The tail {"ty is kept. When pe":7} and its terminator arrive, the two halves join into
        // {"type":7} and the buffer is empty again.
        QCOMPARE(buffer, QStringLiteral("{\"ty"));
        QCOMPARE(lvs::hub::takeRecords(buffer, QStringLiteral("pe\":7}\x1e")), QStringList{QStringLiteral("{\"type\":7}")});
        QVERIFY(buffer.isEmpty());
    }

    // Runs one form through both parsers. parseMultipart works on a byte array and hands out the
    // data of each part; scanMultipart reads a device in chunks and reports where the data lies,
    // as offset and size. Both have to agree on where a part begins and ends.
    void multipartParsing()
    {
        const QByteArray body = "--xx\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n"
                                "--xx\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"; "
                                "filename*=UTF-8''%E6%8A%A5%E5%91%8A.txt\r\nContent-Type: text/plain\r\n\r\n"
                                "line1\r\nline2\r\n--xx--\r\n";
        // The header may carry the boundary in quotes; they are not part of the value and must be
        // gone before it is compared with the body.
        QCOMPARE(lvs::multipartBoundary("multipart/form-data; boundary=\"xx\""), QByteArray("xx"));
        QList<lvs::FormPart> parts;
        QVERIFY(lvs::parseMultipart(body, "xx", &parts));
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[1].name, QStringLiteral("file"));
        // The part has both a plain filename and a filename* in the encoded form, and the encoded
        // one wins. The six escaped bytes are the UTF-8 form of the two Chinese characters, three
        // bytes each.
        QCOMPARE(parts[1].fileName, QStringLiteral("报告.txt"));
        // The line break between the two lines is data and stays, while the one right before the
        // delimiter is dropped.
        QCOMPARE(parts[1].data, QByteArray("line1\r\nline2"));
        // A body that stops without a closing delimiter is a failure as a whole. A truncated
        // upload must not pass for a shorter file.
        QVERIFY(!lvs::parseMultipart("--xx\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nno end", "xx", &parts));

        // Read from a device in chunks of every small size (delimiters and header ends split across
        // reads, a near-delimiter "\r\n--x" inside the data): the same parts at the same offsets.
        const QByteArray streamed = "preamble\r\n" + body.left(body.indexOf("line1")) + "a\r\n--x\r\n--xy" + body.mid(body.indexOf("\r\n--xx--"));
        // The file data is now "a", then "--x" and "--xy" on lines of their own, both of which
        // begin like the delimiter "--xx" but are not it. With its leading line break the
        // delimiter is 6 bytes long, so chunks of 1, 2, 3 and 5 bytes can never hold it whole, and
        // a scanner that looked at one chunk at a time would miss it.
        for (qint64 chunk : {1, 2, 3, 5, 7, 64}) {
            QBuffer device;
            device.setData(streamed);
            QVERIFY(device.open(QIODevice::ReadOnly));
            QList<lvs::FormPartRange> ranges;
            // The chunk size is the failure message, as otherwise nothing would tell which pass of
            // the loop went wrong.
            QVERIFY2(lvs::scanMultipart(&device, "xx", &ranges, chunk), qPrintable(QString::number(chunk)));
            QCOMPARE(ranges.size(), 2);
            QCOMPARE(ranges[0].name, QStringLiteral("note"));
            // Offsets count from the start of the device, preamble included. For the first part
            // that is 10 bytes of preamble, 6 of delimiter line, 43 of header and 4 of line
            // breaks, so the range is offset 63, size 2. Cutting the stream there proves the
            // numbers without writing them down.
            QCOMPARE(streamed.mid(ranges[0].offset, ranges[0].size), QByteArray("hi"));
            QCOMPARE(ranges[1].contentType, QByteArray("text/plain"));
            QCOMPARE(streamed.mid(ranges[1].offset, ranges[1].size), QByteArray("a\r\n--x\r\n--xy"));
        }
        // a part header that never ends is refused without reading the rest of a large body
        QBuffer endless;
        // About one mebibyte of filler follows a header that has no line break, so the end of the
        // header is never found.
        endless.setData("--xx\r\nContent-Disposition: form-data; name=\"f\"" + QByteArray(1 << 20, 'h'));
        QVERIFY(endless.open(QIODevice::ReadOnly));
        QList<lvs::FormPartRange> none;
        QVERIFY(!lvs::scanMultipart(&endless, "xx", &none, 4096));
        // Reading goes on in chunks of 4096 bytes, and the device is larger than 1 << 20 bytes. A
        // position below that mark shows that the scan gave up early and did not read through to
        // the end first.
        QVERIFY(endless.pos() < (1 << 20));
    }

    // Each row is one rule. Both kinds of slash separate folders whatever system the service runs
    // on, and what follows the last one is kept. A name with nothing usable left becomes "file",
    // while non-ASCII letters pass unchanged.
    void fileNameCleaning_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        QTest::newRow("unix traversal") << "../../etc/passwd" << "passwd";
        QTest::newRow("windows path") << "C:\\Users\\x\\report.pdf" << "report.pdf";
        // The literal is split after \x01 because a hex escape takes as many hex digits as follow:
        // unsplit, the "b" would become part of the escape. The two control characters and the
        // line break are dropped, not replaced, which gives "abc.txt".
        QTest::newRow("control chars") << QStringLiteral("a\x01" "b\nc\x7f.txt") << "abc.txt";
        QTest::newRow("dot dot") << ".." << "file";
        QTest::newRow("empty") << "" << "file";
        QTest::newRow("chinese") << "周报.docx" << "周报.docx";
    }
    void fileNameCleaning()
    {
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        QCOMPARE(lvs::cleanFileName(raw), clean);
    }

    // --- accounts ----------------------------------------------------------------------------------

    void registerRejectsInvalidFields_data()
    {
        // The column holds raw bytes rather than a JSON object, since two of the rows cannot be
        // written as an object at all.
        QTest::addColumn<QByteArray>("body");
        const auto row = [](const char* name, const QJsonObject& o) {
            QTest::newRow(name) << QJsonDocument(o).toJson(QJsonDocument::Compact);
        };
        // Each row made with the helpers below changes one field of this valid body, so a 400 can
        // have just one cause. If the rules of the service change, this body must stay valid, or
        // the rows would pass for the wrong reason.
        const QJsonObject good = obj({{"username", "valid_user"}, {"displayName", "V"}, {"email", "v@example.com"},
                                      {"password", "password-1"}});
        auto with = [&good](const char* key, const QJsonValue& v) {
            QJsonObject o = good;
            o.insert(QLatin1String(key), v);
            return o;
        };
        auto without = [&good](const char* key) {
            QJsonObject o = good;
            o.remove(QLatin1String(key));
            return o;
        };
        row("missing username", without("username"));
        row("username too short", with("username", "ab"));
        row("username too long", with("username", QString(51, QLatin1Char('u'))));
        row("control character in username", with("username", "ab\u0007cd"));
        row("number as username", with("username", 12345));
        // Three spaces, not an empty string: a display name made of blanks counts as missing.
        row("empty display name", with("displayName", "   "));
        row("bad e-mail", with("email", "not-an-email"));
        row("short password", with("password", "short"));
        row("password as array", with("password", QJsonArray{1, 2}));
        QTest::newRow("not json") << QByteArray("{username:");
        QTest::newRow("json array") << QByteArray("[1,2]");
    }
    void registerRejectsInvalidFields()
    {
        QFETCH(QByteArray, body);
        // Uses send with ready bytes and not request, which takes a JSON value and could not carry
        // the malformed bodies. The Content-Type is given so that the refusal is about the content
        // and not about its type.
        const Reply r = m_server.send("POST", QStringLiteral("/api/auth/register"), body, {{"Content-Type", "application/json"}});
        QCOMPARE(r.status, 400);
        QVERIFY(!r.object().value(QStringLiteral("message")).toString().isEmpty());
    }

    // One story told in order, where each step needs the state left by the one before: register,
    // collide with the taken names, sign in before activation, activate, sign in again, then check
    // the token and what is on disk.
    void registrationLoginAndActivation()
    {
        const QJsonObject account = obj({{"username", "alice"}, {"displayName", "爱丽丝"}, {"email", "alice@example.com"},
                                         {"password", "alice-pass-1"}});
        Reply r = m_server.request("POST", QStringLiteral("/api/auth/register"), account);
        QCOMPARE(r.status, 200);
        const QString token = r.object().value(QStringLiteral("token")).toString();
        QCOMPARE(token.size(), 64); // 256 random bits
        const QJsonObject user = r.object().value(QStringLiteral("user")).toObject();
        // These fields have to be strings in the reply. The key is the failure message, so that a
        // missing field is named.
        for (const char* key : {"id", "username", "displayName", "createdAt"})
            QVERIFY2(user.value(QLatin1String(key)).isString(), key);
        QCOMPARE(user.value(QStringLiteral("displayName")).toString(), QStringLiteral("爱丽丝"));

        // taken username, taken e-mail (in another case)
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/auth/register"), account).status, 409);
        // The user name is changed too, so the 409 can only come from the e-mail address. It
        // differs from the registered one in upper case alone, which shows that addresses are
        // compared without regard to case.
        QJsonObject sameEmail = account;
        sameEmail.insert(QStringLiteral("username"), QStringLiteral("alice2"));
        sameEmail.insert(QStringLiteral("email"), QStringLiteral("ALICE@example.com"));
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/auth/register"), sameEmail).status, 409);

        // not yet activated: sign-in works with the hint
        const QJsonObject login = obj({{"username", "alice"}, {"password", "alice-pass-1"}});
        r = m_server.request("POST", QStringLiteral("/api/auth/login"), login);
        QCOMPARE(r.status, 200);
        // The flag is sent while activation is outstanding and left out afterwards, so the check
        // after activation looks for the absence of the key and not for false.
        QCOMPARE(r.object().value(QStringLiteral("activationRequired")), QJsonValue(true));

        // the activation link is "mailed" to the log; following it activates the account
        const QString link = m_server.admin("GET", QStringLiteral("/admin/users/alice/links")).object()
                                 .value(QStringLiteral("activationUrl")).toString();
        // The link is absolute. The client calls take a path on the service, so the origin is cut
        // off with mid() before the link is followed.
        QVERIFY(link.startsWith(m_server.origin() + QStringLiteral("/api/activation/activate?token=")));
        QVERIFY(!m_server.waitForOutput(QStringLiteral("Activation link for alice")).isEmpty());
        QCOMPARE(m_server.request("GET", link.mid(m_server.origin().size())).status, 200);
        // The same link again gives 400: activation uses the token up.
        QCOMPARE(m_server.request("GET", link.mid(m_server.origin().size())).status, 400); // used
        r = m_server.request("POST", QStringLiteral("/api/auth/login"), login);
        QCOMPARE(r.status, 200);
        // Signing in with the same body as before now gives no hint, which proves that following
        // the link changed the stored account.
        QVERIFY(!r.object().contains(QStringLiteral("activationRequired")));

        // me with and without a valid token
        r = m_server.request("GET", QStringLiteral("/api/auth/me"), QJsonValue::Undefined, token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/auth/me")).status, 401);
        // The text goes out as a bearer token and has to be treated as one more unknown token:
        // 401, not a match and not a server error.
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/auth/me"), QJsonValue::Undefined, QStringLiteral("x' OR 1=1 --")).status, 401);

        // wrong password
        r = m_server.request("POST", QStringLiteral("/api/auth/login"), obj({{"username", "alice"}, {"password", "nope-nope"}}));
        QCOMPARE(r.status, 401);
        QVERIFY(!r.object().value(QStringLiteral("message")).toString().isEmpty());

        // the password is stored hashed, never in the clear
        QFile db(m_server.dataDir() + QStringLiteral("/lumenvale.db"));
        QVERIFY(db.open(QIODevice::ReadOnly));
        // The service is still running, and with SQLite's write-ahead log recent rows may sit in
        // the -wal file and not yet in the database. Searching the main file alone could miss the
        // rows written above. If there is no such file, the lambda adds nothing.
        const QByteArray bytes = db.readAll() + [this] {
            QFile wal(m_server.dataDir() + QStringLiteral("/lumenvale.db-wal"));
            return wal.open(QIODevice::ReadOnly) ? wal.readAll() : QByteArray();
        }();
        QVERIFY(!bytes.contains("alice-pass-1"));
        // The session token is held to the same rule as the password: its plain text must not be
        // found on disk either.
        QVERIFY(!bytes.contains(token.toLatin1()));
    }

    // The right password is used, so the 403 comes from the freeze and not from the sign-in data.
    // The reply carries a fixed error code for programs, a message for people, and the address
    // that the resend call needs.
    void frozenAccount()
    {
        m_server.createUser(QStringLiteral("frosty"));
        QCOMPARE(m_server.admin("POST", QStringLiteral("/admin/users/frosty"), obj({{"frozen", true}})).status, 200);
        const Reply r = m_server.request("POST", QStringLiteral("/api/auth/login"),
                                         obj({{"username", "frosty"}, {"password", "secret-123"}}));
        QCOMPARE(r.status, 403);
        QCOMPARE(r.object().value(QStringLiteral("error")).toString(), QStringLiteral("ACCOUNT_FROZEN"));
        QCOMPARE(r.object().value(QStringLiteral("email")).toString(), QStringLiteral("frosty@example.com"));
        QVERIFY(!r.object().value(QStringLiteral("message")).toString().isEmpty());
        // resending the activation e-mail and following the link unfreezes it
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/activation/resend"), obj({{"email", "frosty@example.com"}})).status, 200);
        // The link is fetched after the resend, so it is one that is valid now. Following it both
        // activates and unfreezes the account, as the sign-in below shows.
        const QString link = m_server.admin("GET", QStringLiteral("/admin/users/frosty/links")).object()
                                 .value(QStringLiteral("activationUrl")).toString();
        QCOMPARE(m_server.request("GET", link.mid(m_server.origin().size())).status, 200);
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/auth/login"),
                                  obj({{"username", "frosty"}, {"password", "secret-123"}})).status, 200);
    }

    // Covers two flows. The quota part changes a setting of the shared service and must restore it
    // before another account is made; the password part then walks through request, form, reset
    // and the end of old sessions.
    void quotaAndForgottenPassword()
    {
        Reply r = m_server.request("GET", QStringLiteral("/api/auth/quota"));
        QCOMPARE(r.status, 200);
        QVERIFY(r.object().value(QStringLiteral("remaining")).isDouble());
        QCOMPARE(r.object().value(QStringLiteral("enabled")), QJsonValue(true));
        // quota used up -> 429
        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/config"), obj({{"registerDailyQuota", 0}})).status == 200);
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/auth/quota")).object().value(QStringLiteral("remaining")).toInt(), 0);
        // The body is valid and its names are free, so the 429 can only come from the quota of 0.
        r = m_server.request("POST", QStringLiteral("/api/auth/register"),
                             obj({{"username", "late_user"}, {"displayName", "L"}, {"email", "late@example.com"}, {"password", "password-1"}}));
        QCOMPARE(r.status, 429);
        // Back to 50 before the next account is made. The quota applies to the whole service, so
        // left at 0 it would refuse the registrations of later tests as well.
        m_server.admin("POST", QStringLiteral("/admin/config"), obj({{"registerDailyQuota", 50}}));

        // forgot password: the same answer for unknown addresses, a link for known ones
        const QString oldToken = m_server.createUser(QStringLiteral("forgetful"));
        // An address without an account gets the same 200 as one with an account, so the reply
        // does not tell who is registered. An address that is not one at all is still a 400, as
        // that gives nothing away.
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/auth/forgot-password"), obj({{"email", "nobody@example.com"}})).status, 200);
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/auth/forgot-password"), obj({{"email", "bad"}})).status, 400);
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/auth/forgot-password"), obj({{"email", "forgetful@example.com"}})).status, 200);
        const QString link = m_server.admin("GET", QStringLiteral("/admin/users/forgetful/links")).object()
                                 .value(QStringLiteral("resetUrl")).toString();
        const QString token = QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("token"));
        // Opening the form must not use the token up, because the reset below still needs it.
        QCOMPARE(m_server.request("GET", QUrl(link).path() + QStringLiteral("?token=") + token).status, 200); // the form
        // A refused password leaves the token valid: the next call succeeds with the same one.
        // Someone who picks too short a password can try again without asking for a new mail.
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/auth/reset-password"), obj({{"token", token}, {"password", "short"}})).status, 400);
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/auth/reset-password"), obj({{"token", token}, {"password", "brand-new-pass"}})).status, 200);
        // After one successful reset the token is spent, even for the same new password.
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/auth/reset-password"), obj({{"token", token}, {"password", "brand-new-pass"}})).status, 400);
        // old sessions end, the new password works, the old one does not
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/auth/me"), QJsonValue::Undefined, oldToken).status, 401);
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/auth/login"), obj({{"username", "forgetful"}, {"password", "brand-new-pass"}})).status, 200);
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/auth/login"), obj({{"username", "forgetful"}, {"password", "secret-123"}})).status, 401);
    }

    // --- agents and pairing ------------------------------------------------------------------------

    void pairingCodes_data()
    {
        // The column is a QJsonValue so that rows can hold the wrong type, such as a number, and
        // also Undefined, which stands for leaving the key out.
        QTest::addColumn<QJsonValue>("code");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown") << QJsonValue(QStringLiteral("000000")) << 400;
        QTest::newRow("letters") << QJsonValue(QStringLiteral("12a456")) << 400;
        QTest::newRow("five digits") << QJsonValue(QStringLiteral("12345")) << 400;
        QTest::newRow("number") << QJsonValue(123456) << 400;
        QTest::newRow("sql-like") << QJsonValue(QStringLiteral("1' OR '1'='1")) << 400;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 400;
    }
    void pairingCodes()
    {
        QFETCH(QJsonValue, code);
        QFETCH(int, status);
        // The slot runs once per row and a user name can be taken once, so the name comes from the
        // row's tag. Spaces and hyphens become underscores: "sql-like" gives pairer_sql_like,
        // "five digits" gives pairer_five_digits.
        const QString token = m_server.createUser(QStringLiteral("pairer_%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('-'), QLatin1Char('_')));
        QJsonObject body;
        // The row "missing" sends an empty object, which has to be refused in the same way as a
        // wrong code, with a message.
        if (!code.isUndefined())
            body.insert(QStringLiteral("code"), code);
        const Reply r = m_server.request("POST", QStringLiteral("/api/pairing/bind"), body, token);
        QCOMPARE(r.status, status);
        QVERIFY(!r.object().value(QStringLiteral("message")).toString().isEmpty());
    }

    // Takes one agent through its life as its owner sees it: pair, read, rename, new key, pair
    // again, delete. In between, a second user tries the same calls.
    void agentsLifecycle()
    {
        const QString token = m_server.createUser(QStringLiteral("bob"));
        const QString code = m_server.admin("POST", QStringLiteral("/admin/pairing-codes"), obj({{"agentName", "助手 Bob"}}))
                                 .object().value(QStringLiteral("code")).toString();
        // The code is a JSON string of six digits, so leading zeros survive.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(code).hasMatch());
        Reply r = m_server.request("POST", QStringLiteral("/api/pairing/bind"), obj({{"code", code}}), token);
        QCOMPARE(r.status, 200);
        const QJsonObject agent = r.object().value(QStringLiteral("agent")).toObject();
        const QString id = agent.value(QStringLiteral("id")).toString();
        QCOMPARE(agent.value(QStringLiteral("name")).toString(), QStringLiteral("助手 Bob"));
        QCOMPARE(agent.value(QStringLiteral("isOnline")), QJsonValue(true));
        for (const char* key : {"id", "name", "apiKey", "avatarBase64", "createdAt"})
            QVERIFY2(agent.value(QLatin1String(key)).isString(), key);
        // These keys have to be present but may be null, so they are checked with contains and not
        // for a type: a new agent may have no description yet.
        for (const char* key : {"description", "avatarUrl", "lastSeenAt"})
            QVERIFY2(agent.contains(QLatin1String(key)), key);
        QVERIFY(agent.value(QStringLiteral("isInGracePeriod")).isBool());
        // a code works once; an expired code never
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/pairing/bind"), obj({{"code", code}}), token).status, 400);
        // A lifetime of -1 second makes a code that has already run out when it is created, so the
        // test needs no waiting.
        const QString expired = m_server.admin("POST", QStringLiteral("/admin/pairing-codes"), obj({{"expiresInSeconds", -1}}))
                                    .object().value(QStringLiteral("code")).toString();
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/pairing/bind"), obj({{"code", expired}}), token).status, 400);

        // list, get, update
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/agents"), QJsonValue::Undefined, token).array().size(), 1);
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/agents/") + id, QJsonValue::Undefined, token).object()
                     .value(QStringLiteral("id")).toString(), id);
        // Blanks around the name are cut before it is stored. A name that is nothing but blanks
        // ends up empty that way, which is the 400 further down.
        r = m_server.request("PUT", QStringLiteral("/api/agents/") + id, obj({{"name", "  新名字  "}, {"description", "desc"}}), token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("name")).toString(), QStringLiteral("新名字"));
        QCOMPARE(r.object().value(QStringLiteral("description")).toString(), QStringLiteral("desc"));
        r = m_server.request("PUT", QStringLiteral("/api/agents/") + id, obj({{"name", "n"}, {"description", QJsonValue()}}), token);
        // An explicit null clears the description. isNull() is false for a key that is absent, so
        // the reply has to carry the key with a null in it.
        QVERIFY(r.object().value(QStringLiteral("description")).isNull());
        QCOMPARE(m_server.request("PUT", QStringLiteral("/api/agents/") + id, obj({{"name", "   "}}), token).status, 400);
        QCOMPARE(m_server.request("PUT", QStringLiteral("/api/agents/") + id, obj({{"name", "n"}, {"description", 5}}), token).status, 400);

        // regenerate the key; re-pair the same agent with a new code
        const QString oldKey = agent.value(QStringLiteral("apiKey")).toString();
        r = m_server.request("POST", QStringLiteral("/api/agents/%1/regenerate-key").arg(id), QJsonValue::Undefined, token);
        QCOMPARE(r.status, 200);
        // The key is read back with a new request, which proves that it was stored and not just
        // returned.
        const QString newKey = m_server.request("GET", QStringLiteral("/api/agents/") + id, QJsonValue::Undefined, token)
                                   .object().value(QStringLiteral("apiKey")).toString();
        QVERIFY(newKey != oldKey && !newKey.isEmpty());
        // Pairing with an agentId attaches the code to an agent that exists. The same id in the
        // reply and a list that still has one entry show that no second agent was made.
        const QString rebindCode = m_server.admin("POST", QStringLiteral("/admin/pairing-codes")).object().value(QStringLiteral("code")).toString();
        r = m_server.request("POST", QStringLiteral("/api/pairing/bind"), obj({{"code", rebindCode}, {"agentId", id}}), token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("agent")).toObject().value(QStringLiteral("id")).toString(), id);
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/agents"), QJsonValue::Undefined, token).array().size(), 1);

        // another user sees none of it
        const QString other = m_server.createUser(QStringLiteral("mallory"));
        // Someone else's agent answers 404 and not 403, just like an id that does not exist, so
        // the reply does not reveal that the agent is there.
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/agents/") + id, QJsonValue::Undefined, other).status, 404);
        QCOMPARE(m_server.request("PUT", QStringLiteral("/api/agents/") + id, obj({{"name", "x"}}), other).status, 404);
        QCOMPARE(m_server.request("DELETE", QStringLiteral("/api/agents/") + id, QJsonValue::Undefined, other).status, 404);
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/agents/%1/messages").arg(id), QJsonValue::Undefined, other).status, 404);
        // An unknown code alone gives 400, as in pairingCodes. The 404 here shows that the
        // ownership of the agent is settled before the code is looked at.
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/pairing/bind"), obj({{"code", "123456"}, {"agentId", id}}), other).status, 404);

        // delete
        QCOMPARE(m_server.request("DELETE", QStringLiteral("/api/agents/") + id, QJsonValue::Undefined, token).status, 200);
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/agents/") + id, QJsonValue::Undefined, token).status, 404);
        QVERIFY(m_server.request("GET", QStringLiteral("/api/agents"), QJsonValue::Undefined, token).array().isEmpty());
        // no token
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/agents")).status, 401);
    }

    // --- messages ----------------------------------------------------------------------------------

    void messagePaging()
    {
        // Agents created with false as the last argument send no replies in these tests. The exact
        // lists and sizes below depend on that.
        const QString token = m_server.createUser(QStringLiteral("pager"));
        const QString agentId = m_server.createAgent(QStringLiteral("pager"), QStringLiteral("Quiet"), false)
                                    .value(QStringLiteral("id")).toString();
        QList<QJsonObject> sent;
        // Seven messages, m0 to m6. Their sentAt values serve as page cursors, so they have to
        // differ: if two messages shared a time, a page cut at that time would lose or repeat one
        // of them.
        for (int i = 0; i < 7; ++i)
            sent << send(token, agentId, obj({{"content", QStringLiteral("m%1").arg(i)}}));
        QCOMPARE(sent.last().value(QStringLiteral("content")).toString(), QStringLiteral("m6"));
        const auto contents = [](const QJsonArray& a) {
            QStringList out;
            for (const QJsonValue& v : a)
                out << v.toObject().value(QStringLiteral("content")).toString();
            return out;
        };
        // Without a cursor the newest page comes back, but sorted from old to new: three of seven
        // gives m4, m5, m6, and hasMore is true because m0 to m3 remain.
        Reply r = m_server.request("GET", QStringLiteral("/api/agents/%1/messages?pageSize=3").arg(agentId), QJsonValue::Undefined, token);
        QCOMPARE(contents(r.object().value(QStringLiteral("messages")).toArray()), (QStringList{"m4", "m5", "m6"}));
        QCOMPARE(r.object().value(QStringLiteral("hasMore")), QJsonValue(true));
        // The cursor is exclusive: the time of m4 gives m1, m2, m3 and not m4 itself. That lets a
        // client pass the time of its oldest message and get no duplicates. The value is
        // percent-encoded because it goes into a query string.
        const QString before = QString::fromLatin1(QUrl::toPercentEncoding(sent[4].value(QStringLiteral("sentAt")).toString()));
        // The arg() call with two values fills both places in one pass. An escape such as %3A
        // inside the encoded time is therefore not mistaken for a place marker, as could happen
        // with further arg() calls after it.
        r = m_server.request("GET", QStringLiteral("/api/agents/%1/messages?pageSize=3&before=%2").arg(agentId, before), QJsonValue::Undefined, token);
        QCOMPARE(contents(r.object().value(QStringLiteral("messages")).toArray()), (QStringList{"m1", "m2", "m3"}));
        QCOMPARE(r.object().value(QStringLiteral("hasMore")), QJsonValue(true));
        const QString first = QString::fromLatin1(QUrl::toPercentEncoding(sent[1].value(QStringLiteral("sentAt")).toString()));
        // Before m1 there is just m0. The page is shorter than asked for, and hasMore turns false.
        r = m_server.request("GET", QStringLiteral("/api/agents/%1/messages?pageSize=3&before=%2").arg(agentId, first), QJsonValue::Undefined, token);
        QCOMPARE(contents(r.object().value(QStringLiteral("messages")).toArray()), QStringList{"m0"});
        QCOMPARE(r.object().value(QStringLiteral("hasMore")), QJsonValue(false));
        const QString after = QString::fromLatin1(QUrl::toPercentEncoding(sent[2].value(QStringLiteral("sentAt")).toString()));
        r = m_server.request("GET", QStringLiteral("/api/agents/%1/messages?pageSize=200&after=%2").arg(agentId, after), QJsonValue::Undefined, token);
        QCOMPARE(contents(r.object().value(QStringLiteral("messages")).toArray()), (QStringList{"m3", "m4", "m5", "m6"}));
        // With after, a short page starts at the oldest match: m3 and m4, not m5 and m6. A client
        // that catches up moves forward page by page and leaves no gap.
        r = m_server.request("GET", QStringLiteral("/api/agents/%1/messages?pageSize=2&after=%2").arg(agentId, after), QJsonValue::Undefined, token);
        QCOMPARE(contents(r.object().value(QStringLiteral("messages")).toArray()), (QStringList{"m3", "m4"}));
        // Values that cannot be used are refused rather than ignored. The last one has the right
        // shape for a time but an impossible month and day, so a check of the pattern alone would
        // let it through.
        for (const QString& bad : {QStringLiteral("pageSize=abc"), QStringLiteral("pageSize=0"), QStringLiteral("before=yesterday"),
                                   QStringLiteral("after=2024-13-45T00:00:00Z")})
            QCOMPARE(m_server.request("GET", QStringLiteral("/api/agents/%1/messages?%2").arg(agentId, bad), QJsonValue::Undefined, token).status, 400);

        // the stored record
        const QJsonObject m = sent.first();
        for (const char* key : {"id", "agentId", "content", "sentAt"})
            QVERIFY2(m.value(QLatin1String(key)).isString(), key);
        QVERIFY(m.value(QStringLiteral("sentAt")).toString().endsWith(QLatin1Char('Z')));
        // The -1 is the answer when the field is missing or not a number. With toInt()'s usual 0,
        // an absent field would pass for the expected value.
        QCOMPARE(m.value(QStringLiteral("senderType")).toInt(-1), 0);
        QCOMPARE(m.value(QStringLiteral("contentType")).toInt(-1), 0);
        for (const char* key : {"isDelivered", "isRead", "isRecalled"})
            QVERIFY2(m.value(QLatin1String(key)).isBool(), key);

        // clear
        QCOMPARE(m_server.request("DELETE", QStringLiteral("/api/agents/%1/messages/clear").arg(agentId), QJsonValue::Undefined, token).status, 200);
        QVERIFY(history(token, agentId).isEmpty());
    }

    void sendRejectsBadInput_data()
    {
        // The bodies are raw bytes so that the last row can break off in the middle of the object.
        // In most rows the content is valid, which leaves the field named in the tag as the one
        // reason for the 400.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const auto row = [](const char* name, const QJsonObject& o, int status) {
            QTest::newRow(name) << QJsonDocument(o).toJson(QJsonDocument::Compact) << status;
        };
        row("no content", obj({{"contentType", 0}}), 400);
        row("content as number", obj({{"content", 5}}), 400);
        row("contentType as text", obj({{"content", "x"}, {"contentType", "1"}}), 400);
        // Type 5 marks a tool call. It does appear in events from agents, as agentReplyRoad shows,
        // but a user may not send it.
        row("tool call type", obj({{"content", "x"}, {"contentType", 5}}), 400);
        // JSON has a single number type, so 1.5 is a valid number and has to be refused
        // explicitly, not cut down to 1.
        row("fractional type", obj({{"content", "x"}, {"contentType", 1.5}}), 400);
        row("negative size", obj({{"content", "x"}, {"mediaBytes", -1}}), 400);
        row("url as number", obj({{"content", "x"}, {"mediaUrl", 3}}), 400);
        row("items not array", obj({{"content", "x"}, {"mediaItems", "a"}}), 400);
        row("item not object", obj({{"content", "x"}, {"mediaItems", QJsonArray{1}}}), 400);
        QTest::newRow("broken json") << QByteArray("{\"content\": ") << 400;
    }
    void sendRejectsBadInput()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // Static, because this slot runs once per row while a user name can be registered once.
        // The first row makes the user and the agent, and the later rows reuse them.
        static const QString token = m_server.createUser(QStringLiteral("strict"));
        static const QString agentId = m_server.createAgent(QStringLiteral("strict"), QStringLiteral("A"), false)
                                           .value(QStringLiteral("id")).toString();
        const Reply r = m_server.send("POST", QStringLiteral("/api/agents/%1/messages").arg(agentId), body,
                                      {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toLatin1()}});
        QCOMPARE(r.status, status);
        QVERIFY(history(token, agentId).isEmpty()); // nothing stored half-way
        // Here the body is fine and the agent id is not, so the answer is 404 and not 400.
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/agents/nope/messages"), obj({{"content", "x"}}), token).status, 404);
    }

    // The text mixes an SQL quote, markup, quotes, Chinese and an emoji outside the 16-bit range.
    // The backslash is doubled, so \x00 arrives as four visible characters and not as a null byte.
    // It is compared twice, in the reply and in the history, since either road could alter it.
    void hostileTextIsStoredVerbatim()
    {
        const QString token = m_server.createUser(QStringLiteral("bobby"));
        const QString agentId = m_server.createAgent(QStringLiteral("bobby"), QStringLiteral("T"), false).value(QStringLiteral("id")).toString();
        const QString hostile = QStringLiteral("Robert'); DROP TABLE messages; -- \"<script>\" 表情 😀 \\x00");
        QCOMPARE(send(token, agentId, obj({{"content", hostile}})).value(QStringLiteral("content")).toString(), hostile);
        const QJsonArray h = history(token, agentId);
        QCOMPARE(h.size(), 1);
        QCOMPARE(h.first().toObject().value(QStringLiteral("content")).toString(), hostile);
    }

    void mediaItemsEchoAndOlderServerSwitch()
    {
        const QString token = m_server.createUser(QStringLiteral("multi"));
        const QString agentId = m_server.createAgent(QStringLiteral("multi"), QStringLiteral("M"), false).value(QStringLiteral("id")).toString();
        // The payload is ten bytes long, which matches the mediaBytes of 10 in the items and in
        // the message below.
        const QString first = upload(token, QStringLiteral("1.png"), "image/png", "0123456789").object().value(QStringLiteral("mediaUrl")).toString();
        const QString second = upload(token, QStringLiteral("2.png"), "image/png", "22").object().value(QStringLiteral("mediaUrl")).toString();
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        const QJsonArray items{obj({{"mediaUrl", first}, {"mediaBytes", 10}, {"mediaMime", "image/png"}, {"mediaFileName", "1.png"}}),
                               obj({{"mediaUrl", second}, {"mediaMime", "image/png"}})};
        // The first file is named twice: in the single media fields and as the first entry of the
        // list. A service or client that knows nothing of lists still gets one usable file from
        // the single fields.
        const QJsonObject body = obj({{"content", "1.png"}, {"contentType", 2}, {"mediaUrl", first}, {"mediaBytes", 10},
                                      {"mediaMime", "image/png"}, {"mediaFileName", "1.png"}, {"mediaItems", items}});
        QJsonObject r = send(token, agentId, body);
        QCOMPARE(r.value(QStringLiteral("mediaItems")).toArray().size(), 2);
        QCOMPARE(r.value(QStringLiteral("mediaItems")).toArray().at(1).toObject().value(QStringLiteral("mediaUrl")).toString(), second);
        QCOMPARE(r.value(QStringLiteral("mediaBytes")).toInt(), 10);

        // With the switch off the service behaves as if it did not know mediaItems: it accepts the
        // message, keeps the first file and says nothing about the list.
        QCOMPARE(m_server.admin("POST", QStringLiteral("/admin/config"), obj({{"mediaItems", false}})).status, 200);
        r = send(token, agentId, body);
        // Restored before the checks. A failing QVERIFY or QCOMPARE leaves the slot at once, and a
        // restore further down would then be skipped for the tests that follow.
        m_server.admin("POST", QStringLiteral("/admin/config"), obj({{"mediaItems", true}}));
        QVERIFY(!r.isEmpty());
        QVERIFY(!r.contains(QStringLiteral("mediaItems")));
        QCOMPARE(r.value(QStringLiteral("mediaUrl")).toString(), first);
        const QJsonArray h = history(token, agentId);
        QCOMPARE(h.size(), 2);
        // The switch is on again when the history is read, so a hidden list would show up now.
        // isNull() is false for an absent key, so the record has to carry the key with an explicit
        // null.
        QVERIFY(h.at(1).toObject().value(QStringLiteral("mediaItems")).isNull()); // the list was never stored
    }

    void unreadCounts()
    {
        const QString token = m_server.createUser(QStringLiteral("reader"));
        const QString a = m_server.createAgent(QStringLiteral("reader"), QStringLiteral("A"), false).value(QStringLiteral("id")).toString();
        const QString b = m_server.createAgent(QStringLiteral("reader"), QStringLiteral("B"), false).value(QStringLiteral("id")).toString();
        // The admin call posts as the agent. Its three messages count as unread for the user,
        // while the one the user sends afterwards does not.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m_server.admin("POST", QStringLiteral("/admin/agents/%1/messages").arg(a), obj({{"content", "hi"}})).status, 200);
        send(token, a, obj({{"content", "mine"}})); // the user's own messages never count
        const QJsonObject perAgent = m_server.request("GET", QStringLiteral("/api/agents/unread-count"), QJsonValue::Undefined, token)
                                         .object().value(QStringLiteral("perAgent")).toObject();
        QCOMPARE(perAgent.value(a).toInt(-1), 3);
        // An agent without unread messages is listed with 0 and not left out: a missing entry
        // would read as -1 here.
        QCOMPARE(perAgent.value(b).toInt(-1), 0);
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/agents/unread-count")).status, 401);
    }

    // --- media -------------------------------------------------------------------------------------

    void mediaUploadAndDownload()
    {
        const QString token = m_server.createUser(QStringLiteral("uploader"));
        // Eight signature bytes and 3000 of filler, 3008 in all. The length is passed explicitly
        // so that the array does not depend on where the literal ends.
        const QByteArray data = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, 'x');
        Reply r = upload(token, QStringLiteral("../../etc/截图.png"), "image/png", data);
        QCOMPARE(r.status, 200);
        const QJsonObject m = r.object();
        // The folder part of the name is gone and the Chinese name is kept, the same cleaning that
        // fileNameCleaning checks directly.
        QCOMPARE(m.value(QStringLiteral("mediaFileName")).toString(), QStringLiteral("截图.png"));
        QCOMPARE(m.value(QStringLiteral("mediaMime")).toString(), QStringLiteral("image/png"));
        QCOMPARE(m.value(QStringLiteral("mediaBytes")).toInt(), data.size());
        const QString url = m.value(QStringLiteral("mediaUrl")).toString();
        // The address holds 32 hex digits before the name. The download below needs no token, so
        // this id is what a caller has to know to get the file.
        QVERIFY2(QRegularExpression(QStringLiteral("^/media/[0-9a-f]{32}/")).match(url).hasMatch(), qPrintable(url));
        // a plain GET without a bearer header
        r = m_server.send("GET", url, {}, {});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, data);
        // the file on disk is named by the service, never by the client
        const QStringList stored = QDir(m_server.dataDir() + QStringLiteral("/media")).entryList(QDir::Files);
        for (const QString& name : stored)
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(name).hasMatch(), qPrintable(name));
        // The uploaded name began with "../../etc/". Had that path been used, even in part, a
        // folder of this name could have appeared in the data directory.
        QVERIFY(!QFile::exists(m_server.dataDir() + QStringLiteral("/etc")));

        // a MIME type that is not one is replaced by one guessed from the name
        r = upload(token, QStringLiteral("notes.txt"), "evil\r\nX-Injected: 1", "hello");
        // The line break in the MIME type splits it into two header lines of the part, since
        // multipartBody escapes nothing. What is left, "evil", has no slash and is no MIME type,
        // so the type follows from the .txt ending.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("mediaMime")).toString(), QStringLiteral("text/plain"));
        // unknown media, guessing attempts
        QCOMPARE(m_server.send("GET", QStringLiteral("/media/0123456789abcdef0123456789abcdef/x"), {}, {}).status, 404);
        // The slashes are percent-encoded, so the path passes as one segment until it is decoded.
        // It must not lead out of the media folder to the database.
        QCOMPARE(m_server.send("GET", QStringLiteral("/media/..%2F..%2Flumenvale.db"), {}, {}).status, 404);
    }

    void uploadRejectsBadInput()
    {
        const QString token = m_server.createUser(QStringLiteral("badupload"));
        // Counted before the refusals and compared at the end: an upload that is turned down must
        // not leave a file behind. The folder is not empty here, so the difference matters and not
        // the number.
        const int before = int(QDir(m_server.dataDir() + QStringLiteral("/media")).entryList(QDir::Files).size());
        // The form itself is well formed, but its part is not called "file".
        QCOMPARE(upload(token, QStringLiteral("a.bin"), "application/octet-stream", "x", QStringLiteral("other")).status, 400);
        QCOMPARE(m_server.send("POST", QStringLiteral("/api/media/upload"), "plain", {{"Content-Type", "text/plain"}, {"Authorization", "Bearer " + token.toLatin1()}}).status, 400);
        QCOMPARE(m_server.send("POST", QStringLiteral("/api/media/upload"), "--b\r\nbroken", {{"Content-Type", "multipart/form-data; boundary=b"}, {"Authorization", "Bearer " + token.toLatin1()}}).status, 400);
        QCOMPARE(upload(QStringLiteral("bad-token"), QStringLiteral("a.bin"), "application/octet-stream", "x").status, 401);
        // A form of hundreds of parts is not an upload form (each part is cheap to send, but not to
        // take apart): refused however well formed.
        QByteArray parts;
        // After the 500 small parts comes a correct file part. The form would therefore be
        // accepted if the number of parts did not count, and the 400 can only come from that
        // limit.
        for (int i = 0; i < 500; ++i)
            parts += "--b\r\nContent-Disposition: form-data; name=\"p" + QByteArray::number(i) + "\"\r\n\r\nx\r\n";
        parts += "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nfile\r\n--b--\r\n";
        QCOMPARE(m_server.send("POST", QStringLiteral("/api/media/upload"), parts,
                               {{"Content-Type", "multipart/form-data; boundary=b"}, {"Authorization", "Bearer " + token.toLatin1()}})
                     .status,
                 400);
        QCOMPARE(m_server.admin("POST", QStringLiteral("/admin/config"), obj({{"maxUploadBytes", 1000}})).status, 200);
        const Reply r = upload(token, QStringLiteral("big.bin"), "application/octet-stream", QByteArray(5000, 'b'));
        // Restored before the checks, as a failing one would end the slot and leave later tests
        // with a limit of 1000 bytes. The value is 50 * 1024 * 1024.
        m_server.admin("POST", QStringLiteral("/admin/config"), obj({{"maxUploadBytes", 52428800}}));
        QCOMPARE(r.status, 413);
        // The message names the limit in force, so the sender learns what size would have been
        // accepted.
        QVERIFY(r.object().value(QStringLiteral("message")).toString().contains(QStringLiteral("1000")));
        QCOMPARE(int(QDir(m_server.dataDir() + QStringLiteral("/media")).entryList(QDir::Files).size()), before);
    }

    // --- update manifest ---------------------------------------------------------------------------

    void updateManifest()
    {
        Reply r = m_server.send("GET", QStringLiteral("/api/downloads/windows/app-version.json"), {}, {});
        QCOMPARE(r.status, 200);
        QVERIFY(r.object().value(QStringLiteral("latestVersion")).isString());
        const QString url = r.object().value(QStringLiteral("downloadUrl")).toString();
        // The download address comes from the manifest and is fetched without a token, the way an
        // installed client would follow it.
        r = m_server.send("GET", url, {}, {});
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.startsWith("PK\x03\x04"));
        const QJsonObject manifest = obj({{"latestVersion", "1.9.0"}, {"minVersion", "1.9"}, {"downloadUrl", url}, {"forceUpdate", true}, {"changelog", "新功能"}});
        QCOMPARE(m_server.admin("PUT", QStringLiteral("/admin/update-manifest"), manifest).status, 200);
        // Comparing whole objects shows that the manifest is served field by field as it was
        // stored, with nothing added. It stays in place for the rest of the run; no later test in
        // this class reads it.
        QCOMPARE(m_server.send("GET", QStringLiteral("/api/downloads/windows/app-version.json"), {}, {}).object(), manifest);
        // An encoded slash must not lead out of the download folder, and a name that starts with a
        // dot is treated as not there.
        QCOMPARE(m_server.send("GET", QStringLiteral("/api/downloads/windows/..%2Fadmin-secret"), {}, {}).status, 404);
        QCOMPARE(m_server.send("GET", QStringLiteral("/api/downloads/windows/.hidden"), {}, {}).status, 404);
    }

    // --- hub -----------------------------------------------------------------------------------------

    void hubNegotiateAndUpgradeRefusals()
    {
        const QString token = m_server.createUser(QStringLiteral("hubber"));
        // The hub takes its token from the query string and not from a header. None at all and an
        // unknown one are both a 401.
        QCOMPARE(m_server.send("POST", QStringLiteral("/hubs/chat/negotiate?negotiateVersion=1"), {}, {}).status, 401);
        QCOMPARE(m_server.send("POST", QStringLiteral("/hubs/chat/negotiate?negotiateVersion=1&access_token=nope"), {}, {}).status, 401);
        const Reply r = m_server.send("POST", QStringLiteral("/hubs/chat/negotiate?negotiateVersion=1&access_token=") + token, {}, {});
        QCOMPARE(r.status, 200);
        const QJsonObject n = r.object();
        QCOMPARE(n.value(QStringLiteral("negotiateVersion")).toInt(), 1);
        QVERIFY(!n.value(QStringLiteral("connectionId")).toString().isEmpty());
        QVERIFY(!n.value(QStringLiteral("connectionToken")).toString().isEmpty());
        const QJsonObject transport = n.value(QStringLiteral("availableTransports")).toArray().first().toObject();
        QCOMPARE(transport.value(QStringLiteral("transport")).toString(), QStringLiteral("WebSockets"));
        QVERIFY(transport.value(QStringLiteral("transferFormats")).toArray().contains(QStringLiteral("Text")));
        // the WebSocket needs a known id and the same user's token
        const auto upgrade = [this](const QString& query) {
            return m_server.send("GET", QStringLiteral("/hubs/chat?") + query, {},
                                 {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
                                  {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}}).status;
        };
        // The token is valid and the id is not, so this is a 404. The next case turns it round: a
        // real connection token, but with the access token of another user, is a 401.
        QCOMPARE(upgrade(QStringLiteral("id=unknown&access_token=") + token), 404);
        const QString other = m_server.createUser(QStringLiteral("hubber2"));
        QCOMPARE(upgrade(QStringLiteral("id=%1&access_token=%2").arg(n.value(QStringLiteral("connectionToken")).toString(), other)), 401);
    }

    void hubFramingAndInvocations()
    {
        const QString token = m_server.createUser(QStringLiteral("framer"));
        HubTestClient c(m_server);
        QString error;
        QVERIFY2(c.connectWith(token, &error), qPrintable(error));
        // heartbeat probe answers null
        QJsonObject done = c.waitCompletion(c.invoke(QStringLiteral("GetCurrentAgentStatus"), {QStringLiteral("__heartbeat_probe__")}));
        // Both halves are needed to tell a result of null from a completion that has no result.
        QVERIFY(done.contains(QStringLiteral("result")) && done.value(QStringLiteral("result")).isNull());
        // two records in one message, one record split across two messages
        c.sendRaw(QStringLiteral("{\"type\":1,\"invocationId\":\"a\",\"target\":\"GetCurrentAgentStatus\",\"arguments\":[\"__heartbeat_probe__\"]}\x1e"
                                 "{\"type\":1,\"invocationId\":\"b\",\"target\":\"GetCurrentAgentStatus\",\"arguments\":[\"__heartbeat_probe__\"]}\x1e"
                                 "{\"type\":1,\"invocationId\":\"c\",\"target\":\"GetCurrent"));
        c.sendRaw(QStringLiteral("AgentStatus\",\"arguments\":[\"__heartbeat_probe__\"]}\x1e"));
        // The ids "a" and "b" arrived whole in one message. "c" began in that message and ended in
        // the next, so its answer proves that the service keeps an unfinished record between
        // messages.
        for (const char* id : {"a", "b", "c"})
            QVERIFY2(!c.waitCompletion(QLatin1String(id)).isEmpty(), id);
        // errors travel in completions
        done = c.waitCompletion(c.invoke(QStringLiteral("NoSuchMethod"), {}));
        // The error names the unknown method. The connection lives on, as the same client goes on
        // to make the next calls.
        QVERIFY(done.value(QStringLiteral("error")).toString().contains(QStringLiteral("NoSuchMethod")));
        // A wrong argument type and an unknown message are errors of the one call: they come back
        // in its completion and do not close the connection.
        done = c.waitCompletion(c.invoke(QStringLiteral("MarkDelivered"), {42}));
        QVERIFY(!done.value(QStringLiteral("error")).toString().isEmpty());
        done = c.waitCompletion(c.invoke(QStringLiteral("MarkDelivered"), {QStringLiteral("no-such-message")}));
        QVERIFY(!done.value(QStringLiteral("error")).toString().isEmpty());
        // a fire-and-forget send gets no completion; pings arrive (keep-alive 300 ms)
        c.sendRecord(obj({{"type", 1}, {"target", "GetCurrentAgentStatus"}, {"arguments", QJsonArray{"__heartbeat_probe__"}}}));
        // Type 6 is a ping and type 3 a completion. Waiting for the ping first gives the service
        // time to answer the send above, then the next check looks for a completion without an id.
        QVERIFY(!c.waitRecord([](const QJsonObject& r) { return r.value(QStringLiteral("type")).toInt() == 6; }, 3000).isEmpty());
        QVERIFY(!c.waitRecord([](const QJsonObject& r) { return r.value(QStringLiteral("type")).toInt() == 3 && !r.contains(QStringLiteral("invocationId")); }, 200).size());
    }

    void hubProtocolErrorsEndOnlyThatConnection_data()
    {
        // Each payload ends with the 0x1e terminator. Without it the service would see an
        // unfinished record and simply wait for more.
        QTest::addColumn<QString>("payload");
        QTest::newRow("not json") << QStringLiteral("this is not json\x1e");
        QTest::newRow("no type") << QStringLiteral("{\"target\":\"x\"}\x1e");
        QTest::newRow("unknown type") << QStringLiteral("{\"type\":42}\x1e");
        QTest::newRow("arguments not array") << QStringLiteral("{\"type\":1,\"target\":\"MarkDelivered\",\"arguments\":\"x\"}\x1e");
    }
    void hubProtocolErrorsEndOnlyThatConnection()
    {
        QFETCH(QString, payload);
        const QString token = m_server.createUser(QStringLiteral("proto_%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        // Two connections of the same user: one breaks the protocol and the other has to keep
        // working. Sharing the user makes the check stricter, as nothing but the connection sets
        // them apart.
        HubTestClient bad(m_server), good(m_server);
        QVERIFY(bad.connectWith(token));
        QVERIFY(good.connectWith(token));
        bad.sendRaw(payload);
        // Type 7 is the close record. It has to arrive with an error text before the socket goes
        // down, so that a client can tell why it was dropped.
        const QJsonObject close = bad.waitRecord([](const QJsonObject& r) { return r.value(QStringLiteral("type")).toInt() == 7; });
        QVERIFY(!close.value(QStringLiteral("error")).toString().isEmpty());
        QVERIFY(bad.waitDisconnected());
        QVERIFY(!good.waitCompletion(good.invoke(QStringLiteral("GetCurrentAgentStatus"), {QStringLiteral("__heartbeat_probe__")})).isEmpty());
    }

    void hubHandshakeErrors()
    {
        const QString token = m_server.createUser(QStringLiteral("shaker"));
        HubTestClient c(m_server);
        // open leaves the handshake to the test, which sends one asking for a protocol the service
        // does not speak. The other hub tests use connectWith, after which calls can be made at
        // once.
        QVERIFY(c.open(token));
        c.sendRaw(QStringLiteral("{\"protocol\":\"messagepack\",\"version\":1}\x1e"));
        // qWaitFor runs the event loop while it waits, up to 5 seconds. A plain sleep would keep
        // the reply from being received.
        QVERIFY(QTest::qWaitFor([&c] { return !c.handshakeReply().isEmpty(); }, 5000));
        QVERIFY(QJsonDocument::fromJson(c.handshakeReply().toUtf8()).object().value(QStringLiteral("error")).toString().contains(QStringLiteral("messagepack")));
        QVERIFY(c.waitDisconnected());
        // binary frames are not JSON protocol
        HubTestClient b(m_server);
        QVERIFY(b.connectWith(token));
        // The handshake has succeeded by now, so this shows that a binary frame ends an
        // established connection as well.
        b.socket().sendBinaryMessage("\x01\x02");
        QVERIFY(b.waitDisconnected());
    }

    void hubChatEventsAndInvocations()
    {
        const QString token = m_server.createUser(QStringLiteral("chatter"));
        // An agent that does not reply, so the events below come from nothing but the calls made
        // here.
        const QString agentId = m_server.createAgent(QStringLiteral("chatter"), QStringLiteral("Off"), false).value(QStringLiteral("id")).toString();
        HubTestClient c(m_server), second(m_server);
        QVERIFY(c.connectWith(token));
        QVERIFY(second.connectWith(token)); // every connection of the user gets the events
        // The payload "twelve bytes" is itself 12 bytes long and so matches the mediaBytes sent
        // with the message.
        const QString url = upload(token, QStringLiteral("y.png"), "image/png", "twelve bytes").object().value(QStringLiteral("mediaUrl")).toString();
        const QJsonObject m = send(token, agentId, obj({{"content", "你好"}, {"contentType", 0}, {"mediaUrl", url}, {"mediaBytes", 12},
                                                        {"mediaMime", "image/png"}, {"mediaFileName", "y.png"}}));
        const QString id = m.value(QStringLiteral("id")).toString();
        // Events are picked by message id, the first argument, because other messages may reach
        // the same connection.
        const auto isThis = [id](const QJsonArray& a) { return a.at(0).toString() == id; };
        const QJsonArray args = c.waitEvent(QStringLiteral("ReceiveMessage"), isThis);
        QCOMPARE(args.size(), 13);
        // The arguments have no names on the wire, so their order is the contract: id, agent,
        // sender type, content, time, content type, then the media fields and the flags. Comparing
        // the whole array also checks the types, for instance that 12 is a number and not a
        // string.
        const QJsonArray expected{id, agentId, 0, QStringLiteral("你好"), m.value(QStringLiteral("sentAt")), 0, url,
                                  12, QStringLiteral("image/png"), QJsonValue(), QStringLiteral("y.png"), false, false};
        QCOMPARE(args, expected);
        QCOMPARE(second.waitEvent(QStringLiteral("ReceiveMessage"), isThis), expected);

        // MarkDelivered: the user's client confirms the agent's messages, not its own
        const QString agentMessage = m_server.admin("POST", QStringLiteral("/admin/agents/%1/messages").arg(agentId), obj({{"content", "hi"}}))
                                         .object().value(QStringLiteral("id")).toString();
        QCOMPARE(c.waitEvent(QStringLiteral("UnreadCountChanged")), (QJsonArray{agentId, 1}));
        // Confirming one's own message is not an error, but it has no effect: the history further
        // down still has isDelivered as false.
        QVERIFY(!c.waitCompletion(c.invoke(QStringLiteral("MarkDelivered"), {id})).contains(QStringLiteral("error")));
        QVERIFY(!c.waitCompletion(c.invoke(QStringLiteral("MarkDelivered"), {agentMessage})).contains(QStringLiteral("error")));
        QVERIFY(!c.waitCompletion(c.invoke(QStringLiteral("MarkDelivered"), {agentMessage})).contains(QStringLiteral("error")));
        QCOMPARE(c.waitEvent(QStringLiteral("MessageDelivered")), QJsonArray{agentMessage});
        // The agent's message was confirmed twice and both calls were answered before this count.
        // A single event shows that the second confirmation changed nothing and was not announced
        // again.
        QCOMPARE(c.eventNames().count(QStringLiteral("MessageDelivered")), 1);
        QCOMPARE(history(token, agentId).first().toObject().value(QStringLiteral("isDelivered")), QJsonValue(false));
        // EditMessage -> MessageEdited, stored
        QJsonObject done = c.waitCompletion(c.invoke(QStringLiteral("EditMessage"), {id, QStringLiteral("改过了"), 1}));
        QVERIFY(!done.contains(QStringLiteral("error")));
        // The event has four arguments: the id, the new content, the new content type and the time
        // of the edit.
        const QJsonArray edited = c.waitEvent(QStringLiteral("MessageEdited"));
        QCOMPARE(edited.size(), 4);
        QCOMPARE(edited.at(1).toString(), QStringLiteral("改过了"));
        QCOMPARE(edited.at(2).toInt(), 1);
        QVERIFY(edited.at(3).toString().endsWith(QLatin1Char('Z')));
        QJsonObject stored = history(token, agentId).first().toObject();
        QCOMPARE(stored.value(QStringLiteral("content")).toString(), QStringLiteral("改过了"));
        // The event and the stored record carry the same edit time, so a client that reloads the
        // history sees what it was told live.
        QCOMPARE(stored.value(QStringLiteral("editedAt")).toString(), edited.at(3).toString());
        // Content type 9 does not exist, so the edit is refused.
        QVERIFY(c.waitCompletion(c.invoke(QStringLiteral("EditMessage"), {id, QStringLiteral("x"), 9})).contains(QStringLiteral("error")));
        // RecallMessage -> MessageRecalled, stored; an agent's message cannot be recalled by the user
        QVERIFY(!c.waitCompletion(c.invoke(QStringLiteral("RecallMessage"), {id})).contains(QStringLiteral("error")));
        QCOMPARE(c.waitEvent(QStringLiteral("MessageRecalled")), QJsonArray{id});
        QCOMPARE(history(token, agentId).first().toObject().value(QStringLiteral("isRecalled")), QJsonValue(true));
        // A user can take back just their own messages; the agent's one gives an error.
        QVERIFY(c.waitCompletion(c.invoke(QStringLiteral("RecallMessage"), {agentMessage})).contains(QStringLiteral("error")));
        // another user's message is unknown to this user
        const QString otherToken = m_server.createUser(QStringLiteral("chatter_other"));
        // The second user knows valid ids of a message and an agent, and still gets errors.
        // Knowing an id must not be enough.
        HubTestClient o(m_server);
        QVERIFY(o.connectWith(otherToken));
        QVERIFY(o.waitCompletion(o.invoke(QStringLiteral("MarkDelivered"), {agentMessage})).contains(QStringLiteral("error")));
        QVERIFY(o.waitCompletion(o.invoke(QStringLiteral("MarkChatAsRead"), {agentId})).contains(QStringLiteral("error")));
        QVERIFY(o.eventNames().isEmpty()); // and receives none of its events
    }

    // --- simulated agents ----------------------------------------------------------------------------

    void agentReplyRoad()
    {
        const QString token = m_server.createUser(QStringLiteral("roadie"));
        // Without the last argument the agent does reply, unlike the agents made for the counting
        // tests.
        const QString agentId = m_server.createAgent(QStringLiteral("roadie"), QStringLiteral("Road")).value(QStringLiteral("id")).toString();
        HubTestClient c(m_server);
        QVERIFY(c.connectWith(token));
        const QString id = send(token, agentId, obj({{"content", "hello road"}})).value(QStringLiteral("id")).toString();
        // Argument 2 is the sender type, 1 for the agent, and argument 5 the content type, 1 for
        // the text reply. The second condition is needed because the tool call also comes from the
        // agent, with type 5, and arrives first.
        const QJsonArray reply = c.waitEvent(QStringLiteral("ReceiveMessage"), [](const QJsonArray& a) {
            return a.at(2).toInt() == 1 && a.at(5).toInt() == 1;
        });
        QVERIFY(!reply.isEmpty());
        // This event is the last step of the road. Waiting for it before the records are read
        // makes sure that the list below is complete.
        QCOMPARE(c.waitEvent(QStringLiteral("UnreadCountChanged")), (QJsonArray{agentId, 1}));

        // the road, in order
        QStringList road;
        // Turns the received records into short words that can be compared as one list. Pings and
        // completions are left out because their timing varies between runs. An event not expected
        // here goes in under its own name and so makes the comparison fail.
        for (const QJsonObject& r : c.records()) {
            if (r.value(QStringLiteral("type")).toInt() != 1)
                continue;
            const QString target = r.value(QStringLiteral("target")).toString();
            const QJsonArray a = r.value(QStringLiteral("arguments")).toArray();
            if (target == QLatin1String("ReceiveAgentStatus"))
                road << QStringLiteral("status:") + a.at(0).toObject().value(QStringLiteral("status")).toString();
            else if (target == QLatin1String("AgentTyping"))
                road << QStringLiteral("typing:") + (a.at(1).toBool() ? QStringLiteral("on") : QStringLiteral("off"));
            else if (target == QLatin1String("ReceiveMessage"))
                road << QStringLiteral("message:%1:%2").arg(a.at(2).toInt()).arg(a.at(5).toInt());
            else
                road << target;
        }
        // One comparison covers a missing, an extra and a swapped step. "message:0:0" is the
        // user's text, "message:1:5" the agent's tool call and "message:1:1" its final reply.
        // Typing is switched off before the reply is delivered, so a client never shows both.
        QCOMPARE(road, (QStringList{"message:0:0", "MessageDelivered", "MessageRead", "ChatRead", "typing:on", "status:thinking",
                                    "status:tool_calling", "message:1:5", "status:writing", "typing:off", "status:done",
                                    "message:1:1", "UnreadCountChanged"}));
        // The tool call came before the reply already waited for, so it is picked out of what has
        // been received. Its content is the name of the tool.
        const QJsonArray tool = c.waitEvent(QStringLiteral("ReceiveMessage"), [](const QJsonArray& a) { return a.at(5).toInt() == 5; });
        QCOMPARE(tool.at(3).toString(), QStringLiteral("web_search"));
        const QJsonObject status = c.waitEvent(QStringLiteral("ReceiveAgentStatus")).first().toObject();
        QCOMPARE(status.value(QStringLiteral("agentId")).toString(), agentId);
        QCOMPARE(status.value(QStringLiteral("conversationId")).toString(), agentId);
        QCOMPARE(status.value(QStringLiteral("label")).toString(), QStringLiteral("正在思考…"));
        QVERIFY(status.value(QStringLiteral("timestamp")).isDouble());
        QVERIFY(reply.at(3).toString().contains(QStringLiteral("hello road")));

        // idle again: no running status; the user's message was delivered and read
        QVERIFY(c.waitCompletion(c.invoke(QStringLiteral("GetCurrentAgentStatus"), {agentId})).value(QStringLiteral("result")).isNull());
        const QJsonArray h = history(token, agentId);
        // The tool call is sent as a live event but is not part of the history, so two messages
        // remain: the question and the reply.
        QCOMPARE(h.size(), 2); // the tool call is never stored
        QCOMPARE(h.at(0).toObject().value(QStringLiteral("id")).toString(), id);
        QCOMPARE(h.at(0).toObject().value(QStringLiteral("isRead")), QJsonValue(true));
        QCOMPARE(h.at(0).toObject().value(QStringLiteral("isDelivered")), QJsonValue(true));

        // reading the chat clears the unread count
        QVERIFY(!c.waitCompletion(c.invoke(QStringLiteral("MarkChatAsRead"), {agentId})).contains(QStringLiteral("error")));
        // The filter on 0 skips the earlier event that set the count to 1.
        QCOMPARE(c.waitEvent(QStringLiteral("UnreadCountChanged"), [](const QJsonArray& a) { return a.at(1).toInt() == 0; }),
                 (QJsonArray{agentId, 0}));
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/agents/unread-count"), QJsonValue::Undefined, token).object()
                     .value(QStringLiteral("perAgent")).toObject().value(agentId).toInt(-1), 0);
    }

    void agentCommands_data()
    {
        // The type and the expected text differ per command. Rows with an empty MIME prefix send
        // no file, and the test skips the download for them.
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("contentType");
        QTest::addColumn<QString>("mimePrefix");
        QTest::addColumn<QByteArray>("magic");
        QTest::addColumn<QString>("contentPart");
        QTest::newRow("choice") << "/choice" << 0 << "" << QByteArray() << "A. ";
        QTest::newRow("image") << "/image" << 2 << "image/png" << QByteArray("\x89PNG") << "";
        QTest::newRow("file") << "/file" << 3 << "application/pdf" << QByteArray("%PDF") << "report.pdf";
        QTest::newRow("voice") << "/voice" << 4 << "audio/" << QByteArray("RIFF") << "voice:1500";
        QTest::newRow("leak") << "/leak" << 1 << "" << QByteArray() << "<invoke";
        // A mixed set: the message counts as a file, type 3, although its first entry is an image,
        // because the third entry is a PDF.
        QTest::newRow("multi") << "/multi" << 3 << "image/png" << QByteArray("\x89PNG") << "";
        QTest::newRow("long") << "/long" << 1 << "" << QByteArray() << "| 模块 |";
    }
    void agentCommands()
    {
        QFETCH(QString, command);
        QFETCH(int, contentType);
        QFETCH(QString, mimePrefix);
        QFETCH(QByteArray, magic);
        QFETCH(QString, contentPart);
        const QString user = QStringLiteral("cmd_%1").arg(QTest::currentDataTag());
        const QString token = m_server.createUser(user);
        const QString agentId = m_server.createAgent(user, QStringLiteral("Cmd")).value(QStringLiteral("id")).toString();
        HubTestClient c(m_server);
        QVERIFY(c.connectWith(token));
        send(token, agentId, obj({{"content", command}}));
        // The content type is what this test checks, so the filter cannot ask for it. It takes the
        // first message from the agent that is not a tool call.
        const QJsonArray reply = c.waitEvent(QStringLiteral("ReceiveMessage"), [](const QJsonArray& a) {
            return a.at(2).toInt() == 1 && a.at(5).toInt() != 5;
        });
        QCOMPARE(reply.at(5).toInt(), contentType);
        QVERIFY2(reply.at(3).toString().contains(contentPart), qPrintable(reply.at(3).toString()));
        if (!mimePrefix.isEmpty()) {
            // Arguments 6, 7 and 8 are the address, the size and the MIME type. The file is
            // downloaded to show that the event describes something that exists: its first bytes
            // fit the type and its length fits the stated size.
            QVERIFY(reply.at(8).toString().startsWith(mimePrefix));
            const Reply file = m_server.send("GET", reply.at(6).toString(), {}, {});
            QCOMPARE(file.status, 200);
            QVERIFY(file.body.startsWith(magic));
            QCOMPARE(qint64(file.body.size()), qint64(reply.at(7).toDouble()));
        }
        if (command == QLatin1String("/multi")) {
            // The event has no argument for the list of files, so the list is read from the stored
            // message.
            const QJsonArray items = history(token, agentId).last().toObject().value(QStringLiteral("mediaItems")).toArray();
            QCOMPARE(items.size(), 3);
            QCOMPARE(items.at(2).toObject().value(QStringLiteral("mediaMime")).toString(), QStringLiteral("application/pdf"));
        }
    }

    void agentEditsAndRecallsItsReply()
    {
        const QString token = m_server.createUser(QStringLiteral("editor"));
        const QString agentId = m_server.createAgent(QStringLiteral("editor"), QStringLiteral("E")).value(QStringLiteral("id")).toString();
        HubTestClient c(m_server);
        QVERIFY(c.connectWith(token));
        send(token, agentId, obj({{"content", "first"}}));
        // The id of the first reply is kept. The two commands below have to act on this message
        // and not on a new one.
        const QString replyId = c.waitEvent(QStringLiteral("ReceiveMessage"), [](const QJsonArray& a) {
            return a.at(2).toInt() == 1 && a.at(5).toInt() == 1;
        }).at(0).toString();
        QVERIFY(!replyId.isEmpty());
        send(token, agentId, obj({{"content", "/edit"}}));
        const QJsonArray edited = c.waitEvent(QStringLiteral("MessageEdited"));
        // Same id, new text: the edit changes the earlier reply in place and marks it at the end
        // of the content.
        QCOMPARE(edited.at(0).toString(), replyId);
        QVERIFY(edited.at(1).toString().endsWith(QStringLiteral("（已编辑）")));
        send(token, agentId, obj({{"content", "/recall"}}));
        QCOMPARE(c.waitEvent(QStringLiteral("MessageRecalled")), QJsonArray{replyId});
        const QJsonArray h = history(token, agentId);
        // Finds the reply by its id, as the commands have added messages to the chat. A recalled
        // message stays in the history with a flag and is not removed.
        for (const QJsonValue& v : h)
            if (v.toObject().value(QStringLiteral("id")).toString() == replyId)
                QCOMPARE(v.toObject().value(QStringLiteral("isRecalled")), QJsonValue(true));
    }

    void agentPresenceAndAvatar()
    {
        const QString token = m_server.createUser(QStringLiteral("presence"));
        const QJsonObject agent = m_server.createAgent(QStringLiteral("presence"), QStringLiteral("P"));
        const QString agentId = agent.value(QStringLiteral("id")).toString();
        HubTestClient c(m_server);
        QVERIFY(c.connectWith(token));
        // The admin call answers with the changed agent, so each step can be checked twice: in
        // this reply and in the event on the hub.
        const auto setState = [&](const char* state, int seconds) {
            return m_server.admin("POST", QStringLiteral("/admin/agents/%1/status").arg(agentId), obj({{"state", state}, {"seconds", seconds}})).object();
        };
        QCOMPARE(setState("offline", 0).value(QStringLiteral("isOnline")), QJsonValue(false));
        // The arguments are the agent, whether it is online and whether it is in its grace period.
        QCOMPARE(c.waitEvent(QStringLiteral("AgentStatusChanged")), (QJsonArray{agentId, false, false}));
        // During the grace period the agent still counts as online: both flags are true. One
        // second is enough to see the period run out by itself.
        const QJsonObject grace = setState("grace", 1);
        QCOMPARE(grace.value(QStringLiteral("isInGracePeriod")), QJsonValue(true));
        QCOMPARE(c.waitEvent(QStringLiteral("AgentStatusChanged"), [](const QJsonArray& a) { return a.at(2).toBool(); }),
                 (QJsonArray{agentId, true, true}));
        QCOMPARE(c.waitEvent(QStringLiteral("AgentGracePeriodStarted")), (QJsonArray{agentId, 1}));
        // the grace period runs out: offline
        QTRY_COMPARE_WITH_TIMEOUT(c.eventNames().count(QStringLiteral("AgentStatusChanged")), 3, 5000);
        // The last event has to be found by hand. Going offline at the start gave exactly the same
        // arguments, so a wait for them would be satisfied by that first event.
        QJsonArray lastStatus;
        for (const QJsonObject& r : c.records()) {
            if (r.value(QStringLiteral("target")).toString() == QLatin1String("AgentStatusChanged"))
                lastStatus = r.value(QStringLiteral("arguments")).toArray();
        }
        QCOMPARE(lastStatus, (QJsonArray{agentId, false, false}));
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/agents/") + agentId, QJsonValue::Undefined, token).object()
                     .value(QStringLiteral("isOnline")), QJsonValue(false));
        setState("online", 0);
        // The filter asks for online and not in grace, which tells this event from the one at the
        // start of the grace period.
        QCOMPARE(c.waitEvent(QStringLiteral("AgentStatusChanged"), [](const QJsonArray& a) { return a.at(1).toBool() && !a.at(2).toBool(); }),
                 (QJsonArray{agentId, true, false}));

        const QJsonObject updated = m_server.admin("POST", QStringLiteral("/admin/agents/%1/avatar").arg(agentId)).object();
        QCOMPARE(c.waitEvent(QStringLiteral("AgentAvatarUpdated")), QJsonArray{agentId});
        const QString avatar = m_server.request("GET", QStringLiteral("/api/agents/") + agentId, QJsonValue::Undefined, token).object()
                                   .value(QStringLiteral("avatarBase64")).toString();
        // The avatar must differ from the one the agent was created with, and the REST reply, the
        // admin reply and the picture format have to fit together. The event itself carries just
        // the agent's id, so a client fetches the new picture on its own.
        QVERIFY(avatar != agent.value(QStringLiteral("avatarBase64")).toString());
        QVERIFY(QByteArray::fromBase64(avatar.toLatin1()).startsWith("\x89PNG"));
        QCOMPARE(avatar, updated.value(QStringLiteral("avatarBase64")).toString());
    }

    // --- admin and fault injection ------------------------------------------------------------------

    void adminNeedsTheSecret()
    {
        // No secret and a wrong one give the same 401, and the right one opens the same address,
        // so the refusal is about the secret alone.
        QCOMPARE(m_server.send("GET", QStringLiteral("/admin/health"), {}, {}).status, 401);
        QCOMPARE(m_server.send("GET", QStringLiteral("/admin/health"), {}, {{"X-Admin-Secret", "wrong"}}).status, 401);
        QCOMPARE(m_server.admin("GET", QStringLiteral("/admin/health")).status, 200);
    }

    void restFaults()
    {
        const QString token = m_server.createUser(QStringLiteral("faulty"));
        // A fault sits in front of a path and answers for it. With a count of 1 it hits one
        // request and is gone, so the second call gets the real answer.
        QCOMPARE(m_server.admin("POST", QStringLiteral("/admin/faults"), obj({{"path", "/api/agents"}, {"status", 503}, {"count", 1}})).status, 200);
        Reply r = m_server.request("GET", QStringLiteral("/api/agents"), QJsonValue::Undefined, token);
        QCOMPARE(r.status, 503);
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/agents"), QJsonValue::Undefined, token).status, 200);
        // a custom body, method filter, and a slow answer
        m_server.admin("POST", QStringLiteral("/admin/faults"), obj({{"path", "/api/auth/login"}, {"method", "POST"}, {"status", 403},
                                                                      {"body", obj({{"error", "ACCOUNT_FROZEN"}, {"email", "x@y.z"}})}}));
        // The sign-in data is right, so the 403 and its address come from the fault's own body.
        r = m_server.request("POST", QStringLiteral("/api/auth/login"), obj({{"username", "faulty"}, {"password", "secret-123"}}));
        QCOMPARE(r.status, 403);
        QCOMPARE(r.object().value(QStringLiteral("email")).toString(), QStringLiteral("x@y.z"));
        // This fault was set without a count and is still there after a hit, until the DELETE. The
        // one with a count of 1 no longer shows in the list.
        QCOMPARE(m_server.admin("GET", QStringLiteral("/admin/faults")).object().value(QStringLiteral("faults")).toArray().size(), 1);
        QCOMPARE(m_server.admin("DELETE", QStringLiteral("/admin/faults")).status, 200);
        QCOMPARE(m_server.request("POST", QStringLiteral("/api/auth/login"), obj({{"username", "faulty"}, {"password", "secret-123"}})).status, 200);
        m_server.admin("POST", QStringLiteral("/admin/faults"), obj({{"path", "/api/auth/me"}, {"delayMs", 400}, {"count", 1}}));
        // The client waits 100 ms and the service holds the answer back for 400 ms. Status 0 means
        // that no reply arrived in time.
        r = m_server.request("GET", QStringLiteral("/api/auth/me"), QJsonValue::Undefined, token, 100);
        QCOMPARE(r.status, 0); // still waiting when the client gave up
        QCOMPARE(m_server.request("GET", QStringLiteral("/api/auth/me"), QJsonValue::Undefined, token).status, 200);
    }

    // Three ways to lose a connection, each with a client of its own: a proper goodbye, a cut
    // without a word, and a connection that stays open but falls silent.
    void hubDropsAndSilence()
    {
        const QString token = m_server.createUser(QStringLiteral("dropped"));
        HubTestClient withClose(m_server);
        QVERIFY(withClose.connectWith(token));
        // At least one and not exactly one, since the call drops the connections of the whole
        // service.
        QVERIFY(m_server.admin("POST", QStringLiteral("/admin/hub/drop"), obj({{"close", true}, {"allowReconnect", true}})).object()
                    .value(QStringLiteral("dropped")).toInt() >= 1);
        const QJsonObject close = withClose.waitRecord([](const QJsonObject& r) { return r.value(QStringLiteral("type")).toInt() == 7; });
        QCOMPARE(close.value(QStringLiteral("allowReconnect")), QJsonValue(true));
        QVERIFY(withClose.waitDisconnected());

        HubTestClient abrupt(m_server);
        QVERIFY(abrupt.connectWith(token));
        m_server.admin("POST", QStringLiteral("/admin/hub/drop"), obj({{"close", false}}));
        QVERIFY(abrupt.waitDisconnected());
        // Looks through the records for a close message and gives a late one another 100 ms. A cut
        // without one is what a client sees when the network fails.
        QVERIFY(abrupt.waitRecord([](const QJsonObject& r) { return r.value(QStringLiteral("type")).toInt() == 7; }, 100).isEmpty());

        // silence: no completions (and no pings) until it ends
        HubTestClient quiet(m_server);
        QVERIFY(quiet.connectWith(token));
        m_server.admin("POST", QStringLiteral("/admin/hub/silence"), obj({{"ms", 1500}}));
        // Remembers how many records have come in so far, so that the check below looks just at
        // what arrives during the silence.
        const qsizetype seen = quiet.records().size();
        const QString lost = quiet.invoke(QStringLiteral("GetCurrentAgentStatus"), {QStringLiteral("__heartbeat_probe__")});
        // 800 ms is more than two keep-alive intervals of 300 ms, so a ping that was not held back
        // would have shown. It is also well short of the 1500 ms, so the silence has not ended
        // yet.
        QTest::qWait(800);
        // Nothing but what may already have been on its way before the silence began (a ping).
        for (qsizetype i = seen; i < quiet.records().size(); ++i)
            QCOMPARE(quiet.records().at(i).value(QStringLiteral("type")).toInt(), 6);
        QVERIFY(quiet.waitCompletion(lost, 10).isEmpty());
        // A value of 0 ends the silence at once, and a new call is answered again on the same
        // connection.
        m_server.admin("POST", QStringLiteral("/admin/hub/silence"), obj({{"ms", 0}}));
        QVERIFY(!quiet.waitCompletion(quiet.invoke(QStringLiteral("GetCurrentAgentStatus"), {QStringLiteral("__heartbeat_probe__")})).isEmpty());
    }

    void hubClientTimeout()
    {
        const QString token = m_server.createUser(QStringLiteral("sleeper"));
        // The client sends nothing after its handshake, so 600 ms without a word from it must make
        // the service hang up.
        m_server.admin("POST", QStringLiteral("/admin/config"), obj({{"clientTimeoutMs", 600}}));
        HubTestClient c(m_server);
        QVERIFY(c.connectWith(token));
        // The result is stored first and checked after the setting is back. Were the check to fail
        // before that, the hub tests that follow would run with the short limit.
        const bool closed = c.waitDisconnected(5000);
        m_server.admin("POST", QStringLiteral("/admin/config"), obj({{"clientTimeoutMs", 30000}}));
        QVERIFY(closed);
        // The last thing received is the close record, and its error gives the timeout as the
        // reason.
        QVERIFY(c.records().last().value(QStringLiteral("error")).toString().contains(QStringLiteral("timed out")));
    }

    // --- persistence and demo ---------------------------------------------------------------------------

    void restartKeepsAccountsAgentsAndMessages()
    {
        // A process of its own, so that restarting it does not disturb the service the other tests
        // share.
        ReferenceServer server;
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        Reply r = server.request("POST", QStringLiteral("/api/auth/register"),
                                 obj({{"username", "keeper"}, {"displayName", "K"}, {"email", "k@example.com"}, {"password", "keeper-pass"}}));
        QCOMPARE(r.status, 200);
        const QString token = r.object().value(QStringLiteral("token")).toString();
        // The admin call and the log have to give the same code: the log is where a person reads
        // it, with its lifetime.
        const QString code = server.admin("GET", QStringLiteral("/admin/pairing-codes/current")).object().value(QStringLiteral("code")).toString();
        QVERIFY(!server.waitForOutput(QStringLiteral("Pairing code: ") + code + QStringLiteral(" (expires in 10 minutes)")).isEmpty());
        const QString agentId = server.request("POST", QStringLiteral("/api/pairing/bind"), obj({{"code", code}}), token).object()
                                    .value(QStringLiteral("agent")).toObject().value(QStringLiteral("id")).toString();
        QVERIFY(!agentId.isEmpty());
        const QByteArray boundary = "b0undary";
        // Builds the form by hand because upload() always talks to the shared service.
        const QString mediaUrl = server.send("POST", QStringLiteral("/api/media/upload"), multipartBody(boundary, QStringLiteral("file"), QStringLiteral("n.txt"), "text/plain", "kept"),
                                             {{"Content-Type", "multipart/form-data; boundary=" + boundary}, {"Authorization", "Bearer " + token.toLatin1()}})
                                     .object().value(QStringLiteral("mediaUrl")).toString();
        QCOMPARE(server.request("POST", QStringLiteral("/api/agents/%1/messages").arg(agentId), obj({{"content", "remember me"}}), token).status, 200);
        const QByteArray before = server.request("GET", QStringLiteral("/api/agents/%1/messages").arg(agentId), QJsonValue::Undefined, token).body;
        const QString origin = server.origin();

        QVERIFY2(server.restart(), qPrintable(server.lastError()));
        // The same address with the same port as before the restart. Clients keep the origin they
        // were given, so a new port would cut them off.
        QCOMPARE(server.origin(), origin);
        // The token was issued before the restart and still works, so sessions are stored and do
        // not live in memory alone.
        QCOMPARE(server.request("GET", QStringLiteral("/api/auth/me"), QJsonValue::Undefined, token).status, 200);
        QCOMPARE(server.request("POST", QStringLiteral("/api/auth/login"), obj({{"username", "keeper"}, {"password", "keeper-pass"}})).status, 200);
        QCOMPARE(server.request("GET", QStringLiteral("/api/agents"), QJsonValue::Undefined, token).array().first().toObject()
                     .value(QStringLiteral("id")).toString(), agentId);
        const QByteArray after = server.request("GET", QStringLiteral("/api/agents/%1/messages").arg(agentId), QJsonValue::Undefined, token).body;
        // At least one and not exactly one: the agent may have replied to the message in the
        // meantime.
        QVERIFY(QJsonDocument::fromJson(after).object().value(QStringLiteral("messages")).toArray().size() >= 1);
        QCOMPARE(QJsonDocument::fromJson(after).object().value(QStringLiteral("messages")).toArray().first(),
                 QJsonDocument::fromJson(before).object().value(QStringLiteral("messages")).toArray().first());
        // The address handed out before the restart still leads to the file, so both the file and
        // the record of it have survived.
        QCOMPARE(server.send("GET", mediaUrl, {}, {}).body, QByteArray("kept"));
    }

    void demoMode()
    {
        ReferenceServer server({QStringLiteral("--demo")});
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        QVERIFY(!server.waitForOutput(QStringLiteral("Demo account: username=demo password=demo12345")).isEmpty());
        const Reply r = server.request("POST", QStringLiteral("/api/auth/login"), obj({{"username", "demo"}, {"password", "demo12345"}}));
        QCOMPARE(r.status, 200);
        const QString token = r.object().value(QStringLiteral("token")).toString();
        const QJsonArray agents = server.request("GET", QStringLiteral("/api/agents"), QJsonValue::Undefined, token).array();
        // The number of demo agents is taken as found, with a lower bound, so that adding one does
        // not break the test.
        const qsizetype seeded = agents.size();
        QVERIFY(seeded >= 3);
        const QString line = server.waitForOutput(QStringLiteral("Pairing code: "));
        // The pattern is anchored at both ends, so it fixes the whole log line and not just the
        // code in it. The captured digits are then used to pair, which proves that the printed
        // code is the valid one.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Pairing code: (\\d{6}) \\(expires in 10 minutes\\)$")).match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QCOMPARE(server.request("POST", QStringLiteral("/api/pairing/bind"), obj({{"code", m.captured(1)}}), token).status, 200);
        // a used code is replaced by a new one in the log
        QTRY_VERIFY(server.output().filter(QStringLiteral("Pairing code: ")).size() >= 2);
        // Seeding again on the second start would roughly double the list: three demo agents and
        // one paired would give seven instead of four.
        QVERIFY(server.restart());
        // seeding happens once: the seeded agents plus the one just paired
        QCOMPARE(server.request("GET", QStringLiteral("/api/agents"), QJsonValue::Undefined, token).array().size(), seeded + 1);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included below it. Without that include the program would not link.
QTEST_MAIN(TestReferenceServer)
#include "tst_reference_server.moc"
