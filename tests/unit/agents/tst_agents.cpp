// The agent record, the avatar cache on a temporary folder, and the agents holder against a fake
// REST client and hub signals emitted by the test.

#include "features/agents/providers/agents_provider.h"
#include "models/agent.h"
#include "platform/path_provider.h"
#include "platform/secure_store.h"
#include "services/agent_avatar_cache_service.h"
#include "services/api_service.h"
#include "services/signalr_service.h"
#include "shared/clock.h"
#include "support/fake_api.h"
#include "support/test_env.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;

namespace {

// Text that does not parse gives an empty object instead of stopping the test, so a typo in a raw
// literal surfaces later as a record without an id.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// The avatar has three forms: std::nullopt leaves the key out, QString() sends the key with an
// empty string, and text sends that text. The load test relies on the difference between the first
// two.
QJsonObject agentJson(const QString& id, const QString& name, std::optional<QString> avatar = std::nullopt)
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    if (avatar)
        o.insert(QStringLiteral("avatarBase64"), *avatar);
    return o;
}

using lvtest::Gate;

// The shared REST fake with the agent answers as fields.
class FakeApi : public lvtest::FakeApi {
public:
    // Hooks are registered per operation name: observe records the call, hold may delay it, handle
    // gives its answer. The lambdas capture this and read the fields when a call arrives, so a
    // test can change answers, gates or the failure between calls.
    FakeApi()
    {
        // A token is present by default, so a case starts signed in unless it resets the token
        // first.
        storedToken = QStringLiteral("tok");
        observe(QStringLiteral("loadToken"), [this](const lvtest::ApiCall& c) { calls << c.text; });
        observe(QStringLiteral("getAgents"), [this](const lvtest::ApiCall& c) { calls << c.text; });
        // getAgents waits on the gate of its turn, when there is one.
        hold(QStringLiteral("getAgents"), [this]() -> Gate* {
            // The current call is already included in the count, hence the minus one: the first
            // getAgents is turn 0 and takes agentGates[0].
            const int turn = count(QStringLiteral("getAgents")) - 1;
            // A null entry means no waiting, the same as a turn past the end. With {nullptr,
            // &gate} the first load passes straight through and the second one is held.
            return turn < agentGates.size() ? agentGates[turn] : nullptr;
        });
        // The answer is picked by the turn stored in the call itself. With overlapping loads, a
        // count read here could already include a later call and give the held one the wrong list.
        handle(QStringLiteral("getAgents"), [this](const lvtest::ApiCall& c) -> QJsonValue {
            const int turn = c.turn;
            if (fail)
                throw *fail;
            // The index is clamped to the last list: with two lists, turns 0, 1, 2 answer with
            // lists 0, 1, 1. Assigning a single new list in mid-test therefore makes the next call
            // return it, whatever its turn. No lists at all is a successful answer with no agents.
            return agentLists.isEmpty() ? QJsonArray() : agentLists[std::min<qsizetype>(turn, agentLists.size() - 1)];
        });
        // These three operations share one rule: look up the record by the id in the first
        // argument, or throw while a failure is set.
        for (const char* op : {"getAgent", "updateAgent", "deleteAgent"}) {
            const QString name = QString::fromLatin1(op);
            observe(name, [this](const lvtest::ApiCall& c) { calls << c.text; });
            handle(name, [this](const lvtest::ApiCall& c) -> QJsonValue {
                if (fail)
                    throw *fail;
                // An id that was not prepared gives an empty object. The delete test prepares no
                // record and still expects success, while an update or refresh needs a real record
                // here.
                return agents.value(c.args.value(0).toString());
            });
        }
    }

    // Calls in the order they were made, failed ones included. Each entry is the operation name
    // followed by its arguments, such as "getAgents", "deleteAgent a" or "updateAgent a Renamed
    // 描述".
    QStringList calls;
    // Another name for the base class's field, not a copy: resetting it changes what the base
    // hands out as the stored token.
    std::optional<QString>& token = storedToken;
    QList<QJsonArray> agentLists; // answers of getAgents, in turn (the last one repeats)
    // The gates are not owned. They live on the stack of the test, which opens them and waits for
    // the held call before it returns.
    QList<Gate*> agentGates;      // getAgents waits on the gate of its turn, when there is one
    QHash<QString, QJsonObject> agents; // answers of getAgent / updateAgent by id
    // While set, the four agent operations throw it, and getAgents does so before looking at its
    // lists. It stays in force until reset; loadToken has no handler here and is not affected.
    std::optional<ApiException> fail;

};

// Ids in list order, so a comparison also checks that positions are kept. Loading, error and an
// empty list all give an empty result; a test that must tell them apart checks the state as well.
QStringList ids(const AgentsNotifier& n)
{
    QStringList out;
    if (n.state().hasData())
        for (const AgentModel& a : n.state().value())
            out << a.id;
    return out;
}

// Null both when the state holds no data and when the id is absent. The pointer leads into the
// notifier's list, so look the agent up again after each event or load instead of keeping it.
const AgentModel* find(const AgentsNotifier& n, const QString& id)
{
    if (!n.state().hasData())
        return nullptr;
    for (const AgentModel& a : n.state().value())
        if (a.id == id)
            return &a;
    return nullptr;
}

