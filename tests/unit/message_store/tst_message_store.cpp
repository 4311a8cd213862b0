// The message record (JSON rules, dates, derived values), the conversation cache file and the
// archive-deleted id set.

#include "models/message.h"
#include "services/archive_deleted_store.h"
#include "services/chat_storage_line_reader.h"
#include "services/chat_storage_service.h"
#include "test_env.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <vector>
#include <stdexcept>

using lv::ChatStorageService;
using lv::MediaItemModel;
using lv::MessageModel;

namespace {

// Parses fixture text that must be a JSON object. Bad text stops the whole run through qFatal: an
// empty object returned instead would be rejected by MessageModel::fromJson, and a row that
// expects a rejection would then pass for the wrong reason.
QJsonObject obj(const QByteArray& text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad fixture JSON: %s", text.constData());
    return doc.object();
}

// Gives the instant in UTC. A text without a zone would be taken as local time (UTC+8 here), so
// the fixtures passed in end in "Z".
QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC(); }

// Builds a message with every required field set and the optional ones left at their defaults. The
// content is derived from the id, so records that get mixed up differ in more than one field. A
// contentType of 5 makes a tool call, which the cache file leaves out.
MessageModel msg(const QString& id, const char* sentAtIso, int contentType = 0)
{
    MessageModel m;
    m.id = id;
    m.agentId = QStringLiteral("agent-1");
    m.senderType = 1;
    m.content = QStringLiteral("hello %1").arg(id);
    m.sentAt = utc(sentAtIso);
    m.isDelivered = true;
    m.contentType = contentType;
    return m;
}

// A file that cannot be opened gives empty bytes, the same as an empty file. A test that must tell
// the two apart checks that the file exists first.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Creates the parent folders and replaces the whole content. The QFile closes at the end of the
// function, so the bytes are flushed before a test reads the path. A failed QVERIFY marks the test
// as failed but returns only from this helper, so the caller goes on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Keeps the order of the list, so one comparison checks both which messages are there and how they
// are sorted.
QStringList ids(const QList<MessageModel>& list)
{
    QStringList out;
    for (const auto& m : list)
        out << m.id;
    return out;
}

// One complete record in the key order of the cache line. The adjacent literals join without a
// line break, as a record must stay on one line. The nulls for editedAt and mediaItems are
// deliberate input: a key that is present but null must read as no value.
const QByteArray kFullLine =
    R"({"id":"m1","agentId":"a1","senderType":1,"content":"hi","sentAt":"2024-03-05T10:20:30.123Z",)"
    R"("isDelivered":true,"isRead":true,"readAt":"2024-03-05T10:21:00.000Z","contentType":3,"isRecalled":false,)"
    R"("editedAt":null,"mediaUrl":"/media/a.pdf","mediaBytes":2048,"mediaMime":"application/pdf",)"
    R"("mediaFileName":"a.pdf","mediaItems":null,"localPath":"/tmp/a.pdf"})";

} // namespace

// Tests three layers: the message record and its date rules, the cache file that stores one JSON
// record per line, and the set of archive-deleted ids. Qt Test runs the private slots in the order
// they are declared, and a slot named x_data supplies the rows for slot x. Each file test works in
// its own QTemporaryDir, so the tests do not depend on each other's files. They do share the
// process time zone, set once in initTestCase, and the preference file that the archive tests
// choose.
class TestMessageStore : public QObject {
    Q_OBJECT

private slots:
    // Runs before the other slots, so the zone is in place before any date is converted. The
    // expected values rely on it: "2024-03-05T10:20:30" without a zone must become 02:20:30Z.
    // Turning log output off must not stop LogCapture, which later tests use to count log lines.
    void initTestCase()
    {
        // Zoneless message dates are local time: fix the zone (UTC+8, no daylight saving).
        qputenv("TZ", "Asia/Shanghai");
        // The C library may keep a zone it has already loaded; localtime_r, for one, need not look
        // at TZ again. This call makes it take the new value.
        tzset();
        lv::setLogOutputEnabled(false);
    }

    // ---- fromJson ----------------------------------------------------------------------------

    void fromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("contentType");
        QTest::addColumn<bool>("isRead");
        QTest::addColumn<int>("mediaItemCount"); // -1: none

        // The base leaves out the id, so each row supplies its own and with("") is the record
        // without one. The comma is added only when there is something to append, which keeps that
        // case valid JSON.
        const QByteArray base = R"("agentId":"a","senderType":0,"content":"c","sentAt":"2024-01-01T00:00:00Z","isDelivered":false)";
        auto with = [&](const QByteArray& extra) { return "{" + base + (extra.isEmpty() ? "" : "," + extra) + "}"; };

        QTest::newRow("all keys, camel case") << kFullLine << true << "m1" << 3 << true << -1;
        QTest::newRow("required keys only: defaults") << with(R"("id":"x")") << true << "x" << 0 << false << -1;
        QTest::newRow("Pascal case only")
            << QByteArray(R"({"Id":"P","AgentId":"a","SenderType":1,"Content":"c","SentAt":"2024-01-01T00:00:00Z","IsDelivered":true,"ContentType":2,"IsRead":true})")
            << true << "P" << 2 << true << -1;
        // A null under the camel case key counts as missing, so the Pascal case key is tried next.
        // Only when neither gives a value is a required field missing.
        QTest::newRow("camel null falls back to Pascal") << with(R"("id":null,"Id":"fromPascal")") << true << "fromPascal" << 0 << false << -1;
        QTest::newRow("camel wins over Pascal") << with(R"("id":"camel","Id":"pascal")") << true << "camel" << 0 << false << -1;
        QTest::newRow("null flags take defaults") << with(R"("id":"x","isRead":null,"contentType":null)") << true << "x" << 0 << false << -1;

        // In rejected rows the values after the false are never read: fromJson() returns before it
        // fetches those columns.
        QTest::newRow("missing isDelivered under both keys")
            << QByteArray(R"({"id":"x","agentId":"a","senderType":0,"content":"c","sentAt":"2024-01-01T00:00:00Z"})")
            << false << "" << 0 << false << -1;
        QTest::newRow("missing id") << with("") << false << "" << 0 << false << -1;
        QTest::newRow("missing sentAt")
            << QByteArray(R"({"id":"x","agentId":"a","senderType":0,"content":"c","isDelivered":true})") << false << "" << 0 << false << -1;
        // Types are not converted: the number 7 is not turned into the text "7", and the whole
        // record is refused.
        QTest::newRow("id is a number") << with(R"("id":7)") << false << "" << 0 << false << -1;
        QTest::newRow("senderType as text")
            << QByteArray(R"({"id":"x","agentId":"a","senderType":"1","content":"c","sentAt":"2024-01-01T00:00:00Z","isDelivered":true})")
            << false << "" << 0 << false << -1;
        // A fraction must not be cut down to 1, which would quietly change the kind of the
        // message.
        QTest::newRow("contentType fractional") << with(R"("id":"x","contentType":1.5)") << false << "" << 0 << false << -1;
        QTest::newRow("isRead as text") << with(R"("id":"x","isRead":"true")") << false << "" << 0 << false << -1;
        QTest::newRow("mediaBytes as text") << with(R"("id":"x","mediaBytes":"12")") << false << "" << 0 << false << -1;
        QTest::newRow("mediaUrl as number") << with(R"("id":"x","mediaUrl":5)") << false << "" << 0 << false << -1;
        QTest::newRow("readAt as number") << with(R"("id":"x","readAt":5)") << false << "" << 0 << false << -1;
        QTest::newRow("sentAt not a date")
            << QByteArray(R"({"id":"x","agentId":"a","senderType":0,"content":"c","sentAt":"yesterday","isDelivered":true})")
            << false << "" << 0 << false << -1;
        // An optional date may be missing or null, but one that is present must be valid. 30
        // February rejects the whole record; it is not read as "never edited".
        QTest::newRow("editedAt impossible date") << with(R"("id":"x","editedAt":"2024-02-30T00:00:00Z")") << false << "" << 0 << false << -1;