// Folders, hidden and system entries are included so that a stray file of any kind breaks an exact
// comparison. QDir sorts by name by default, which lets tests compare with a fixed list, and a
// folder that does not exist gives an empty list.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The parent folder must exist already. A failed QVERIFY marks the test as failed but returns from
// this helper alone, so the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Qt Test runs the private slots as cases, with init and cleanup around each one and around each
// data row. The path provider and the avatar cache are process-wide, so these two slots are what
// keeps one case's files and remembered folder out of the next.
class TstAgents : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void parse_data();
    void parse();
    void parseDefaults();
    void toJsonOrderAndRoundTrip();
    void copyWith();

    void cacheWritesReadsAndRemoves();
    void cacheHostileIds_data();
    void cacheHostileIds();
    void cacheReadFailures();
    void cacheFallsBackToTemporaryFolder();
    void cacheRemovesStaleTemporaries();

    void loadSignedOut();
    void loadUsesAndFillsAvatarCache();
    void loadFailures();
    void unreachableServiceShowsTheSavedList();
    void overlappingLoadsKeepTheLatest();
    void statusAndGracePeriodEvents();
    void connectionUpReloadsOnlyWithData();
    void avatarUpdatedEvent();
    void deleteAgent();
    void updateAgent();
    void disposeStopsEvents();
    void knownNameOutlivesAReload();

private:
    // The place where the cache is expected to put its files, built here independently of the
    // service so that a change of location is noticed.
    QString avatarDir() const { return m_caseDocs->path() + QStringLiteral("/lumenvale/avatars"); }

    // Shared by all cases, unlike the documents folder, so cleanup has to empty it.
    QTemporaryDir m_temp;
    // PathProvider gets a pointer to this member, so changing a field in the middle of a test
    // takes effect the next time a path is asked for.
    FixedPathProvider m_paths;
    // Replacing the pointer in init destroys the previous QTemporaryDir, which deletes the last
    // case's folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_caseDocs;
};

void TstAgents::init()
{
    // A fresh documents folder for every case.
    m_caseDocs = std::make_unique<QTemporaryDir>();
    m_paths.documents = m_caseDocs->path();
    m_paths.temporary = m_temp.path();
    PathProvider::setInstance(&m_paths);
    // The cache works out its folder once and remembers it. Without this reset, a case would go on
    // using the folder of the case before it, which has just been deleted.
    AgentAvatarCacheService::resetCacheDir();
}

// Runs after a failed case too, so the global provider does not keep pointing at this object.
void TstAgents::cleanup()
{
    PathProvider::setInstance(nullptr);
    AgentAvatarCacheService::resetCacheDir();
    // The fallback case writes a1.b64 here. Left behind, that file could pass for a cached avatar
    // in a later case that also falls back to this folder.
    for (const QString& f : filesIn(m_temp.path()))
        QFile::remove(m_temp.path() + QLatin1Char('/') + f);
}

// The rows fix three rules: the camelCase key is preferred, a null or missing one falls back to
// the PascalCase key, and a value of the wrong JSON type is an error instead of being converted.
// In the expected text, "-" stands for an absent optional.
void TstAgents::parse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // "id|name|description|isOnline|grace|avatar" or "error"
    QTest::newRow("camel") << QByteArray(R"({"id":"a1","name":"Ann","description":"d","isOnline":true,"isInGracePeriod":true,"avatarBase64":"QUJD"})")
                           << QStringLiteral("a1|Ann|d|1|1|QUJD");
    QTest::newRow("pascal only") << QByteArray(R"({"Id":"a1","Name":"Ann","IsOnline":true,"Description":"p"})")
                                 << QStringLiteral("a1|Ann|p|1|0|-");
    QTest::newRow("camel wins") << QByteArray(R"({"id":"c","Id":"p","name":"n","Name":"N"})") << QStringLiteral("c|n|-|0|0|-");
    // Null counts as missing, for a required field as well as an optional one: id takes "p" and
    // description takes "D".
    QTest::newRow("null camel falls to pascal") << QByteArray(R"({"id":null,"Id":"p","name":"n","description":null,"Description":"D"})")
                                                << QStringLiteral("p|n|D|0|0|-");
    QTest::newRow("missing id") << QByteArray(R"({"name":"n"})") << QStringLiteral("error");
    // There is no PascalCase Name to fall back to here, so the null leaves a required field
    // without a value.
    QTest::newRow("null name") << QByteArray(R"({"id":"a","name":null})") << QStringLiteral("error");
    QTest::newRow("number id") << QByteArray(R"({"id":5,"name":"n"})") << QStringLiteral("error");
    QTest::newRow("number description") << QByteArray(R"({"id":"a","name":"n","description":3})") << QStringLiteral("error");
    // The text "true" is not accepted as a flag; a JSON boolean is required.
    QTest::newRow("text flag") << QByteArray(R"({"id":"a","name":"n","isOnline":"true"})") << QStringLiteral("error");
    QTest::newRow("number date") << QByteArray(R"({"id":"a","name":"n","createdAt":1700000000})") << QStringLiteral("error");
    QTest::newRow("bad date") << QByteArray(R"({"id":"a","name":"n","lastSeenAt":"yesterday"})") << QStringLiteral("error");
    QTest::newRow("object avatar") << QByteArray(R"({"id":"a","name":"n","avatarBase64":{}})") << QStringLiteral("error");
}

void TstAgents::parse()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QString error;
    const auto a = AgentModel::tryFromJson(QJsonDocument::fromJson(json).object(), &error);
    // Both entry points must agree on bad input: tryFromJson returns nothing and fills in the
    // message, fromJson throws.
    if (expected == QLatin1String("error")) {
        QVERIFY(!a);
        QVERIFY(!error.isEmpty());
        QVERIFY_THROWS_EXCEPTION(ModelParseError, AgentModel::fromJson(QJsonDocument::fromJson(json).object()));
        return;
    }
    QVERIFY2(a, qPrintable(error));
    // The record is flattened into one line so that each row can state its whole outcome. For the
    // "camel" row this gives "a1|Ann|d|1|1|QUJD".
    QCOMPARE(QStringLiteral("%1|%2|%3|%4|%5|%6")
                 .arg(a->id, a->name, a->description.value_or(QStringLiteral("-")))
                 .arg(int(a->isOnline))
                 .arg(int(a->isInGracePeriod))
                 .arg(a->avatarBase64.value_or(QStringLiteral("-"))),
             expected);
}

void TstAgents::parseDefaults()
{
    // A missing createdAt is filled with the current time, so the clock is fixed to make that
    // value comparable.
    ManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    Clock::setInstance(&clock);
    const AgentModel a = AgentModel::fromJson(obj(R"({"Id":"x","Name":"y"})"));
    // Put back before the first check, because a failing QVERIFY leaves the function at once and
    // the global clock would then point at a destroyed local.
    Clock::setInstance(nullptr);
    QVERIFY(!a.isOnline);
    QVERIFY(!a.isInGracePeriod);
    QCOMPARE(a.createdAt, clock.now());
    QVERIFY(!a.lastSeenAt && !a.description && !a.apiKey && !a.avatarUrl && !a.avatarBase64);

    const AgentModel b = AgentModel::fromJson(
        obj(R"({"id":"x","name":"y","createdAt":"2025-01-02T03:04:05.1234567Z","lastSeenAt":"2025-01-02T04:00:00+02:00"})"));
    // Fractions finer than a millisecond are cut off: .1234567 becomes 123 ms. Below, 04:00 at
    // offset +02:00 is the instant 02:00 UTC.
    QCOMPARE(b.createdAt, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 123), Qt::UTC));
    QCOMPARE(*b.lastSeenAt, QDateTime(QDate(2025, 1, 2), QTime(2, 0), Qt::UTC));
}

void TstAgents::toJsonOrderAndRoundTrip()
{
    const AgentModel a = AgentModel::fromJson(obj(R"({"id":"a1","name":"Ann \"A\"","apiKey":"k","isOnline":true,
        "createdAt":"2025-01-02T03:04:05Z","isInGracePeriod":false})"));
    // Compared byte by byte, because the key order and the explicit nulls are part of the format.
    // QJsonObject keeps its keys sorted, so this order has to come from toJsonText itself.
    QCOMPARE(a.toJsonText(),
             QByteArray(R"({"id":"a1","name":"Ann \"A\"","description":null,"apiKey":"k","avatarUrl":null,)"
                        R"("avatarBase64":null,"isOnline":true,"lastSeenAt":null,"createdAt":"2025-01-02T03:04:05.000Z",)"
                        R"("isInGracePeriod":false})"));
    // The two output forms must carry the same content; only the order of the keys may differ.
    QCOMPARE(QJsonDocument::fromJson(a.toJsonText()).object(), a.toJson());
    QCOMPARE(AgentModel::fromJson(a.toJson()), a);

    // The first round trip left these four optionals empty. Filling them checks that a present
    // value survives too, including text outside ASCII.
    AgentModel full = a;
    full.description = QStringLiteral("说明");
    full.avatarUrl = QStringLiteral("/a.png");
    full.avatarBase64 = QStringLiteral("QUJD");
    full.lastSeenAt = QDateTime(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC);
    QCOMPARE(AgentModel::fromJson(full.toJson()), full);
}

void TstAgents::copyWith()
{
    const AgentModel a = AgentModel::fromJson(obj(R"({"id":"a","name":"n","avatarBase64":"old","description":"d"})"));
    // Fields not named in the braces keep their old value. Designated initializers must follow the
    // declaration order of the fields, so isOnline comes before avatarBase64.
    const AgentModel b = a.copyWith({.isOnline = true, .avatarBase64 = QStringLiteral("new")});
    QVERIFY(b.isOnline);
    QVERIFY(!b.isInGracePeriod);
    QCOMPARE(*b.avatarBase64, QStringLiteral("new"));
    QCOMPARE(*b.description, QStringLiteral("d"));
    QCOMPARE(a.copyWith({}), a);
    // The source record is left as it was; copyWith returns a new one.
    QCOMPARE(*a.avatarBase64, QStringLiteral("old"));
}

void TstAgents::cacheWritesReadsAndRemoves()
{
    // Capturing starts before the first cache call, because the folder line is logged when the
    // folder is first worked out.
    lvtest::LogCapture log;
    QVERIFY(!AgentAvatarCacheService::getAvatar(QStringLiteral("a1")));
    AgentAvatarCacheService::updateIfChanged(QStringLiteral("a1"), QStringLiteral("QUJD"));
    QCOMPARE(AgentAvatarCacheService::_cacheDir(), avatarDir());
    QVERIFY(log.contains(QStringLiteral("[AgentAvatarCache] FINE: Avatar cache dir: ") + avatarDir()));
    QVERIFY(log.contains(QStringLiteral("[AgentAvatarCache] FINE: Avatar updated for a1")));
    QCOMPARE(filesIn(avatarDir()), QStringList{QStringLiteral("a1.b64")});
    QCOMPARE(*AgentAvatarCacheService::getAvatar(QStringLiteral("a1")), QStringLiteral("QUJD"));

    // The same value writes nothing; text that is not base64 is kept exactly as sent.
    AgentAvatarCacheService::updateIfChanged(QStringLiteral("a1"), QStringLiteral("QUJD"));
    QCOMPARE(log.count(QStringLiteral("Avatar updated for a1")), 1);
    // The percent signs, Chinese text, emoji and final newline would expose decoding, a lossy
    // encoding, trimming or line-end conversion on the way to disk and back.
    const QString notBase64 = QStringLiteral("%%% 不是 base64 😀\n");
    AgentAvatarCacheService::updateIfChanged(QStringLiteral("a1"), notBase64);
    QCOMPARE(*AgentAvatarCacheService::getAvatar(QStringLiteral("a1")), notBase64);
    QCOMPARE(filesIn(avatarDir()), QStringList{QStringLiteral("a1.b64")}); // no temporary file left

    // An empty string is a request to remove, not a value to store: the file itself goes, instead
    // of being left with no content.
    AgentAvatarCacheService::updateIfChanged(QStringLiteral("a1"), QString());
    QVERIFY(log.contains(QStringLiteral("[AgentAvatarCache] FINE: Avatar removed for a1 (server returned empty)")));
    QVERIFY(filesIn(avatarDir()).isEmpty());
    AgentAvatarCacheService::updateIfChanged(QStringLiteral("a1"), std::nullopt); // nothing to remove: fine
    QVERIFY(!AgentAvatarCacheService::getAvatar(QStringLiteral("a1")));

    // An empty file counts as no avatar.
    writeFile(avatarDir() + QStringLiteral("/a2.b64"), QByteArray());
    QVERIFY(!AgentAvatarCacheService::getAvatar(QStringLiteral("a2")));
}