        // An empty list is read as no list, hence -1 and not 0. Code that looks at mediaItems
        // therefore finds at least one item whenever it has a value.
        QTest::newRow("mediaItems empty array") << with(R"("id":"x","mediaItems":[])") << true << "x" << 0 << false << -1;
        // Unlike a wrong type in a plain field, a mediaItems value that is not an array is ignored
        // and the message is kept.
        QTest::newRow("mediaItems not an array") << with(R"("id":"x","mediaItems":{"mediaUrl":"u"})") << true << "x" << 0 << false << -1;
        // Elements that are not objects are skipped. Here that leaves nothing, so the result is
        // again no list.
        QTest::newRow("mediaItems of non-objects") << with(R"("id":"x","mediaItems":[1,"u",null,[]])") << true << "x" << 0 << false << -1;
        // The 7 is skipped, while the empty object counts as an item with no values: two items
        // remain of three elements.
        QTest::newRow("mediaItems mixed") << with(R"("id":"x","mediaItems":[{"mediaUrl":"u1"},7,{}])") << true << "x" << 0 << false << 2;
        QTest::newRow("MediaItems when mediaItems is null")
            << with(R"("id":"x","mediaItems":null,"MediaItems":[{"MediaUrl":"u"}])") << true << "x" << 0 << false << 1;
        // Leniency ends inside an item: an object with a field of the wrong type rejects the whole
        // message, not just that item.
        QTest::newRow("media item with a wrong type") << with(R"("id":"x","mediaItems":[{"mediaBytes":"big"}])") << false << "" << 0 << false << -1;
    }

    // ---- the direct line reader of the load path --------------------------------------------
    // It must give exactly the record of the general parser, or none (and the line is then parsed
    // the general way); the lines the cache writes must take the direct way.

    void directReaderAgreesWithGeneralParser_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("direct"); // expected to be read directly
        // Here the comma is added every time, so the extra text must not be empty. The extra comes
        // last, which puts the id after the other keys: the direct reader must not depend on key
        // order.
        const QByteArray base = R"("agentId":"a","senderType":0,"content":"c","sentAt":"2024-01-01T00:00:00Z","isDelivered":false)";
        auto with = [&](const QByteArray& extra) { return "{" + base + "," + extra + "}"; };
        QTest::newRow("all keys") << kFullLine << true;
        QTest::newRow("escapes and a surrogate pair")
            << QByteArray("{\"id\":\"x\",\"agentId\":\"a\",\"senderType\":0,\"content\":\"q\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u6c49\\ud83d\\ude00\",\"sentAt\":\"2024-01-01T00:00:00Z\",\"isDelivered\":true}")
            << true;
        // White space around the tokens and characters written as plain UTF-8 are still read
        // directly. The date has no zone and so also takes the local time rule through the direct
        // way.
        QTest::newRow("raw UTF-8 and spaces")
            << QByteArray(" { \"id\" : \"汉字😀\" , \"agentId\":\"a\",\"senderType\":1,\"content\":\"é\",\"sentAt\":\"2024-01-01T08:00:00\",\"isDelivered\":true } ")
            << true;
        QTest::newRow("microseconds and an offset")
            << with(R"("id":"x","readAt":"2024-03-05T10:20:30.123456+08:00","editedAt":"2024-03-05T10:20:30.000001Z")") << true;
        QTest::newRow("nulls take defaults") << with(R"("id":"x","isRead":null,"contentType":null,"mediaBytes":null,"readAt":null)") << true;
        QTest::newRow("media items") << with(R"("id":"x","mediaItems":[{"mediaUrl":"/a","mediaBytes":5,"mediaMime":null},{}])") << true;
        QTest::newRow("empty media items") << with(R"("id":"x","mediaItems":[])") << true;
        // The general parser accepts this line and skips the 1. The direct reader gives up on it,
        // so the skipping rule lives in one place only.
        QTest::newRow("media items with a non-object") << with(R"("id":"x","mediaItems":[1,{"mediaUrl":"/a"}])") << false;
        QTest::newRow("media items not an array") << with(R"("id":"x","mediaItems":"no")") << false;
        QTest::newRow("Pascal case")
            << QByteArray(R"({"Id":"P","AgentId":"a","SenderType":1,"Content":"c","SentAt":"2024-01-01T00:00:00Z","IsDelivered":true})") << false;
        QTest::newRow("camel null, Pascal value") << with(R"("id":null,"Id":"p")") << false;
        // The content is already in the base, so it occurs twice here. Which one counts is left to
        // the general parser.
        QTest::newRow("duplicate key") << with(R"("id":"x","content":"d")") << false;
        QTest::newRow("unknown key") << with(R"("id":"x","extra":1)") << false;
        QTest::newRow("real number") << with(R"("id":"x","contentType":1.0)") << false;
        // The number is above 9223372036854775807, the largest signed 64-bit value, so reading it
        // digit by digit into an integer would overflow.
        QTest::newRow("large integer") << with(R"("id":"x","mediaBytes":12345678901234567890)") << false;
        QTest::newRow("negative integer") << with(R"("id":"x","mediaBytes":-5)") << true;
        // 4294967296 is 2 to the power of 32. Cut to 32 bits it would become 0, a valid content
        // type, so the range must be checked before narrowing.
        QTest::newRow("contentType out of int range") << with(R"("id":"x","contentType":4294967296)") << false;
        QTest::newRow("wrong type") << with(R"("id":"x","isRead":"yes")") << false;
        QTest::newRow("bad date") << with(R"("id":"x","readAt":"2024-13-01T00:00:00Z")") << false;
        QTest::newRow("missing isDelivered")
            << QByteArray(R"({"id":"x","agentId":"a","senderType":0,"content":"c","sentAt":"2024-01-01T00:00:00Z"})") << false;
        // The byte 0xFF never occurs in UTF-8. Reading it directly would mean inventing a
        // replacement character that the general parser might not give.
        QTest::newRow("invalid UTF-8")
            << QByteArray("{\"id\":\"\xff\",\"agentId\":\"a\",\"senderType\":0,\"content\":\"c\",\"sentAt\":\"2024-01-01T00:00:00Z\",\"isDelivered\":true}")
            << false;
        // A high surrogate without its low half is no complete character, so the direct reader
        // must not produce a string from it.
        QTest::newRow("lone surrogate") << with("\"id\":\"\\ud800\"") << false;
        // The \t of the C++ literal puts a real tab into the JSON string. JSON allows control
        // characters there only as escapes.
        QTest::newRow("control character") << with("\"id\":\"a\tb\"") << false;
        // Cuts off the last three characters, f"} , so the input ends inside the string of
        // localPath.
        QTest::newRow("truncated") << kFullLine.left(kFullLine.size() - 3) << false;
        QTest::newRow("trailing garbage") << kFullLine + "x" << false;
    }

    // Reads each line in three ways: by the direct reader, by the general parser and through
    // parseLine(), which the load path uses. The first two may differ only in that the direct
    // reader gives up, and parseLine() must match the general parser in every case.
    void directReaderAgreesWithGeneralParser()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, direct);
        const auto fast = lv::readCanonicalMessageLine(line);
        // Checked both ways. A line read directly that should not be could give a wrong record.
        // One needlessly refused would still load correctly through the general parser, only
        // slower, and no other check here would notice.
        QCOMPARE(fast.has_value(), direct);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // Text that is not a JSON object has no general result, the same as an object that is not
        // a valid message.
        const auto general = doc.isObject() ? MessageModel::tryFromJson(doc.object()) : std::nullopt;
        // Only this direction is required: a direct result must have an equal general one. A line
        // that only the general parser can read is fine, as the next check covers it.
        if (fast) {
            QVERIFY(general.has_value());
            QCOMPARE(*fast, *general);
        }
        // Either way the load path gives the general parser's result.
        const auto loaded = ChatStorageService::parseLine(line);
        QCOMPARE(loaded.has_value(), general.has_value());
        if (loaded)
            QCOMPARE(*loaded, *general);
    }

    // Guards the speed of loading: each line that encodeFileContent() writes must be readable
    // directly. The remainders of i vary the optional fields independently, so the 40 messages
    // cover many mixtures of set and missing values.
    void directReaderTakesWhatTheCacheWrites()
    {
        QList<MessageModel> list;
        for (int i = 0; i < 40; ++i) {
            MessageModel m;
            m.id = QStringLiteral("id-%1").arg(i);
            m.agentId = QStringLiteral("助手");
            m.senderType = i % 2;
            m.content = i % 3 ? QStringLiteral("line \"%1\"\n\t汉字 😀 \\ / ").arg(i) + QChar(0x1F) : QString();
            // A step of 1001 ms changes the seconds and the milliseconds together, so the fraction
            // differs from message to message.
            m.sentAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + i * 1001, Qt::UTC);
            m.isDelivered = i % 2;
            m.isRead = i % 4 == 0;
            if (m.isRead)
                m.readAt = m.sentAt.addSecs(3);
            // Gives 0 to 4 and never 5. A tool call would be left out of the file, and the line
            // count at the end would not match the list.
            m.contentType = i % 5;
            if (i % 7 == 0)
                m.editedAt = m.sentAt.addSecs(60);
            if (i % 3 == 0) {
                m.mediaUrl = QStringLiteral("/m/%1.png").arg(i);
                m.mediaBytes = 1000 + i;
                m.mediaMime = QStringLiteral("image/png");
                m.mediaFileName = QStringLiteral("%1.png").arg(i);
                m.localPath = QStringLiteral("/tmp/%1.png").arg(i);
            }
            if (i % 6 == 0) {
                MediaItemModel a;
                a.mediaUrl = QStringLiteral("/a");
                a.mediaBytes = 1;
                a.mediaFileName = QStringLiteral("a");
                // The second item has no values at all, so its fields are written as nulls and
                // must still be read directly.
                m.mediaItems = QList<MediaItemModel>{a, MediaItemModel{}};
            }
            list.append(m);
        }
        const QByteArray content = ChatStorageService::encodeFileContent(list);
        int lines = 0;
        // The content ends with a line feed, so split() gives an empty last piece, which is no
        // record.
        for (const QByteArray& line : content.split('\n')) {
            if (line.isEmpty())
                continue;
            ++lines;
            const auto fast = lv::readCanonicalMessageLine(line);
            QVERIFY2(fast.has_value(), line.constData());
            // The expected value comes from the general parser on the same line, so a fault in
            // writing is not mistaken for one in the direct reader.
            QCOMPARE(*fast, MessageModel::fromJson(QJsonDocument::fromJson(line).object()));
        }
        // Without this count the test would pass on empty content, as the loop would then check
        // nothing.
        QCOMPARE(lines, int(list.size()));
    }

    // Checks both ways in. For a bad record fromJson() throws ModelParseError, while tryFromJson()
    // returns nothing and must fill in the error text.
    void fromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(lv::ModelParseError, MessageModel::fromJson(obj(json)));
            QString error;
            QVERIFY(!MessageModel::tryFromJson(obj(json), &error));
            QVERIFY(!error.isEmpty());
            return;
        }
        QFETCH(QString, id);
        QFETCH(int, contentType);
        QFETCH(bool, isRead);
        QFETCH(int, mediaItemCount);
        const MessageModel m = MessageModel::fromJson(obj(json));
        QCOMPARE(m.id, id);
        QCOMPARE(m.contentType, contentType);
        QCOMPARE(m.isRead, isRead);
        // A missing list maps to -1 and an empty list would map to 0, so a reader that kept an
        // empty list would fail the rows that expect -1.
        QCOMPARE(m.mediaItems ? int(m.mediaItems->size()) : -1, mediaItemCount);
    }

    // Covers the fields that have no column in the fromJson() table, using the record with all
    // keys. An error such as two media fields swapped shows up here.
    void fromJsonReadsEveryField()
    {
        const MessageModel m = MessageModel::fromJson(obj(kFullLine));
        QCOMPARE(m.agentId, QStringLiteral("a1"));
        QCOMPARE(m.senderType, 1);
        QCOMPARE(m.content, QStringLiteral("hi"));
        QCOMPARE(m.sentAt, utc("2024-03-05T10:20:30.123Z"));
        QVERIFY(m.isDelivered);
        QCOMPARE(m.readAt, std::optional<QDateTime>(utc("2024-03-05T10:21:00Z")));
        // The key is there with a null value, which must give no date, not an invalid one.
        QVERIFY(!m.editedAt);
        QCOMPARE(m.mediaUrl, std::optional<QString>(QStringLiteral("/media/a.pdf")));
        QCOMPARE(m.mediaBytes, std::optional<qint64>(2048));
        QCOMPARE(m.mediaMime, std::optional<QString>(QStringLiteral("application/pdf")));
        QCOMPARE(m.mediaFileName, std::optional<QString>(QStringLiteral("a.pdf")));
        QCOMPARE(m.localPath, std::optional<QString>(QStringLiteral("/tmp/a.pdf")));
    }

    // ---- dates -------------------------------------------------------------------------------

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        // The text expected back from formatIsoUtc(), always in UTC. Accepted rows are also stored
        // in a record and read back, so it has to be valid input too.
        QTest::addColumn<QString>("utcIso"); // empty: rejected

        QTest::newRow("Z") << "2024-03-05T10:20:30Z" << "2024-03-05T10:20:30.000Z";
        QTest::newRow("milliseconds") << "2024-03-05T10:20:30.123Z" << "2024-03-05T10:20:30.123Z";
        // QDateTime holds milliseconds only. The parser hands back the remaining microseconds
        // separately, and both parts are needed to write the text again.
        QTest::newRow("microseconds kept") << "2024-03-05T10:20:30.123456Z" << "2024-03-05T10:20:30.123456Z";
        // The seventh digit is dropped, not rounded: .1234567 becomes .123456, where rounding
        // would give .123457.
        QTest::newRow("seven digits (.NET)") << "2024-03-05T10:20:30.1234567Z" << "2024-03-05T10:20:30.123456Z";
        // Six digits are written only if the microseconds beyond the millisecond are not zero;
        // otherwise the text has three. The same instant thus has one written form.
        QTest::newRow("zero microseconds not written") << "2024-03-05T10:20:30.123000Z" << "2024-03-05T10:20:30.123Z";
        QTest::newRow("microseconds only") << "2024-03-05T10:20:30.000007Z" << "2024-03-05T10:20:30.000007Z";
        QTest::newRow("basic format, microseconds") << "20240305T102030.123456+0100" << "2024-03-05T09:20:30.123456Z";
        QTest::newRow("one digit") << "2024-03-05T10:20:30.5Z" << "2024-03-05T10:20:30.500Z";
        QTest::newRow("offset +02:00") << "2024-03-05T10:20:30+02:00" << "2024-03-05T08:20:30.000Z";
        // 10:20:30 less 5 hours 30 minutes is 04:50:30. The offset counts as hours and minutes,
        // not as the number 530.
        QTest::newRow("offset +0530") << "2024-03-05T10:20:30+0530" << "2024-03-05T04:50:30.000Z";
        // Five hours are added, as the offset is negative: 22:20:30 becomes 03:20:30 on the next
        // day.
        QTest::newRow("offset -05") << "2024-03-05T22:20:30-05" << "2024-03-06T03:20:30.000Z";
        QTest::newRow("zoneless is local (UTC+8)") << "2024-03-05T10:20:30" << "2024-03-05T02:20:30.000Z";
        QTest::newRow("zoneless with fraction") << "2024-03-05T10:20:30.250" << "2024-03-05T02:20:30.250Z";
        QTest::newRow("zoneless, no seconds") << "2024-03-05T10:20" << "2024-03-05T02:20:00.000Z";
        // Midnight at UTC+8 is 16:00 of the day before in UTC, so the written date differs from
        // the one read.
        QTest::newRow("date only, local midnight") << "2024-03-05" << "2024-03-04T16:00:00.000Z";
        QTest::newRow("space separator") << "2024-03-05 10:20:30Z" << "2024-03-05T10:20:30.000Z";
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << "2024-02-29T00:00:00.000Z";
        QTest::newRow("basic format") << "20240305T102030Z" << "2024-03-05T10:20:30.000Z";
        QTest::newRow("basic format, offset") << "20240305T102030.5+0100" << "2024-03-05T09:20:30.500Z";
        QTest::newRow("hour only") << "2024-03-05T10Z" << "2024-03-05T10:00:00.000Z";
        QTest::newRow("space before the zone") << "2024-03-05T10:20:30 +02:00" << "2024-03-05T08:20:30.000Z";
        QTest::newRow("space before Z") << "2024-03-05 10:20:30.1 Z" << "2024-03-05T10:20:30.100Z";
        QTest::newRow("signed six-digit year") << "+002024-03-05T10:20:30Z" << "2024-03-05T10:20:30.000Z";
        // Years outside 1..9999 are written in the expanded form, which reads back.
        QTest::newRow("five-digit year, local") << "48004-02-29" << "+48004-02-28T16:00:00.000Z";
        // A signed 64-bit count of microseconds reaches only about 292,000 years from 1970. The
        // year 300000 lies beyond that, yet it must keep its 250 microseconds.
        QTest::newRow("year beyond the microsecond key") << "300000-01-01T00:00:00.000250Z" << "+300000-01-01T00:00:00.000250Z";
        QTest::newRow("expanded year written back") << "+300000-01-01T00:00:00Z" << "+300000-01-01T00:00:00.000Z";
        QTest::newRow("year before 1") << "-0044-03-15T12:00:00Z" << "-0044-03-15T12:00:00.000Z";
        QTest::newRow("least six-digit year") << "-999999-01-01T12:00:00Z" << "-999999-01-01T12:00:00.000Z";
        // Qt's calendar goes from year -1 straight to year 1.
        QTest::newRow("year 0000 does not exist") << "0000-01-01T00:00:00Z" << "";
        // Two hours added give 1000000-01-01T01:00Z. The local year fits in six digits but the UTC
        // year does not, so the range must be checked after the conversion.
        QTest::newRow("UTC year of seven digits") << "999999-12-31T23:00:00-02:00" << "";
        // The same at the other end: 01:00 at UTC+8 is 17:00 UTC on the day before, which falls in
        // the year -1000000.
        QTest::newRow("UTC year of seven digits, local") << "-999999-01-01T01:00:00" << "";

        QTest::newRow("empty") << "" << "";
        QTest::newRow("words") << "yesterday" << "";
        QTest::newRow("not a leap year") << "2023-02-29T00:00:00Z" << "";
        QTest::newRow("month 13") << "2024-13-01T00:00:00Z" << "";
        QTest::newRow("hour 25") << "2024-03-05T25:00:00Z" << "";
        QTest::newRow("empty fraction") << "2024-03-05T10:20:30.Z" << "";
        QTest::newRow("trailing junk") << "2024-03-05T10:20:30Zjunk" << "";
        QTest::newRow("zone without time") << "2024-03-05Z" << "";
        QTest::newRow("bad offset") << "2024-03-05T10:20:30+2" << "";
        QTest::newRow("basic format, impossible day") << "20240230T000000Z" << "";
        QTest::newRow("seven-digit year") << "2024000-03-05" << "";
        // ISO 8601 has used 24:00 for the end of a day, but it is refused here, so an accepted
        // time never moves to the next date by itself.
        QTest::newRow("hour 24") << "2024-03-05T24:00:00Z" << "";
        QTest::newRow("offset hours 24") << "2024-03-05T10:20:30+24:00" << "";
        // In a PCRE pattern $ also matches just before a final line feed, so a check built on it
        // would let this text through.
        QTest::newRow("line feed after the zone") << "2024-03-05T10:20:30Z\n" << "";
        // These are full-width digits. Unicode classes them as digits too, so a test such as
        // QChar::isDigit() would accept them; only ASCII digits may count.
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("２０２４-03-05T10:20:30Z") << "";
        // One text is basic or extended throughout.
        QTest::newRow("mixed time, extended then basic") << "2023-12-29 19:1816.747" << "";
        QTest::newRow("mixed time, basic then extended") << "2023-12-29T1918:16Z" << "";
        QTest::newRow("mixed date, extended then basic") << "2025-0301T08:00:00Z" << "";
        QTest::newRow("mixed date, basic then extended") << "202503-01T08:00:00Z" << "";
        QTest::newRow("basic date, extended time") << "20250301T08:00:00Z" << "";
        QTest::newRow("extended date, basic time") << "2025-03-01T080000Z" << "";
        QTest::newRow("extended date, basic hour and minute") << "2025-03-01T0800" << "";
    }

    // Takes each text through the parser and the formatter, then through a whole record: fromJson,
    // toJson, the cache line and back. A format that can be written but not read again fails here.
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QString, utcIso);
        const auto parsed = lv::parseIsoDateTimePrecise(text);
        // The plain parser and the precise one must accept exactly the same texts.
        QCOMPARE(lv::parseIsoDateTime(text).has_value(), parsed.has_value());
        if (utcIso.isEmpty()) {
            QVERIFY2(!parsed, qPrintable(lv::formatIsoUtc(parsed->at, parsed->micros)));
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(lv::formatIsoUtc(parsed->at, parsed->micros), utcIso);
        // A record keeps them: toJson, the cache line and its reading give the same text back.
        QJsonObject o = obj(kFullLine);
        // The text goes into a required date and an optional one, as the microseconds of both have
        // to be kept.
        o.insert(QStringLiteral("sentAt"), text);
        o.insert(QStringLiteral("editedAt"), text);
        const MessageModel m = MessageModel::fromJson(o);
        QCOMPARE(m.toJson().value(QStringLiteral("sentAt")).toString(), utcIso);
        QCOMPARE(m.toJson().value(QStringLiteral("editedAt")).toString(), utcIso);
        const auto viaLine = ChatStorageService::parseLine(m.toJsonLine());
        QVERIFY(viaLine);
        // Compares the complete records, so microseconds lost in the line would show even if the
        // text compared above was right.
        QCOMPARE(*viaLine, m);
    }

    // 08:00 at UTC+8 must be written as midnight UTC. The instant one millisecond before 1970
    // checks negative times: the fraction has to come out as .999 of the second before, not as a
    // negative part.
    void formatIsoUtcConvertsToUtc()
    {
        const QDateTime local(QDate(2024, 1, 1), QTime(8, 0, 0, 7), Qt::LocalTime);
        QCOMPARE(lv::formatIsoUtc(local), QStringLiteral("2024-01-01T00:00:00.007Z"));
        const QDateTime beforeEpoch = QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC);
        QCOMPARE(lv::formatIsoUtc(beforeEpoch), QStringLiteral("1969-12-31T23:59:59.999Z"));
    }

    // ---- toJson ------------------------------------------------------------------------------

    void toJsonHasTheSeventeenKeysInOrder()
    {
        MessageModel m = msg(QStringLiteral("m1"), "2024-03-05T10:20:30.123Z");
        const QJsonObject o = m.toJson();
        const QStringList expected{"id", "agentId", "senderType", "content", "sentAt", "isDelivered",
                                   "isRead", "readAt", "contentType", "isRecalled", "editedAt", "mediaUrl",
                                   "mediaBytes", "mediaMime", "mediaFileName", "mediaItems", "localPath"};
        // Together with the loop over the names this also rules out extra keys: 17 keys in all,
        // and all 17 expected ones present. QJsonObject does not keep insertion order, so the
        // order itself is checked on the text of the cache line.
        QCOMPARE(o.size(), 17);
        for (const auto& k : expected)
            QVERIFY2(o.contains(k), qPrintable(k));
        // A missing value is written as null and the key is not left out, so each record has the
        // same set of keys.
        QVERIFY(o.value(QStringLiteral("readAt")).isNull());
        QVERIFY(o.value(QStringLiteral("mediaItems")).isNull());

        // The cache line keeps the field order, writes nulls and escapes only what JSON needs.
        m.content = QStringLiteral("say \"hi\"\n\\ 你好 /\x01");
        // Given in local time on purpose: the line must carry the UTC time 10:20:30.123Z.
        m.sentAt = QDateTime(QDate(2024, 3, 5), QTime(18, 20, 30, 123), Qt::LocalTime); // 10:20:30Z
        m.mediaItems = QList<MediaItemModel>{MediaItemModel{QStringLiteral("/u"), 5, std::nullopt, QStringLiteral("f"), std::nullopt}};
        // Compared as exact text. The slash and the Chinese characters stay as they are, while the
        // quote, line feed, backslash and the character 1 are escaped. The item lists its keys in
        // its own fixed order.
        QCOMPARE(QString::fromUtf8(m.toJsonLine()),
                 QString::fromUtf8("{\"id\":\"m1\",\"agentId\":\"agent-1\",\"senderType\":1,"
                                   "\"content\":\"say \\\"hi\\\"\\n\\\\ 你好 /\\u0001\","
                                   R"("sentAt":"2024-03-05T10:20:30.123Z","isDelivered":true,"isRead":false,"readAt":null,)"
                                   R"("contentType":0,"isRecalled":false,"editedAt":null,"mediaUrl":null,"mediaBytes":null,)"
                                   R"("mediaMime":null,"mediaFileName":null,"mediaItems":[{"mediaUrl":"/u","mediaBytes":5,)"
                                   R"("mediaMime":null,"mediaFileName":"f","localPath":null}],"localPath":null})"));
        // The line and the object say the same.
        QCOMPARE(QJsonDocument::fromJson(m.toJsonLine()).object(), m.toJson());
    }

    // A record must come back equal through the JSON object and through the cache line. These use
    // separate writers, so both are tried.
    void roundTrip()
    {
        MessageModel m = MessageModel::fromJson(obj(kFullLine));
        // 09:00 local time is 01:00Z. The record read back holds the UTC form and still has to
        // compare equal, since QDateTime compares instants.
        m.editedAt = QDateTime(QDate(2024, 3, 6), QTime(9, 0), Qt::LocalTime);
        m.mediaItems = QList<MediaItemModel>{MediaItemModel{QStringLiteral("u"), 1, QStringLiteral("image/png"),
                                                            QStringLiteral("p.png"), QStringLiteral("/l/p.png")}};
        // Line breaks in the content must be escaped when written. A raw one would split the
        // record into two corrupt lines.
        m.content = QStringLiteral("line1\r\nline2\t\"q\" \U0001F600");
        const MessageModel viaObject = MessageModel::fromJson(m.toJson());
        QCOMPARE(viaObject, m);
        // Checked separately because the comparison above does not see it: equal instants compare
        // equal whatever their time spec.
        QCOMPARE(viaObject.editedAt->timeSpec(), Qt::UTC);
        const auto viaLine = ChatStorageService::parseLine(m.toJsonLine());
        QVERIFY(viaLine);
        QCOMPARE(*viaLine, m);
    }

    // ---- copyWith and derived values ----------------------------------------------------------

    void copyWith()
    {
        MessageModel m = MessageModel::fromJson(obj(kFullLine));
        const QDateTime t = utc("2024-05-01T00:00:00Z");
        // Only the named fields change. C++ wants designated initializers in the order the fields
        // are declared, so new ones must be put in at the right place.
        const MessageModel c = m.copyWith({.content = QStringLiteral("edited"), .editedAt = t, .isRecalled = true});
        QCOMPARE(c.content, QStringLiteral("edited"));
        QCOMPARE(c.editedAt, std::optional<QDateTime>(t));
        QVERIFY(c.isRecalled);
        // Everything else is copied, including the values that cannot be changed.
        MessageModel expected = m;
        expected.content = c.content;
        expected.editedAt = t;
        expected.isRecalled = true;
        QCOMPARE(c, expected);
        // Nothing can be cleared: empty values and an empty list keep the current ones.
        const MessageModel same = c.copyWith({.localPath = std::nullopt, .mediaItems = QList<MediaItemModel>{}});
        QCOMPARE(same, c);
        QCOMPARE(m.copyWith({}), m);

        const MediaItemModel item{QStringLiteral("u"), 1, std::nullopt, std::nullopt, QStringLiteral("/old")};
        QCOMPARE(item.copyWith(std::nullopt).localPath, std::optional<QString>(QStringLiteral("/old")));
        QCOMPARE(item.copyWith(QStringLiteral("/new")).localPath, std::optional<QString>(QStringLiteral("/new")));
    }

    // The kind depends on the content type and, for type 3 only, on the MIME type. Type 4 is voice
    // without any MIME type. Type 3 is voice if the MIME type starts with "audio/" in any letter
    // case, and otherwise a file. No row is both.
    void kinds_data()
    {
        QTest::addColumn<int>("contentType");
        QTest::addColumn<QString>("mime"); // "-": none
        QTest::addColumn<bool>("isVoice");
        QTest::addColumn<bool>("isFile");

        QTest::newRow("voice type") << 4 << "-" << true << false;
        QTest::newRow("file with audio mime") << 3 << "audio/x-m4a" << true << false;
        QTest::newRow("file with capital audio mime") << 3 << "AUDIO/MP4" << true << false;
        QTest::newRow("file with pdf") << 3 << "application/pdf" << false << true;
        QTest::newRow("file without mime") << 3 << "-" << false << true;
        // Shows that the MIME type counts for type 3 alone: an image type with an audio MIME type
        // is neither voice nor file.
        QTest::newRow("image with audio mime") << 2 << "audio/mpeg" << false << false;
        QTest::newRow("text") << 0 << "-" << false << false;
    }

    void kinds()
    {
        QFETCH(int, contentType);
        QFETCH(QString, mime);
        QFETCH(bool, isVoice);
        QFETCH(bool, isFile);
        MessageModel m = msg(QStringLiteral("k"), "2024-01-01T00:00:00Z", contentType);
        // The "-" rows leave mediaMime without a value, which is not the same as setting it to an
        // empty text.
        if (mime != QLatin1String("-"))
            m.mediaMime = mime;
        QCOMPARE(m.isVoice(), isVoice);
        QCOMPARE(m.isFile(), isFile);
    }

    // Messages carry attachments in two forms, the single media fields or the mediaItems list. The
    // single fields give a list of one item if there is a URL, and a mediaItems list takes their
    // place entirely.
    void attachmentItems()
    {
        MessageModel m = msg(QStringLiteral("a"), "2024-01-01T00:00:00Z", 3);
        QVERIFY(m.attachmentItems().isEmpty());
        // The optional now has a value, but an empty one. Testing only whether it is set would
        // produce an attachment without a URL.
        m.mediaUrl = QString();
        QVERIFY(m.attachmentItems().isEmpty()); // "" is no attachment
        m.mediaUrl = QStringLiteral("/media/f.bin");
        m.mediaBytes = 10;
        m.mediaMime = QStringLiteral("application/octet-stream");
        m.mediaFileName = QStringLiteral("f.bin");
        m.localPath = QStringLiteral("/d/f.bin");
        QCOMPARE(m.attachmentItems(),
                 (QList<MediaItemModel>{{m.mediaUrl, m.mediaBytes, m.mediaMime, m.mediaFileName, m.localPath}}));
        const QList<MediaItemModel> items{{QStringLiteral("/1"), 1, {}, {}, {}}, {QStringLiteral("/2"), 2, {}, {}, {}}};
        // The single fields are still filled in, so this proves that the list wins and that the
        // two forms are not joined.
        m.mediaItems = items;
        QCOMPARE(m.attachmentItems(), items);
    }

    void voiceDuration_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("plain") << "voice:3500" << qint64(3500);
        QTest::newRow("no number") << "voice:" << qint64(0);
        QTest::newRow("junk") << "voice:abc" << qint64(0);
        QTest::newRow("other text") << "hello" << qint64(0);
    }

    // The length stands in the content as "voice:" followed by milliseconds. Text without the
    // prefix or without a number gives 0, so callers cannot tell an unknown length from a zero
    // one.
    void voiceDuration()
    {
        QFETCH(QString, content);
        QFETCH(qint64, ms);
        QCOMPARE(MessageModel::voiceDurationFromContent(content), ms);
    }

    // ---- the cache file ----------------------------------------------------------------------

    void saveWritesTheFormat()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/a/b/agent"); // parents are created
        // The middle message is a tool call (type 5). It must be left out on saving, so the file
        // is expected to hold only the lines of list[0] and list[2].
        const QList<MessageModel> list{msg(QStringLiteral("1"), "2024-01-01T00:00:00Z"),
                                       msg(QStringLiteral("tool"), "2024-01-01T00:00:01Z", 5),
                                       msg(QStringLiteral("2"), "2024-01-01T00:00:02Z", 1)};
        QCoro::waitFor(ChatStorageService::saveMessages(folder, list));
        const QString file = ChatStorageService::getMsgFilePath(folder);
        QCOMPARE(file, folder + QStringLiteral("/messages.msg"));
        QCOMPARE(readAll(file), list[0].toJsonLine() + '\n' + list[2].toJsonLine() + '\n');

        // Saving an empty list replaces the old content with a single line feed. The file stays in
        // place, and no temporary file may be left beside it.
        QCoro::waitFor(ChatStorageService::saveMessages(folder, {}));
        QCOMPARE(readAll(file), QByteArray("\n"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("messages.msg")});
    }

    void loadToleratesLineEndingsAndCorruptLines()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/messages.msg");
        // There is no l3: the third line of the file is the first 40 characters of l4, which end
        // in the middle of the key senderType. The complete l4 follows later and must still be
        // loaded.
        const QByteArray l1 = msg(QStringLiteral("1"), "2024-01-01T00:00:01Z").toJsonLine();
        const QByteArray l2 = msg(QStringLiteral("2"), "2024-01-01T00:00:02Z").toJsonLine();
        const QByteArray l4 = msg(QStringLiteral("4"), "2024-01-01T00:00:04Z").toJsonLine();
        const QByteArray l5 = msg(QStringLiteral("5"), "2024-01-01T00:00:05Z").toJsonLine();
        const QByteArray l6 = msg(QStringLiteral("6"), "2024-01-01T00:00:06Z").toJsonLine();
        // CRLF, then a third line cut short, CR alone, blank and padded lines (Unicode white space
        // and byte order marks count as white space too), no final line feed.
        writeAll(file, l1 + "\r\n" + l2 + "\r\n" + l4.left(40) + "\r" + "  \t\n\n   " + l4 + "  \r"
                           + "\xC2\xA0\xE3\x80\x80" + l6 + "\xEF\xBB\xBF\xE2\x80\xA8\xC2\x85\n"
                           + "\xE2\x80\x89\xEF\xBB\xBF\n" + l5);

        // Created before the load, because it has to be there when the lines are logged.
        lvtest::LogCapture log;
        const auto loaded = QCoro::waitFor(ChatStorageService::loadMessagesFromFile(file));
        QCOMPARE(ids(loaded), (QStringList{"1", "2", "4", "5", "6"}));
        // Exactly one line is reported, the one cut short. Blank lines and lines of only white
        // space or byte order marks must be passed over without a message, and the total count
        // below confirms that.
        QCOMPARE(log.count(QStringLiteral("[ChatStorageService] FINE: Skipping corrupt line in messages.msg: ")), 1);
        QCOMPARE(log.lines.size(), 1);
    }

    // Each row puts one piece of garbage between two good records. Loading must give both
    // neighbours and nothing else, however the garbage looks.
    void loadSkipsGarbage_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<int>("skipped");
        QByteArray binary;
        // 7919 is odd, so i * 7919 modulo 256 runs through all byte values every 256 steps, 16
        // times in total. The value 10 is replaced by 0 to keep line feeds out.
        for (int i = 0; i < 4096; ++i)
            binary.append(char((i * 7919) % 256 == 10 ? 0 : (i * 7919) % 256));
        QTest::newRow("binary bytes") << binary << 1;
        QTest::newRow("invalid UTF-8 in a string") << QByteArray("{\"id\":\"\xff\xfe\"}") << 1;
        // 8 MiB without a line break: a single line of any length must not break the load or
        // swallow the record after it.
        QTest::newRow("huge line") << QByteArray(8 * 1024 * 1024, 'x') << 1;
        QTest::newRow("array") << QByteArray("[1,2]") << 1;
        QTest::newRow("object that is no message") << QByteArray(R"({"id":"x"})") << 1;
        // Nothing is rescued from such a line. Although each half is a valid record, neither "a"
        // nor "b" may appear in the result.
        QTest::newRow("two records on a line") << (msg("a", "2024-01-01T00:00:00Z").toJsonLine() + msg("b", "2024-01-01T00:00:00Z").toJsonLine()) << 1;
    }

    void loadSkipsGarbage()
    {
        QFETCH(QByteArray, garbage);
        QFETCH(int, skipped);
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/messages.msg");
        const QByteArray good1 = msg(QStringLiteral("g1"), "2024-01-01T00:00:01Z").toJsonLine();
        const QByteArray good2 = msg(QStringLiteral("g2"), "2024-01-01T00:00:02Z").toJsonLine();
        // The byte order mark at the start must not spoil the first record, and the last record
        // has no line feed after it.
        writeAll(file, "\xEF\xBB\xBF" + good1 + "\n" + garbage + "\n" + good2);
        lvtest::LogCapture log;
        const auto loaded = QCoro::waitFor(ChatStorageService::loadMessagesFromFile(file));
        QCOMPARE(ids(loaded), (QStringList{"g1", "g2"}));
        // At least, not exactly: the binary row contains carriage returns, which also end a line,
        // so it falls apart into several corrupt lines.
        QVERIFY(log.count(QStringLiteral("Skipping corrupt line in messages.msg")) >= skipped);
        QVERIFY(!log.contains(QStringLiteral("WARNING")));
    }

    void loadSortsAndDropsToolCalls()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/messages.msg");
        QByteArray content;
        // Out of order, a tie on sentAt (ids "b" < "c"), an equal instant given in another zone,
        // and a stored tool call.
        content += msg(QStringLiteral("c"), "2024-01-01T00:00:02Z").toJsonLine() + '\n';
        content += msg(QStringLiteral("z"), "2024-01-01T00:00:01Z").toJsonLine() + '\n';
        content += msg(QStringLiteral("t"), "2024-01-01T00:00:00Z", 5).toJsonLine() + '\n';
        // 08:00:02 at +08:00 is the same instant as the 00:00:02Z of "c", so the id decides and
        // "b" comes first. Sorting by the date text would get this wrong.
        content += R"({"id":"b","agentId":"a","senderType":0,"content":"x","sentAt":"2024-01-01T08:00:02+08:00","isDelivered":true})" "\n";
        // Without a zone this is local time, that is 00:00:03Z. It has the smallest id but comes
        // last, so the time must be compared before the id.
        content += R"({"id":"a","agentId":"a","senderType":0,"content":"x","sentAt":"2024-01-01T08:00:03","isDelivered":true})" "\n";
        writeAll(file, content);
        const auto loaded = QCoro::waitFor(ChatStorageService::loadMessagesFromFile(file));
        QCOMPARE(ids(loaded), (QStringList{"z", "b", "c", "a"}));
    }

    void farYearsSurviveSaveAndKeepTheirPlace()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/messages.msg");
        // Dates the reader takes that lie outside 1..9999, two of them beyond what a microsecond
        // key can hold: every line is read, written and read again, in time order.
        QByteArray content;
        // Given out of time order. "y48k" is a date only and so means local midnight, which is
        // 2800402-free plain UTC time of the day before.
        for (const auto& [id, at] : {std::pair{"far", "300000-01-01T00:00:00Z"}, std::pair{"now", "2024-01-01T00:00:00Z"},
                                     std::pair{"past", "-300000-01-01T00:00:00Z"}, std::pair{"y48k", "48004-02-29"},
                                     std::pair{"bc", "-0001-06-01T00:00:00Z"}}) {
            QJsonObject o = msg(QString::fromLatin1(id), "2024-01-01T00:00:00Z").toJson();
            o.insert(QStringLiteral("sentAt"), QString::fromLatin1(at));
            o.insert(QStringLiteral("readAt"), QString::fromLatin1(at));
            o.insert(QStringLiteral("editedAt"), QString::fromLatin1(at));
            content += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
        }
        writeAll(file, content);
        const auto loaded = QCoro::waitFor(ChatStorageService::loadMessagesFromFile(file));
        QCOMPARE(ids(loaded), (QStringList{"past", "bc", "now", "y48k", "far"}));
        QCoro::waitFor(ChatStorageService::saveMessages(dir.path(), loaded));
        // No field in these records is an empty text, so "" in the file could only come from a
        // date that was not written properly.
        QVERIFY(!readAll(file).contains("\"\""));
        QCOMPARE(QCoro::waitFor(ChatStorageService::loadMessagesFromFile(file)), loaded);
    }

    void microsecondsOrderMessagesOfOneMillisecond()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/messages.msg");
        // Three messages of one millisecond: the microseconds order them, not the ids.
        QByteArray content;
        // Within the millisecond the three stand at 900, 0 and 100 microseconds. The right order
        // is b, c, a; comparing milliseconds only would tie them and let the ids give a, b, c.
        for (const auto& [id, at] : {std::pair{"a", "2024-01-01T00:00:00.001900Z"}, std::pair{"b", "2024-01-01T00:00:00.001Z"},
                                     std::pair{"c", "2024-01-01T00:00:00.001100Z"}}) {
            QJsonObject o = msg(QString::fromLatin1(id), "2024-01-01T00:00:00Z").toJson();
            o.insert(QStringLiteral("sentAt"), QString::fromLatin1(at));
            content += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
        }
        writeAll(file, content);
        const auto loaded = QCoro::waitFor(ChatStorageService::loadMessagesFromFile(file));
        QCOMPARE(ids(loaded), (QStringList{"b", "c", "a"}));
        QCOMPARE(loaded.last().sentAtMicros() - loaded.first().sentAtMicros(), 900);
        // Saved and read again, they keep them.
        QCoro::waitFor(ChatStorageService::saveMessages(dir.path(), loaded));
        QCOMPARE(QCoro::waitFor(ChatStorageService::loadMessagesFromFile(file)), loaded);
        QVERIFY(readAll(file).contains("\"sentAt\":\"2024-01-01T00:00:00.001900Z\""));
    }

    // A conversation that was never saved is a normal case: loading gives an empty list, and
    // removing and deleting do nothing. None of them may create the folder or write to the log.
    void missingFilesAreQuiet()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/none");
        lvtest::LogCapture log;
        QVERIFY(QCoro::waitFor(ChatStorageService::loadMessages(folder)).isEmpty());
        QCoro::waitFor(ChatStorageService::removeMessagesFromFile(ChatStorageService::getMsgFilePath(folder), {"x"}));
        QCoro::waitFor(ChatStorageService::deleteMessages(folder));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(log.lines.isEmpty());
    }

    void removeDropsIdsAndCorruptLines()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/messages.msg");
        const QByteArray keep1 = msg(QStringLiteral("k1"), "2024-01-01T00:00:01Z").toJsonLine();
        // Not a valid message, but a JSON object with an id. Removal looks no further than that,
        // so the line is kept, although loading would skip it.
        const QByteArray keep2 = R"({"id":"k2","note":"not a message but an object"})";
        const QByteArray drop1 = msg(QStringLiteral("d1"), "2024-01-01T00:00:02Z").toJsonLine();
        // The id is looked up as in a record: the null falls back to the Pascal case key, so this
        // line is "d2" and is removed.
        const QByteArray drop2 = R"({"id":null,"Id":"d2"})";
        // Mixes padding, CRLF, a lone CR, a blank line, broken JSON and an array. Lines that are
        // kept are written back trimmed and end in one line feed; those that are not JSON objects
        // are dropped along the way.
        writeAll(file, "  " + keep1 + "\t\r\n" + drop1 + "\n{broken\n\n" + drop2 + "\r[1]\n" + keep2);

        QCoro::waitFor(ChatStorageService::removeMessagesFromFile(file, {QStringLiteral("d1"), QStringLiteral("d2")}));
        QCOMPARE(readAll(file), keep1 + '\n' + keep2 + '\n');

        QCoro::waitFor(ChatStorageService::removeMessagesFromFile(file, {QStringLiteral("k1"), QStringLiteral("k2")}));
        // Must come before the comparison, as readAll() gives empty bytes for a missing file too.
        // Removing the last id leaves a file of zero bytes, whereas saving an empty list writes
        // one line feed.
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(readAll(file), QByteArray());
        QVERIFY(QCoro::waitFor(ChatStorageService::loadMessagesFromFile(file)).isEmpty());
    }

    void deleteRemovesTheFile()
    {
        QTemporaryDir dir;
        QCoro::waitFor(ChatStorageService::saveMessages(dir.path(), {msg(QStringLiteral("1"), "2024-01-01T00:00:00Z")}));
        // Makes sure there was a file to delete; otherwise the last check would pass even if the
        // save had done nothing.
        QVERIFY(QFileInfo::exists(ChatStorageService::getMsgFilePath(dir.path())));
        QCoro::waitFor(ChatStorageService::deleteMessages(dir.path()));
        QVERIFY(!QFileInfo::exists(ChatStorageService::getMsgFilePath(dir.path())));
    }

    void failuresAreLoggedAndSwallowed()
    {
        // A folder in the place of the file: nothing can be read or replaced there.
        QTemporaryDir dir;
        // The inner folder matters: a file cannot be renamed over a directory, and a directory
        // that is not empty cannot be removed as if it were a file or an empty folder.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("messages.msg/inner")));
        lvtest::LogCapture log;
        QVERIFY(QCoro::waitFor(ChatStorageService::loadMessages(dir.path())).isEmpty());
        QCoro::waitFor(ChatStorageService::saveMessages(dir.path(), {msg(QStringLiteral("1"), "2024-01-01T00:00:00Z")}));
        QCoro::waitFor(ChatStorageService::removeMessagesFromFile(ChatStorageService::getMsgFilePath(dir.path()), {"1"}));
        QCoro::waitFor(ChatStorageService::deleteMessages(dir.path()));
        // Each of the four operations must log its own warning exactly once and return normally.
        // An exception that got out would be thrown again by waitFor() and fail the test.
        QCOMPARE(log.count(QStringLiteral("[ChatStorageService] WARNING: Failed to load messages: ")), 1);
        QCOMPARE(log.count(QStringLiteral("[ChatStorageService] WARNING: Failed to save messages: ")), 1);
        QCOMPARE(log.count(QStringLiteral("[ChatStorageService] WARNING: Failed to remove messages: ")), 1);
        QCOMPARE(log.count(QStringLiteral("[ChatStorageService] WARNING: Failed to delete messages file: ")), 1);
        QVERIFY(QFileInfo(ChatStorageService::getMsgFilePath(dir.path())).isDir());
    }

    // Operations on one file must take effect in the order they were called, whatever their size
    // and whichever task is awaited first. A QCoro task starts running when the function is
    // called, so the calls below overlap without being awaited.
    void overlappingOperationsKeepTheNewestSnapshot()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        // Large snapshots first, so a naive writer would finish them last.
        std::vector<QCoro::Task<>> pending;
        QList<MessageModel> list;
        for (int round = 0; round < 6; ++round) {
            QList<MessageModel> snapshot;
            // The sizes go down from 18000 to 3000 messages, so the oldest snapshot takes the most
            // work.
            const int n = (6 - round) * 3000;
            // All the messages share one time, so loading sorts them by id. Padding the number to
            // five digits makes the text order equal the order of the list: without it "10" would
            // come before "2".
            for (int i = 0; i < n; ++i)
                snapshot.append(msg(QStringLiteral("r%1-%2").arg(round).arg(i, 5, 10, QLatin1Char('0')), "2024-01-01T00:00:00Z"));
            list = snapshot;
            pending.push_back(ChatStorageService::saveMessages(folder, snapshot));
        }
        // A load started after the saves sees the last one.
        const auto loaded = QCoro::waitFor(ChatStorageService::loadMessages(folder));
        QCOMPARE(loaded.size(), list.size());
        QCOMPARE(loaded.first().id, list.first().id);
        // Every save has to finish before the file is compared, so that a late write of an older
        // snapshot would be noticed.
        for (auto& t : pending)
            QCoro::waitFor(std::move(t));
        QCOMPARE(readAll(ChatStorageService::getMsgFilePath(folder)), ChatStorageService::encodeFileContent(list));

        // A removal queued between two saves is applied in order: the later save wins.
        auto save1 = ChatStorageService::saveMessages(folder, {msg("x", "2024-01-01T00:00:00Z"), msg("y", "2024-01-01T00:00:01Z")});
        auto remove = ChatStorageService::removeMessagesFromFile(ChatStorageService::getMsgFilePath(folder), {"x"});
        auto afterRemove = ChatStorageService::loadMessages(folder);
        auto save2 = ChatStorageService::saveMessages(folder, {msg("w", "2024-01-01T00:00:00Z")});
        // Awaited first, with the second save already queued. It must see the state after the
        // removal: "y" without "x", and not yet "w".
        QCOMPARE(ids(QCoro::waitFor(std::move(afterRemove))), QStringList{"y"});
        QCoro::waitFor(std::move(save1));
        QCoro::waitFor(std::move(remove));
        QCoro::waitFor(std::move(save2));
        QCOMPARE(ids(QCoro::waitFor(ChatStorageService::loadMessages(folder))), QStringList{"w"});

        // Two saves waiting behind a busy file with a load queued between them: the load still
        // sees the first save, the file ends with the second.
        auto busy = ChatStorageService::loadMessages(folder);
        auto saveA = ChatStorageService::saveMessages(folder, {msg("a", "2024-01-01T00:00:00Z")});
        auto between = ChatStorageService::loadMessages(folder);
        auto saveB = ChatStorageService::saveMessages(folder, {msg("b", "2024-01-01T00:00:00Z")});
        // Saves that wait may not be merged across a load. If the second replaced the first in the
        // queue, this load would never see "a".
        QCOMPARE(ids(QCoro::waitFor(std::move(between))), QStringList{"a"});
        QCoro::waitFor(std::move(busy));
        QCoro::waitFor(std::move(saveA));
        QCoro::waitFor(std::move(saveB));
        QCOMPARE(ids(QCoro::waitFor(ChatStorageService::loadMessages(folder))), QStringList{"b"});
    }

    // A crash at the worst moment must leave the old conversation complete. A second process does
    // the save, because the kill must stop it without any clean-up code being run.
    void saveInterruptedBeforeReplaceKeepsTheOldFile()
    {
        QTemporaryDir dir;
        QList<MessageModel> old;
        for (int i = 0; i < 50; ++i)
            old.append(msg(QStringLiteral("old-%1").arg(i), "2024-01-01T00:00:00Z"));
        QCoro::waitFor(ChatStorageService::saveMessages(dir.path(), old));
        const QString file = ChatStorageService::getMsgFilePath(dir.path());
        const QByteArray before = readAll(file);

        QProcess writer;
        // The helper program is expected in the same folder as this test, so the two have to be
        // built into one place.
        writer.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/message_store_crash_writer"));
        writer.setArguments({dir.path(), QStringLiteral("20000")});
        writer.start();
        QVERIFY2(writer.waitForStarted(10000), qPrintable(writer.errorString()));
        QByteArray out;
        // The output may arrive in pieces, so it is collected until the marker is complete. The
        // loop also ends if the helper exits or is silent for 20 seconds, and the check after it
        // then shows what was received.
        while (!out.contains("BEFORE_REPLACE") && writer.waitForReadyRead(20000))
            out += writer.readAllStandardOutput();
        QVERIFY2(out.contains("BEFORE_REPLACE"), out.constData());
        writer.kill(); // the process dies with the new content written but not yet in place
        QVERIFY(writer.waitForFinished(10000));

        QCOMPARE(readAll(file), before);
        const auto loaded = QCoro::waitFor(ChatStorageService::loadMessages(dir.path()));
        QCOMPARE(loaded.size(), old.size());
        // Nothing half-written is left where a reader would look (on Linux the temporary file has
        // no name at all until it is put in place).
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            QVERIFY2(name == QLatin1String("messages.msg") || name.startsWith(QLatin1String("messages.msg.")), qPrintable(name));

        // The next save still works.
        QCoro::waitFor(ChatStorageService::saveMessages(dir.path(), {msg(QStringLiteral("n"), "2024-01-01T00:00:00Z")}));
        // The result must be the new message alone: whatever the killed process left behind may
        // neither block the save nor get into the file.
        QCOMPARE(ids(QCoro::waitFor(ChatStorageService::loadMessages(dir.path()))), QStringList{"n"});
    }

    // A crash between writing the temporary file and putting it in place (on a file system
    // without unnamed temporary files) leaves "messages.msg.XXXXXX" behind; the next operation on
    // the file removes it, and nothing else.
    void staleTemporariesAreRemoved_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("load") << "load";
        QTest::newRow("save") << "save";
        QTest::newRow("remove ids") << "remove";
        QTest::newRow("delete") << "delete";
    }
    // Runs each of the four operations on a folder with two leftovers and five files that only
    // resemble them. Any operation on the cache file must clear the leftovers, even a load, which
    // otherwise writes nothing.
    void staleTemporariesAreRemoved()
    {
        QFETCH(QString, operation);
        QTemporaryDir dir;
        const QString file = ChatStorageService::getMsgFilePath(dir.path());
        QCoro::waitFor(ChatStorageService::saveMessages(dir.path(), {msg(QStringLiteral("a"), "2024-01-01T00:00:00Z")}));
        // A leftover is the full name of the cache file, a dot and exactly six ASCII letters or
        // digits.
        const QStringList stale{QStringLiteral("messages.msg.Ab12Cd"), QStringLiteral("messages.msg.zzzzzz")};
        // Each name misses the pattern in one way: three characters, seven characters, a hyphen
        // among the six, another file's name, and no likeness at all. Deleting one of them would
        // lose a file that belongs to the user.
        const QStringList others{QStringLiteral("messages.msg.bak"), QStringLiteral("messages.msg.Ab12Cde"),
                                 QStringLiteral("messages.msg.Ab-2Cd"), QStringLiteral("notes.txt.Ab12Cd"), QStringLiteral("report.pdf")};
        for (const QString& name : stale + others)
            writeAll(dir.filePath(name), "partial");

        if (operation == QLatin1String("load"))
            QCOMPARE(ids(QCoro::waitFor(ChatStorageService::loadMessages(dir.path()))), QStringList{"a"});
        else if (operation == QLatin1String("save"))
            QCoro::waitFor(ChatStorageService::saveMessages(dir.path(), {msg(QStringLiteral("b"), "2024-01-01T00:00:00Z")}));
        else if (operation == QLatin1String("remove"))
            QCoro::waitFor(ChatStorageService::removeMessagesFromFile(file, {QStringLiteral("a")}));
        else
            QCoro::waitFor(ChatStorageService::deleteMessages(dir.path()));

        QStringList expected = others;
        // Only the delete operation takes away the cache file itself. Removing the only id leaves
        // it there, empty.
        if (operation != QLatin1String("delete"))
            expected << QStringLiteral("messages.msg");
        // The lists are compared position by position, so the expected names are put into the
        // order in which entryList() returns them.
        expected.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
    }

    // ---- archive-deleted ids -----------------------------------------------------------------

    void archiveDeletedIdsPersist()
    {
        lvtest::TempPreferences prefs;
        {
            // The inner scope ends this store before the second one is made, so nothing can be
            // handed over in memory.
            lv::ArchiveDeletedStore store;
            QVERIFY(store.load().isEmpty());
            store.addAll(QStringList{QStringLiteral("m1"), QStringLiteral("m2")});
            // The second call uses the QSet overload and repeats "m2". The ids must be merged with
            // the earlier ones, not replace them.
            store.addAll(QSet<QString>{QStringLiteral("m2"), QStringLiteral("m3")});
            QVERIFY(store.contains(QStringLiteral("m3")));
            QVERIFY(!store.contains(QStringLiteral("m4")));
        }
        // A new run reads what the last one stored.
        lv::Preferences::useFile(prefs.dir() + QStringLiteral("/prefs.ini"));
        lv::ArchiveDeletedStore restarted;
        QCOMPARE(restarted.load(), (QSet<QString>{"m1", "m2", "m3"}));
        // Looks at the stored list itself. Reading it into a set would hide a duplicate, so three
        // entries prove that "m2" was written once.
        QCOMPARE(lv::Preferences::getStringList(QStringLiteral("archive_deleted_ids"))->size(), 3);
    }

    // The backend is a pair of functions, which lets the test make reading and writing fail. The
    // store must log both failures and go on working from memory.
    void archiveDeletedStoreFailures()
    {
        int reads = 0;
        QStringList written;
        lv::ArchiveDeletedStore::Backend failing;
        failing.read = [&]() -> QStringList {
            ++reads;
            throw std::runtime_error("store unreadable");
        };
        failing.write = [&](const QStringList& list) {
            // Recorded before the exception, so the test can see what the store tried to write.
            // The lambdas hold references to these locals, which are declared before the store and
            // so outlive it.
            written = list;
            throw std::runtime_error("store read-only");
        };
        lv::ArchiveDeletedStore store(failing);
        lvtest::LogCapture log;
        QVERIFY(store.load().isEmpty());
        QVERIFY(store.load().isEmpty());
        // Both loads returned an empty set, but only the first went to the backend. A failed read
        // counts as loaded and is not tried or logged again.
        QCOMPARE(reads, 1); // the empty set is cached
        QCOMPARE(log.count(QStringLiteral("[ArchiveDeletedStore] WARNING: Failed to load deleted ids: store unreadable")), 1);

        store.addAll(QStringList{QStringLiteral("x")});
        QCOMPARE(written, QStringList{QStringLiteral("x")});
        QCOMPARE(log.count(QStringLiteral("[ArchiveDeletedStore] WARNING: Failed to persist deleted ids: store read-only")), 1);
        QVERIFY(store.contains(QStringLiteral("x"))); // kept in memory for this run
    }

    void archiveDeletedIdsOnAnUnwritableStore()
    {
        // The real preference store on a path that cannot be created.
        lvtest::TempPreferences prefs;
        // /dev/null is not a directory, so nothing can be created below it, not even by root. A
        // folder without write permission would not stop a test that runs as root.
        lv::Preferences::useFile(QStringLiteral("/dev/null/lumenvale/prefs.ini"));
        lv::ArchiveDeletedStore store;
        lvtest::LogCapture log;
        // Unlike the test above, this uses the default backend, which has to notice that the real
        // preference file was not written and report it.
        store.addAll(QStringList{QStringLiteral("m1")});
        QCOMPARE(log.count(QStringLiteral("[ArchiveDeletedStore] WARNING: Failed to persist deleted ids: ")), 1);
        QVERIFY(store.contains(QStringLiteral("m1")));
        // The choice of file holds for the whole process, so it is moved back from the unusable
        // path before the test ends.
        lv::Preferences::useFile(prefs.dir() + QStringLiteral("/prefs.ini"));
    }
};

// Runs the tests with a QCoreApplication and no GUI, so no display is needed. The application
// object is required for waitFor(), which runs an event loop, and for applicationDirPath(). As the
// class with Q_OBJECT is defined in a .cpp file, the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestMessageStore)
#include "tst_message_store.moc"