// plainName tells whether the id may serve as the file name unchanged. The false rows are names
// that could leave the folder, are special on some system, or do not fit; they must be stored
// under a different name.
void TstAgents::cacheHostileIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("plainName");
    QTest::newRow("guid") << QStringLiteral("3f2a9c1e-0b7d-4e5f-9a8b-1c2d3e4f5a6b") << true;
    QTest::newRow("parent path") << QStringLiteral("../../escaped") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("slash") << QStringLiteral("a/b") << false;
    QTest::newRow("backslash") << QStringLiteral("..\\..\\x") << false;
    QTest::newRow("absolute") << QStringLiteral("/tmp/lumenvale-escape") << false;
    QTest::newRow("drive") << QStringLiteral("C:\\Windows\\x") << false;
    QTest::newRow("colon") << QStringLiteral("a:b") << false;
    // Windows reserves device names such as CON and COM1 in either case, even with an extension,
    // so "CON.b64" would not be an ordinary file there.
    QTest::newRow("device name") << QStringLiteral("CON") << false;
    QTest::newRow("device name lower") << QStringLiteral("com1") << false;
    // A NUL ends a C path, so used directly this id would be cut to "a".
    QTest::newRow("nul char") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
    QTest::newRow("leading dash") << QStringLiteral("-rf") << false;
    QTest::newRow("chinese") << QStringLiteral("代理一号") << false;
    // 300 characters is more than the 255 that common file systems allow for one name.
    QTest::newRow("very long") << QString(300, QLatin1Char('a')) << false;
    QTest::newRow("hidden") << QStringLiteral(".hidden") << false;
}

void TstAgents::cacheHostileIds()
{
    QFETCH(QString, id);
    QFETCH(bool, plainName);
    // The value contains the id, so reading back another id's file would show as a difference.
    const QString value = QStringLiteral("data-for-") + id;
    AgentAvatarCacheService::updateIfChanged(id, value);

    // Exactly one file, directly inside the avatar folder; nothing next to the folder.
    const QStringList files = filesIn(avatarDir());
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.first(), AgentAvatarCacheService::fileNameFor(id));
    // canonicalPath resolves ".." and symbolic links and is empty for a missing file, so equality
    // proves that the file exists and really lies in the avatar folder.
    QCOMPARE(QFileInfo(AgentAvatarCacheService::filePathFor(id)).canonicalPath(), QFileInfo(avatarDir()).canonicalFilePath());
    // From the avatar folder, "../../escaped" would land exactly here, in the documents folder;
    // this line and the next check both levels above the cache.
    QCOMPARE(filesIn(m_caseDocs->path()), QStringList{QStringLiteral("lumenvale")});
    QCOMPARE(filesIn(m_caseDocs->path() + QStringLiteral("/lumenvale")), QStringList{QStringLiteral("avatars")});
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/lumenvale-escape.b64")));
    // This works in both directions: a plain id must keep its readable name, and a hostile one
    // must not be used as it stands.
    QCOMPARE(files.first() == id + QStringLiteral(".b64"), plainName);

    QCOMPARE(*AgentAvatarCacheService::getAvatar(id), value);
    // Removal has to arrive at the same file name as writing did, otherwise the file would stay
    // behind.
    AgentAvatarCacheService::updateIfChanged(id, std::nullopt);
    QVERIFY(filesIn(avatarDir()).isEmpty());
}

void TstAgents::cacheReadFailures()
{
    // Different hostile ids never share a file.
    const QStringList hostile = {QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("a:b"), QStringLiteral("a_b")};
    // Everything is written before anything is read, so a shared file would hold the last value
    // and fail the check for an earlier id.
    for (const QString& id : hostile)
        AgentAvatarCacheService::updateIfChanged(id, id);
    for (const QString& id : hostile)
        QCOMPARE(*AgentAvatarCacheService::getAvatar(id), id);

    // A file that cannot be read: none, logged at FINE.
    lvtest::LogCapture log;
    // A folder under the avatar's file name blocks both opening and replacing it, on any system
    // and without touching permissions.
    QVERIFY(QDir().mkpath(avatarDir() + QStringLiteral("/blocked.b64")));
    QVERIFY(!AgentAvatarCacheService::getAvatar(QStringLiteral("blocked")));
    QVERIFY(log.contains(QStringLiteral("[AgentAvatarCache] FINE: getAvatar error for blocked: ")));
    // Writing over it fails quietly with a warning.
    AgentAvatarCacheService::updateIfChanged(QStringLiteral("blocked"), QStringLiteral("QUJD"));
    QVERIFY(log.contains(QStringLiteral("[AgentAvatarCache] WARNING: Failed to update avatar for blocked: ")));
}

void TstAgents::cacheFallsBackToTemporaryFolder()
{
    // The documents "folder" is a file: the avatar folder cannot be made.
    const QString blocker = m_caseDocs->path() + QStringLiteral("/not-a-folder");
    writeFile(blocker, "x");
    // init has reset the remembered folder and nothing has used the cache since, so the changed
    // path is picked up by the next call.
    m_paths.documents = blocker;
    lvtest::LogCapture log;
    AgentAvatarCacheService::updateIfChanged(QStringLiteral("a1"), QStringLiteral("QUJD"));
    QVERIFY(log.contains(QStringLiteral("[AgentAvatarCache] WARNING: Failed to create avatar cache dir, using temp: ")));
    QCOMPARE(AgentAvatarCacheService::_cacheDir(), m_temp.path());
    QVERIFY(QFile::exists(m_temp.path() + QStringLiteral("/a1.b64")));
    // Reading follows writing to the fallback folder, so avatars remain available when the
    // documents folder is unusable.
    QCOMPARE(*AgentAvatarCacheService::getAvatar(QStringLiteral("a1")), QStringLiteral("QUJD"));
    // Worked out once: the message is not repeated.
    AgentAvatarCacheService::getAvatar(QStringLiteral("a2"));
    QCOMPARE(log.count(QStringLiteral("Failed to create avatar cache dir")), 1);

    // No documents folder at all: the temporary folder too, never the file system root.
    AgentAvatarCacheService::resetCacheDir();
    // The reset above has to come first; the remembered fallback would otherwise be returned
    // without looking at this empty path.
    m_paths.documents = QString();
    QCOMPARE(AgentAvatarCacheService::_cacheDir(), m_temp.path());
}

void TstAgents::cacheRemovesStaleTemporaries()
{
    // Left by a crash between writing an avatar's temporary file and putting it in place.
    QVERIFY(QDir().mkpath(avatarDir()));
    writeFile(avatarDir() + QStringLiteral("/a1.b64"), "QUJD");
    // This file and the next have a six-character suffix after ".b64" and must go. The two after
    // them must stay: ".bak" is a different suffix, and notes.txt is no avatar file.
    writeFile(avatarDir() + QStringLiteral("/a1.b64.Xy12Zw"), "QU");
    writeFile(avatarDir() + QStringLiteral("/_0af3.b64.000000"), "");
    writeFile(avatarDir() + QStringLiteral("/a1.b64.bak"), "keep");
    writeFile(avatarDir() + QStringLiteral("/notes.txt.Xy12Zw"), "keep");
    // This read is the first use of the cache in the case, and the cleaning happens along with it;
    // no separate call is needed.
    QCOMPARE(*AgentAvatarCacheService::getAvatar(QStringLiteral("a1")), QStringLiteral("QUJD"));
    QCOMPARE(filesIn(avatarDir()),
             (QStringList{QStringLiteral("a1.b64"), QStringLiteral("a1.b64.bak"), QStringLiteral("notes.txt.Xy12Zw")}));
}

void TstAgents::loadSignedOut()
{
    FakeApi api;
    api.token.reset();
    SignalRService hub(nullptr); // never connected: the test emits its signals
    AgentsNotifier n(&api, &hub);
    // A new notifier already reports loading before load is called, so a view has a state to show
    // from the start.
    QVERIFY(n.state().isLoading());
    QCoro::waitFor(n.load());
    // Without a token there is no list to show: the error says why, never "no agents".
    QVERIFY(n.state().hasError());
    QCOMPARE(n.state().errorText(), QStringLiteral("登录已失效，请重新登录"));
    // The load stops after looking for the token; no request for the list goes out.
    QCOMPARE(api.calls, QStringList{QStringLiteral("loadToken")});
}

void TstAgents::loadUsesAndFillsAvatarCache()
{
    // Both files must exist before the load: one will be overwritten by the server's value, the
    // other will fill a gap.
    AgentAvatarCacheService::updateIfChanged(QStringLiteral("b"), QStringLiteral("CACHED-B"));
    AgentAvatarCacheService::updateIfChanged(QStringLiteral("a"), QStringLiteral("OLD-A"));
    FakeApi api;
    // One agent for each avatar case: a new value with an older one cached, an empty value with
    // one cached, and no value with nothing cached.
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("NEW-A")),
                                 agentJson(QStringLiteral("b"), QStringLiteral("B"), QString()),
                                 agentJson(QStringLiteral("c"), QStringLiteral("C"))}};
    SignalRService hub(nullptr); // never connected: the test emits its signals
    AgentsNotifier n(&api, &hub);
    QSignalSpy published(&n, &AgentsNotifier::stateChanged);
    QCoro::waitFor(n.load());
    QCOMPARE(published.count(), 2); // loading, then data
    QCOMPARE(ids(n), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(*find(n, QStringLiteral("a"))->avatarBase64, QStringLiteral("NEW-A"));
    QCOMPARE(*AgentAvatarCacheService::getAvatar(QStringLiteral("a")), QStringLiteral("NEW-A"));
    // An empty avatar from the server shows the cached one and leaves the file alone.
    QCOMPARE(*find(n, QStringLiteral("b"))->avatarBase64, QStringLiteral("CACHED-B"));
    QCOMPARE(*AgentAvatarCacheService::getAvatar(QStringLiteral("b")), QStringLiteral("CACHED-B"));
    // With neither a server value nor a cached file the field stays empty instead of becoming an
    // empty string.
    QVERIFY(!find(n, QStringLiteral("c"))->avatarBase64);
}

void TstAgents::loadFailures()
{
    FakeApi api;
    SignalRService hub(nullptr); // never connected: the test emits its signals
    AgentsNotifier n(&api, &hub);
    api.fail = FakeApi::http(500);
    QCoro::waitFor(n.load());
    QVERIFY(n.state().hasError());
    QVERIFY(!n.state().errorText().isEmpty());

    // One record that does not parse fails the whole load.
    api.fail.reset();
    // The second record has a number as its id and no name. The valid first record is not shown on
    // its own, so a partial list cannot be taken for the complete one.
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("a"), QStringLiteral("A")), QJsonObject{{QStringLiteral("id"), 1}}}};
    QCoro::waitFor(n.load());
    QVERIFY(n.state().hasError());
    // The same holds for an element that is not an object at all.
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("a"), QStringLiteral("A")), QJsonValue(QStringLiteral("x"))}};
    QCoro::waitFor(n.load());
    QVERIFY(n.state().hasError());

    // A failed load does not block the notifier; the next good answer replaces the error.
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("a"), QStringLiteral("A"))}};
    QCoro::waitFor(n.load());
    QCOMPARE(ids(n), QStringList{QStringLiteral("a")});
}

// Without the service, the list of the last session (so that the conversations kept on this machine
// stay within reach): without presence, without the agents' keys on disk; a refusal of the session
// is an error, and signing out forgets the list.
void TstAgents::unreachableServiceShowsTheSavedList()
{
    FakeApi api;
    // The record carries both things that must not survive the saved copy: the key, checked in the
    // file, and the online flag, checked after the offline load.
    QJsonObject withKey = agentJson(QStringLiteral("a"), QStringLiteral("A"));
    withKey.insert(QStringLiteral("apiKey"), QStringLiteral("sk-secret"));
    withKey.insert(QStringLiteral("isOnline"), true);
    api.agentLists = {QJsonArray{withKey, agentJson(QStringLiteral("b"), QStringLiteral("B"))}};
    SignalRService hub(nullptr); // never connected: the test emits its signals
    AgentsNotifier n(&api, &hub);
    QCoro::waitFor(n.load());
    QCOMPARE(ids(n), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QFile saved(AgentsNotifier::listCopyPath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(!saved.readAll().contains("sk-secret"));
    saved.close();

    // A second notifier has no list in memory, so what it shows can only come from the saved copy.
    AgentsNotifier offline(&api, &hub);
    api.fail = FakeApi::http(503);
    QCoro::waitFor(offline.load());
    QVERIFY(offline.state().hasData());
    QCOMPARE(ids(offline), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The server said online, but the flag is cleared because a saved presence says nothing about
    // now.
    QVERIFY(!find(offline, QStringLiteral("a"))->isOnline);

    // The saved copy still exists at this point. A 401 is an answer from the service, so it must
    // not be covered up by the old list.
    api.fail = FakeApi::http(401);
    QCoro::waitFor(offline.load());
    QVERIFY(offline.state().hasError());

    // The same 503 that gave data above now gives an error, which shows that the copy is gone and
    // that nothing is taken from the list shown earlier.
    AgentsNotifier::forgetListCopy();
    api.fail = FakeApi::http(503);
    QCoro::waitFor(offline.load());
    QVERIFY(offline.state().hasError());
}

void TstAgents::overlappingLoadsKeepTheLatest()
{
    FakeApi api;
    Gate slow;
    // Only turn 0 has a gate, so the second load overtakes the first.
    api.agentGates = {&slow};
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("old"), QStringLiteral("O"))},
                      QJsonArray{agentJson(QStringLiteral("new"), QStringLiteral("N"))}};
    SignalRService hub(nullptr); // never connected: the test emits its signals
    AgentsNotifier n(&api, &hub);
    // A QCoro task starts running when it is created, so the first load is already under way
    // before the second begins. The task is kept so that it can be awaited later.
    QCoro::Task<> first = n.load(); // waits at the gate
    QCoro::waitFor(n.load());
    QCOMPARE(ids(n), QStringList{QStringLiteral("new")});
    // The older answer arrives now, after the newer one has been shown, and must be dropped.
    // Publishing whichever answer came last would bring back "old".
    slow.open();
    QCoro::waitFor(std::move(first));
    QCOMPARE(ids(n), QStringList{QStringLiteral("new")});
}

void TstAgents::statusAndGracePeriodEvents()
{
    FakeApi api;
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("a"), QStringLiteral("A")), agentJson(QStringLiteral("b"), QStringLiteral("B"))}};
    SignalRService hub(nullptr); // never connected: the test emits its signals
    AgentsNotifier n(&api, &hub);
    lvtest::LogCapture log;

    // Before any data: the line is printed, nothing else happens.
    QSignalSpy published(&n, &AgentsNotifier::stateChanged);
    // The signal is handled before emit returns, so the result can be checked on the next line
    // without waiting.
    emit hub.agentOnlineStatusChanged(QStringLiteral("a"), true, false);
    QVERIFY(log.contains(QStringLiteral("[AgentsNotifier] statusStream: agentId=a, isOnline=true, isInGracePeriod=false")));
    QCOMPARE(published.count(), 0);
    QVERIFY(n.state().isLoading());

    QCoro::waitFor(n.load());
    // Drops the signals published by the load, so that the counts below belong to the events.
    published.clear();
    emit hub.agentOnlineStatusChanged(QStringLiteral("a"), true, true);
    QVERIFY(find(n, QStringLiteral("a"))->isOnline);
    QVERIFY(find(n, QStringLiteral("a"))->isInGracePeriod);
    QVERIFY(!find(n, QStringLiteral("b"))->isOnline);
    QCOMPARE(published.count(), 1);

    // An unknown id still publishes an equal list.
    const QList<AgentModel> before = n.state().value();
    emit hub.agentOnlineStatusChanged(QStringLiteral("zzz"), true, false);
    QCOMPARE(published.count(), 2);
    QCOMPARE(n.state().value(), before);

    emit hub.agentOnlineStatusChanged(QStringLiteral("a"), false, false);
    QVERIFY(!find(n, QStringLiteral("a"))->isOnline);
    QVERIFY(!find(n, QStringLiteral("a"))->isInGracePeriod);
    // The start of a grace period changes that one flag on the one agent: b stays offline and a is
    // untouched.
    emit hub.gracePeriodStarted(QStringLiteral("b"), 30);
    QVERIFY(find(n, QStringLiteral("b"))->isInGracePeriod);
    QVERIFY(!find(n, QStringLiteral("b"))->isOnline);
    QVERIFY(!find(n, QStringLiteral("a"))->isInGracePeriod);
    // Presence events change the list in place. The single request is the load above.
    QCOMPARE(api.calls.count(QStringLiteral("getAgents")), 1);
}

void TstAgents::connectionUpReloadsOnlyWithData()
{
    FakeApi api;
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("a"), QStringLiteral("A"))}};
    SignalRService hub(nullptr); // never connected: the test emits its signals
    AgentsNotifier n(&api, &hub);
    emit hub.connectionStateChanged(true); // loading: ignored
    QCOMPARE(api.calls.count(QStringLiteral("getAgents")), 0);

    // No load has succeeded yet in this case, so there is no saved list to stand in and the 503
    // ends in an error.
    api.fail = FakeApi::http(503);
    QCoro::waitFor(n.load());
    QVERIFY(n.state().hasError());
    emit hub.connectionStateChanged(true); // error: ignored
    QCOMPARE(api.calls.count(QStringLiteral("getAgents")), 1);

    api.fail.reset();
    QCoro::waitFor(n.load());
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("b"), QStringLiteral("B"))}};
    // Losing the connection asks for nothing: the count stays at 2, one failed and one good load.
    emit hub.connectionStateChanged(false);
    QCOMPARE(api.calls.count(QStringLiteral("getAgents")), 2);
    emit hub.connectionStateChanged(true);
    // The reload runs on in the event loop after emit returns, so the result is polled for instead
    // of checked at once.
    QTRY_COMPARE(ids(n), QStringList{QStringLiteral("b")});
    QCOMPARE(api.calls.count(QStringLiteral("getAgents")), 3);
}

void TstAgents::avatarUpdatedEvent()
{
    FakeApi api;
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("OLD")),
                                 agentJson(QStringLiteral("b"), QStringLiteral("B"))}};
    SignalRService hub(nullptr); // never connected: the test emits its signals
    AgentsNotifier n(&api, &hub);
    lvtest::LogCapture log;

    emit hub.agentAvatarUpdated(QStringLiteral("a")); // no data yet: line only
    QVERIFY(log.contains(QStringLiteral("[AgentsNotifier] AgentAvatarUpdated: agentId=a")));
    QVERIFY(!api.calls.contains(QStringLiteral("getAgent a")));

    QCoro::waitFor(n.load());
    // The refresh asks for this one agent, so its answer comes from agents, not from agentLists.
    api.agents.insert(QStringLiteral("a"), agentJson(QStringLiteral("a"), QStringLiteral("A2"), QStringLiteral("NEW")));
    emit hub.agentAvatarUpdated(QStringLiteral("a"));
    // The changed name shows that the whole record is replaced, not just the avatar. The agent is
    // looked up anew on each try, since the list changes in between.
    QTRY_COMPARE(find(n, QStringLiteral("a"))->name, QStringLiteral("A2"));
    QCOMPARE(*find(n, QStringLiteral("a"))->avatarBase64, QStringLiteral("NEW"));
    QCOMPARE(*AgentAvatarCacheService::getAvatar(QStringLiteral("a")), QStringLiteral("NEW"));
    QCOMPARE(ids(n), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    api.fail = FakeApi::http(404);
    const QList<AgentModel> before = n.state().value();
    emit hub.agentAvatarUpdated(QStringLiteral("b"));
    // A failed refresh leaves the state as it was, so the log line is the sign that the attempt
    // has finished and the list can be compared.
    QTRY_VERIFY(log.contains(QStringLiteral("[AgentsNotifier] Failed to refresh agent avatar for b: ")));
    QCOMPARE(n.state().value(), before);
}

void TstAgents::deleteAgent()
{
    FakeApi api;
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("AV")),
                                 agentJson(QStringLiteral("b"), QStringLiteral("B"))}};
    SignalRService hub(nullptr); // never connected: the test emits its signals
    AgentsNotifier n(&api, &hub);
    QCoro::waitFor(n.load());
    // The load put this file there; the checks below depend on it.
    QVERIFY(AgentAvatarCacheService::getAvatar(QStringLiteral("a")));

    // The server must agree first: after a refusal both the list entry and the cached avatar are
    // still in place.
    api.fail = FakeApi::http(500);
    QVERIFY(!QCoro::waitFor(n.deleteAgent(QStringLiteral("a"))));
    QCOMPARE(ids(n), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(AgentAvatarCacheService::getAvatar(QStringLiteral("a")));

    api.fail.reset();
    // After success the entry and its cached file go together, so no avatar is left for an agent
    // that no longer exists.
    QVERIFY(QCoro::waitFor(n.deleteAgent(QStringLiteral("a"))));
    QCOMPARE(ids(n), QStringList{QStringLiteral("b")});
    QVERIFY(!AgentAvatarCacheService::getAvatar(QStringLiteral("a")));
    QVERIFY(api.calls.contains(QStringLiteral("deleteAgent a")));
}

void TstAgents::updateAgent()
{
    FakeApi api;
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("AV")),
                                 agentJson(QStringLiteral("b"), QStringLiteral("B"))}};
    SignalRService hub(nullptr); // never connected: the test emits its signals
    AgentsNotifier n(&api, &hub);

    // Without data the state becomes an empty list.
    api.agents.insert(QStringLiteral("a"), agentJson(QStringLiteral("a"), QStringLiteral("Renamed"), QStringLiteral("AV")));
    // The updated record is returned but not added to the list, since there was no loaded list in
    // which to replace it.
    auto r = QCoro::waitFor(n.updateAgent(QStringLiteral("a"), QStringLiteral("Renamed"), std::nullopt));
    QVERIFY(r);
    QVERIFY(n.state().hasData());
    QVERIFY(n.state().value().isEmpty());

    QCoro::waitFor(n.load());
    QVERIFY(AgentAvatarCacheService::getAvatar(QStringLiteral("a")));
    // A returned record with an empty avatar removes the cached file.
    api.agents.insert(QStringLiteral("a"), agentJson(QStringLiteral("a"), QStringLiteral("Renamed"), QString()));
    // Here an empty avatar is taken as the agent's new state and clears the file, whereas a load
    // treats it as a gap and shows the cached one.
    r = QCoro::waitFor(n.updateAgent(QStringLiteral("a"), QStringLiteral("Renamed"), QStringLiteral("描述")));
    QVERIFY(r);
    QCOMPARE(r->name, QStringLiteral("Renamed"));
    QVERIFY(api.calls.contains(QStringLiteral("updateAgent a Renamed 描述")));
    QCOMPARE(find(n, QStringLiteral("a"))->name, QStringLiteral("Renamed"));
    // The record is replaced at its old position, not moved to the end.
    QCOMPARE(ids(n), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(!AgentAvatarCacheService::getAvatar(QStringLiteral("a")));

    // A reply that is no agent record, or a failure: none, nothing changes.
    api.agents.insert(QStringLiteral("b"), QJsonObject{{QStringLiteral("name"), QStringLiteral("x")}});
    QVERIFY(!QCoro::waitFor(n.updateAgent(QStringLiteral("b"), QStringLiteral("x"), std::nullopt)));
    api.fail = FakeApi::http(400);
    QVERIFY(!QCoro::waitFor(n.updateAgent(QStringLiteral("a"), QStringLiteral("y"), std::nullopt)));
    QCOMPARE(find(n, QStringLiteral("b"))->name, QStringLiteral("B"));
    QCOMPARE(find(n, QStringLiteral("a"))->name, QStringLiteral("Renamed"));
}

void TstAgents::disposeStopsEvents()
{
    FakeApi api;
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("a"), QStringLiteral("A"))}};
    SignalRService hub(nullptr); // never connected: the test emits its signals
    AgentsNotifier n(&api, &hub);
    QCoro::waitFor(n.load());
    // The last list stays readable after dispose; what ends is the reaction to the hub.
    n.dispose();
    // Started after dispose, so an empty capture proves that the event handlers did not run at
    // all, not even as far as their log line.
    lvtest::LogCapture log;
    emit hub.agentOnlineStatusChanged(QStringLiteral("a"), true, false);
    emit hub.connectionStateChanged(true);
    QVERIFY(!find(n, QStringLiteral("a"))->isOnline);
    QVERIFY(log.lines.isEmpty());
    QCOMPARE(api.calls.count(QStringLiteral("getAgents")), 1);
}

void TstAgents::knownNameOutlivesAReload()
{
    FakeApi api;
    SignalRService hub(nullptr); // never connected: the test emits its signals
    AgentsNotifier n(&api, &hub);
    QVERIFY(n.knownName(QStringLiteral("a")).isEmpty()); // nothing known yet
    // An empty name is still a valid record and loads without error; it is left out only when
    // names are looked up.
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("a"), QStringLiteral("Helper")), agentJson(QStringLiteral("b"), QString())}};
    QCoro::waitFor(n.load());
    QCOMPARE(n.knownName(QStringLiteral("a")), QStringLiteral("Helper"));
    QVERIFY(n.knownName(QStringLiteral("b")).isEmpty()); // an empty name is no name

    // While a reload is under way, and after it failed, the last name stays.
    Gate gate;
    // Turn 0 was the load above, so the reload is turn 1 and waits at the gate, which keeps the
    // loading state in place long enough to look at it.
    api.agentGates = {nullptr, &gate};
    api.fail = FakeApi::http(503);
    QCoro::Task<> reload = n.load();
    QVERIFY(n.state().isLoading());
    // The state holds no data now, so the name has to come from a memory kept apart from it.
    QCOMPARE(n.knownName(QStringLiteral("a")), QStringLiteral("Helper"));
    gate.open();
    QCoro::waitFor(std::move(reload));
    QVERIFY(n.state().hasData()); // the saved list stands in for the unreachable service
    QCOMPARE(n.knownName(QStringLiteral("a")), QStringLiteral("Helper"));

    // A loaded list is the truth: a new name, or none for an agent that is gone.
    api.fail.reset();
    api.agentLists = {QJsonArray{agentJson(QStringLiteral("a"), QStringLiteral("Renamed"))}};
    QCoro::waitFor(n.load());
    QCOMPARE(n.knownName(QStringLiteral("a")), QStringLiteral("Renamed"));
    // A successful empty list differs from a failed load: it says that the agent is gone, so the
    // remembered name is dropped.
    api.agentLists = {QJsonArray{}};
    QCoro::waitFor(n.load());
    QVERIFY(n.knownName(QStringLiteral("a")).isEmpty());
}

// Creates a QCoreApplication, which needs no display and supplies the event loop that waitFor and
// the QTRY checks run on. The moc include below is needed because the Q_OBJECT class is defined in
// a source file.
QTEST_GUILESS_MAIN(TstAgents)
#include "tst_agents.moc"
