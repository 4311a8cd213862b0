// Desktop notifications against a fake freedesktop notification daemon registered on the session
// bus (its own bus connection, so that calls really travel through the bus daemon).

#include "platform/linux/dbus_desktop_notifier.h"
#include "services/notification_service.h"
#include "support/test_env.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QTest>

using namespace lv;

namespace {

// One Notify call as it arrived over the bus, plus the id sent back for it. Keeping returnedId
// lets a test compare it with the replacesId of a later call and so prove which notification was
// replaced.
struct NotifyCall {
    QString appName;
    quint32 replacesId;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout;
    quint32 returnedId;
};

// QDBusContext supplies sendErrorReply() for the call being handled. The interface name in
// Q_CLASSINFO is the one the exported slots and signals appear under, so it has to match what the
// client calls; without it Qt would derive a name from the class.
class FakeDaemon : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<NotifyCall> calls;
    // Set extra capabilities before the service handles its first message: the client asks once,
    // while initialising, and later changes go unnoticed.
    QStringList capabilities = {QStringLiteral("body")};
    bool failNotify = false;
    int capabilityCalls = 0;

public slots:
    QStringList GetCapabilities()
    {
        ++capabilityCalls;
        return capabilities;
    }
    quint32 Notify(const QString& appName, quint32 replacesId, const QString& icon, const QString& summary,
                   const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        // A refused call is not added to calls. sendErrorReply() has already answered the caller,
        // so Qt does not send the 0 that is returned here.
        if (failNotify) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("daemon refuses"));
            return 0;
        }
        // A non-zero replacesId is kept as the id, otherwise a fresh one is drawn. Sending m1, m2
        // and m1 again therefore yields 101, 102 and 101.
        const quint32 id = replacesId ? replacesId : ++m_next;
        // Aggregate initialisation goes by position, so this order must follow the field order of
        // NotifyCall.
        calls.append({appName, replacesId, icon, summary, body, actions, hints, expireTimeout, id});
        return id;
    }
    // Called directly by the tests. The signal is emitted without checking that the id was ever
    // issued, and reaches the client over the bus because the object is registered with
    // ExportAllSignals.
    void CloseNotification(quint32 id) { emit NotificationClosed(id, 3); }
    // Qt turns the non-const reference parameters into extra output arguments, placed after the
    // return value in the reply.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake-notifyd");
    }

signals:
    void NotificationClosed(quint32 id, quint32 reason);

private:
    quint32 m_next = 100;
};

// The default sender type, 1, is the one that gets notified; whoIsNotified() overwrites it with 0
// for the user's own message. Tests that need other fields set them on the returned model.
MessageModel agentMessage(const QString& id, const QString& agentId, const QString& content, int contentType = 0)
{
    MessageModel m;
    m.id = id;
    m.agentId = agentId;
    m.senderType = 1;
    m.content = content;
    m.contentType = contentType;
    return m;
}

} // namespace

// Each test gets a fresh FakeDaemon from init() and builds its own NotificationService around a
// DbusDesktopNotifier, then checks what the daemon recorded or what was logged. Client and daemon
// share one thread but use two bus connections, so the daemon can answer only while an event loop
// runs. QCoro::waitFor() and QTRY_VERIFY provide that loop, which is why the service's coroutines
// are always driven through waitFor().
class TstNotifications : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void whoIsNotified_data();
    void whoIsNotified();
    void preview_data();
    void preview();
    void notificationIds();
    void sameMessageReplacesItsNotification();
    void bodyMarkupIsEscaped();
    void hostileTextsReachTheDaemon();
    void recordingTexts_data();
    void recordingTexts();
    void recordingNotificationReplacesEarlierOne();
    void initialisationIsLazyAndRetried();
    void showFailureIsLogged();
    void openSystemSettings();

private:
    bool startDaemon();
    void stopDaemon();
    NotificationService* makeService();

    // QDBusConnection has no default constructor, so this holds an unconnected placeholder until
    // initTestCase() assigns the real connection.
    QDBusConnection m_daemonBus{QStringLiteral("unset")};
    std::unique_ptr<FakeDaemon> m_daemon;
    std::unique_ptr<NotificationService> m_service;
};

void TstNotifications::initTestCase()
{
    // Skipping in initTestCase() skips every test in the class, so a machine without a session bus
    // reports skips and not failures.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no D-Bus session bus (run the suite through scripts/with-session.sh)");
    // A name of its own makes Qt open a second connection, separate from the sessionBus() the
    // notifier uses.
    m_daemonBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifyd"));
    QVERIFY(m_daemonBus.isConnected());
}

bool TstNotifications::startDaemon()
{
    m_daemon = std::make_unique<FakeDaemon>();
    // The object is exported before the service name is claimed, so a client that sees the name
    // also finds the object. If either step fails the result is false, and init() fails the test.
    return m_daemonBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), m_daemon.get(),
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
           m_daemonBus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

// Takes the name away first, then the object, and only then deletes the daemon. Running it when
// the daemon is already down does no harm, which matters because a test may stop the daemon and
// then fail before restarting it.
void TstNotifications::stopDaemon()
{
    m_daemonBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_daemonBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    m_daemon.reset();
}

// The fixture keeps ownership. The returned pointer is valid until cleanup() or the next
// makeService(), which destroys the previous service.
NotificationService* TstNotifications::makeService()
{
    m_service = std::make_unique<NotificationService>(std::make_unique<DbusDesktopNotifier>(QDBusConnection::sessionBus()));
    return m_service.get();
}

void TstNotifications::init() { QVERIFY(startDaemon()); }

void TstNotifications::cleanup()
{
    // The client goes first, so that no notifier is still alive when the daemon leaves the bus.
    m_service.reset();
    stopDaemon();
}

// The message in each row comes from agent a1. An agent message that is not recalled is held back
// only when a1's chat is open and the app is in the foreground; minimising the app or opening a2
// brings the notification back.
void TstNotifications::whoIsNotified_data()
{
    QTest::addColumn<int>("senderType");
    QTest::addColumn<bool>("recalled");
    QTest::addColumn<bool>("foreground");
    QTest::addColumn<QString>("activeChat"); // "" for none
    QTest::addColumn<bool>("notified");
    QTest::newRow("open chat, foreground") << 1 << false << true << "a1" << false;
    QTest::newRow("open chat, minimised") << 1 << false << false << "a1" << true;
    QTest::newRow("other chat, foreground") << 1 << false << true << "a2" << true;
    QTest::newRow("no chat, foreground") << 1 << false << true << "" << true;
    QTest::newRow("user's own message") << 0 << false << false << "" << false;
    QTest::newRow("recalled agent message") << 1 << true << false << "" << false;
}

void TstNotifications::whoIsNotified()
{
    QFETCH(int, senderType);
    QFETCH(bool, recalled);
    QFETCH(bool, foreground);
    QFETCH(QString, activeChat);
    QFETCH(bool, notified);
    NotificationService* s = makeService();
    s->setAppInForeground(foreground);
    // For the "no chat" row the setter is not called at all, so the row covers the state of a
    // newly built service.
    if (!activeChat.isEmpty())
        s->setActiveChatAgentId(activeChat);
    MessageModel m = agentMessage(QStringLiteral("m1"), QStringLiteral("a1"), QStringLiteral("你好"));
    m.senderType = senderType;
    m.isRecalled = recalled;
    QCoro::waitFor(s->handleIncomingMessage(m, QStringLiteral("小助手")));
    QCOMPARE(m_daemon->calls.size(), notified ? 1 : 0);
    // The checks below read the first recorded call, which does not exist when nothing was sent.
    if (!notified)
        return;
    const NotifyCall& c = m_daemon->calls.first();
    QCOMPARE(c.appName, QStringLiteral("LumenVale"));
    QCOMPARE(c.summary, QStringLiteral("小助手"));
    QCOMPARE(c.body, QStringLiteral("你好"));
    // 0 asks the daemon for a new notification and not for the replacement of an existing one.
    QCOMPARE(c.replacesId, 0u);
    QVERIFY(c.actions.isEmpty());
    QCOMPARE(c.expireTimeout, DbusDesktopNotifier::kExpireTimeoutMs);
    QCOMPARE(c.hints.value(QStringLiteral("desktop-entry")).toString(), NotificationService::settings().appId);
}

void TstNotifications::preview_data()
{
    QTest::addColumn<int>("contentType");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("preview");
    const QString s81 = QString(81, QLatin1Char('a'));
    // Type 1 bypasses both trimming and the 80-character cut: the surrounding spaces, the newline
    // and all 200 x's must come through.
    QTest::newRow("markdown whole and untrimmed") << 1 << "" << "  **粗体** " + QString(200, QLatin1Char('x')) + "\n"
                                                  << "  **粗体** " + QString(200, QLatin1Char('x')) + "\n";
    QTest::newRow("image") << 2 << "image/png" << "https://x/y.png" << "[图片]";
    QTest::newRow("voice") << 4 << "" << "voice:3000" << "[语音]";
    // Type 3 is labelled by its MIME type: audio gives the voice label, whatever the letter case,
    // and anything else, including none, gives the file label.
    QTest::newRow("file with audio mime") << 3 << "audio/mp4" << "a.m4a" << "[语音]";
    QTest::newRow("file with upper-case audio mime") << 3 << "Audio/MPEG" << "a.mp3" << "[语音]";
    QTest::newRow("file") << 3 << "application/pdf" << "a.pdf" << "[文件]";
    QTest::newRow("file without mime") << 3 << "" << "a.bin" << "[文件]";
    QTest::newRow("text trimmed") << 0 << "" << "  你好 \n" << "你好";
    QTest::newRow("text of 80 kept") << 0 << "" << QString(80, QLatin1Char('a')) << QString(80, QLatin1Char('a'));
    // The ellipsis comes on top of the 80 kept characters, so 81 characters turn into 80 plus the
    // ellipsis, while exactly 80 stay untouched.
    QTest::newRow("text of 81 cut") << 0 << "" << s81 << QString(80, QLatin1Char('a')) + "…";
    QTest::newRow("only spaces") << 0 << "" << "   \n\t " << "新消息";
    QTest::newRow("empty") << 0 << "" << "" << "新消息";
    // QString::trimmed() alone would not pass this row, because U+FEFF does not count as white
    // space for QChar.
    QTest::newRow("full-width spaces and byte order marks trimmed")
        << 0 << "" << QStringLiteral("\uFEFF\u3000 好 \u00A0\uFEFF") << "好";
    QTest::newRow("only byte order marks") << 0 << "" << QStringLiteral("\uFEFF\u3000") << "新消息";
    QTest::newRow("unknown type as text") << 9 << "" << " x " << "x";
    // Each emoji takes two UTF-16 units, so units 80 and 81 are the halves of the first one.
    // Cutting at 80 would leave a lone surrogate; the whole emoji is dropped and 79 letters
    // remain.
    QTest::newRow("emoji not split at the cut") << 0 << "" << QString(79, QLatin1Char('a')) + "😀😀"
                                                << QString(79, QLatin1Char('a')) + "…";
}

void TstNotifications::preview()
{
    QFETCH(int, contentType);
    QFETCH(QString, mime);
    QFETCH(QString, content);
    QFETCH(QString, preview);
    MessageModel m = agentMessage(QStringLiteral("m"), QStringLiteral("a"), content, contentType);
    // Rows with an empty MIME leave the field at its default, so they test a message that has none
    // set.
    if (!mime.isEmpty())
        m.mediaMime = mime;
    QCOMPARE(NotificationService::_previewOf(m), preview);
}

// The id must be the same for the same message, since replacement depends on it, and must fit a
// non-negative 32-bit signed integer. Empty, malformed and very long ids have to respect that
// range too.
void TstNotifications::notificationIds()
{
    const quint32 a = NotificationService::notificationIdFor(QStringLiteral("3f2a9c1e-0b7d-4e5f-9a8b-1c2d3e4f5a6b"));
    QCOMPARE(NotificationService::notificationIdFor(QStringLiteral("3f2a9c1e-0b7d-4e5f-9a8b-1c2d3e4f5a6b")), a);
    QVERIFY(a != NotificationService::notificationIdFor(QStringLiteral("3f2a9c1e-0b7d-4e5f-9a8b-1c2d3e4f5a6c")));
    for (const QString& id : {QString(), QStringLiteral("x"), QString(10000, QChar(0xD800)), QStringLiteral("😀")})
        QVERIFY(NotificationService::notificationIdFor(id) <= 0x7fffffffu);
}

void TstNotifications::sameMessageReplacesItsNotification()
{
    auto notifier = std::make_unique<DbusDesktopNotifier>(QDBusConnection::sessionBus());
    // Kept to query serverIdFor() once the service owns the notifier; valid only as long as
    // m_service lives.
    DbusDesktopNotifier* raw = notifier.get();
    m_service = std::make_unique<NotificationService>(std::move(notifier));
    NotificationService* s = m_service.get();
    const MessageModel m = agentMessage(QStringLiteral("m1"), QStringLiteral("a1"), QStringLiteral("第一次"));
    QCoro::waitFor(s->handleIncomingMessage(m, QStringLiteral("A")));
    // A different message from the same agent in between shows that replacement goes by message
    // id, not by agent or by whichever notification came last.
    QCoro::waitFor(s->handleIncomingMessage(agentMessage(QStringLiteral("m2"), QStringLiteral("a1"), QStringLiteral("别的")),
                                            QStringLiteral("A")));
    QCoro::waitFor(s->handleIncomingMessage(m, QStringLiteral("A")));
    QCOMPARE(m_daemon->calls.size(), 3);
    QCOMPARE(m_daemon->calls[1].replacesId, 0u);
    // The daemon issued 101 for m1 and 102 for m2, so the repeated m1 must ask to replace 101.
    QCOMPARE(m_daemon->calls[2].replacesId, m_daemon->calls[0].returnedId);

    // Once the daemon reports it closed, the next one is a new notification.
    const quint32 ourId = NotificationService::notificationIdFor(m.id);
    QCOMPARE(raw->serverIdFor(ourId), std::optional<quint32>(m_daemon->calls[0].returnedId));
    m_daemon->CloseNotification(m_daemon->calls[0].returnedId);
    // The close signal travels through the bus and arrives later, so the mapping is polled while
    // events are processed; a plain QVERIFY would run too early.
    QTRY_VERIFY(!raw->serverIdFor(ourId));
    QCoro::waitFor(s->handleIncomingMessage(m, QStringLiteral("A")));
    QCOMPARE(m_daemon->calls.size(), 4);
    QCOMPARE(m_daemon->calls[3].replacesId, 0u);
    QCOMPARE(m_daemon->capabilityCalls, 1); // initialised once
}

void TstNotifications::bodyMarkupIsEscaped()
{
    // Has to precede the first message, because the capabilities are read during initialisation.
    m_daemon->capabilities << QStringLiteral("body-markup");
    NotificationService* s = makeService();
    QCoro::waitFor(s->handleIncomingMessage(
        agentMessage(QStringLiteral("m1"), QStringLiteral("a1"), QStringLiteral("<a href=\"http://evil\">点</a> & <b>")),
        QStringLiteral("<i>名</i>")));
    QCOMPARE(m_daemon->calls.size(), 1);
    // Angle brackets and ampersands are escaped, while the double quotes stay as they are.
    QCOMPARE(m_daemon->calls[0].body, QStringLiteral("&lt;a href=\"http://evil\"&gt;点&lt;/a&gt; &amp; &lt;b&gt;"));
    QCOMPARE(m_daemon->calls[0].summary, QStringLiteral("<i>名</i>")); // summaries are never markup
}

void TstNotifications::hostileTextsReachTheDaemon()
{
    NotificationService* s = makeService();
    // Unpaired surrogates cannot travel as UTF-8; they arrive replaced, and the bus stays usable.
    QCoro::waitFor(s->handleIncomingMessage(
        agentMessage(QString(QChar(0xD800)), QStringLiteral("a1"), QStringLiteral("x") + QChar(0xDC00), 0),
        QString(QChar(0xD800))));
    // A long Markdown reply is passed whole.
    const QString big = QString(100'000, QLatin1Char('m'));
    QCoro::waitFor(s->handleIncomingMessage(agentMessage(QStringLiteral("m2"), QStringLiteral("a1"), big, 1),
                                            QStringLiteral("A")));
    QCOMPARE(m_daemon->calls.size(), 2);
    QVERIFY(m_daemon->calls[0].body.startsWith(QLatin1Char('x')));
    QVERIFY(!m_daemon->calls[0].body.contains(QChar(0xDC00)));
    QCOMPARE(m_daemon->calls[1].body, big);
}

// Duration is rounded down to whole minutes, and hours appear only from 3600 s on. Minutes left
// are counted to 10800 s, rounded up and held between 1 and 60. For 10679 s that is 177 full
// minutes, shown as 2 h 57 min, and 121 s left, which gives 3. For 600 s the 170 minutes left
// become 60, and at or past the limit the result stays 1.
void TstNotifications::recordingTexts_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<int>("left");
    QTest::newRow("10500 s") << qint64(10500) << "2 小时 55 分" << 5;
    QTest::newRow("600 s, clamped") << qint64(600) << "10 分钟" << 60;
    QTest::newRow("10741 s rounds up") << qint64(10741) << "2 小时 59 分" << 1;
    QTest::newRow("10740 s") << qint64(10740) << "2 小时 59 分" << 1;
    QTest::newRow("10679 s") << qint64(10679) << "2 小时 57 分" << 3;
    QTest::newRow("3600 s") << qint64(3600) << "1 小时 0 分" << 60;
    QTest::newRow("at the limit") << qint64(10800) << "3 小时 0 分" << 1;
    QTest::newRow("past the limit") << qint64(11000) << "3 小时 3 分" << 1;
    QTest::newRow("zero") << qint64(0) << "0 分钟" << 60;
}

void TstNotifications::recordingTexts()
{
    QFETCH(qint64, elapsed);
    QFETCH(QString, duration);
    QFETCH(int, left);
    QCOMPARE(NotificationService::recordingDurationText(elapsed), duration);
    QCOMPARE(NotificationService::recordingMinutesLeft(elapsed), left);
}

// Recording warnings share one notification, so the second call must carry the id returned for the
// first. 10500 s leaves 300 s, hence 5 minutes; 10740 s leaves 60 s, hence 1.
void TstNotifications::recordingNotificationReplacesEarlierOne()
{
    NotificationService* s = makeService();
    QCoro::waitFor(s->showRecordingNearLimit(10500));
    QCoro::waitFor(s->showRecordingNearLimit(10740));
    QCOMPARE(m_daemon->calls.size(), 2);
    QCOMPARE(m_daemon->calls[0].summary, QStringLiteral("会议录音即将自动停止"));
    QCOMPARE(m_daemon->calls[0].body, QStringLiteral("已录制 2 小时 55 分，约 5 分钟后达到 3 小时上限自动停止"));
    QCOMPARE(m_daemon->calls[1].body, QStringLiteral("已录制 2 小时 59 分，约 1 分钟后达到 3 小时上限自动停止"));
    QCOMPARE(m_daemon->calls[1].replacesId, m_daemon->calls[0].returnedId);
}

void TstNotifications::initialisationIsLazyAndRetried()
{
    // init() has already started a daemon, so it is taken down before the service exists. Building
    // the service must still work, as it contacts the daemon only when first used.
    stopDaemon();
    NotificationService* s = makeService();
    lvtest::LogCapture log;
    QVERIFY(!s->isInitialized());
    QCoro::waitFor(s->handleIncomingMessage(agentMessage(QStringLiteral("m1"), QStringLiteral("a1"), QStringLiteral("x")),
                                            QStringLiteral("A")));
    // One message produces both warnings: the failed initialisation, then the failed display.
    // Neither may escape as an exception or mark the service as initialised.
    QVERIFY(log.contains(QStringLiteral("[NotificationService] WARNING: NotificationService init failed: ")));
    QVERIFY(log.contains(QStringLiteral("[NotificationService] WARNING: Failed to show notification: ")));
    QVERIFY(!s->isInitialized());

    // This is a new FakeDaemon with its counters at zero, so the counts below cover only the
    // retry.
    QVERIFY(startDaemon());
    QCoro::waitFor(s->showRecordingNearLimit(600));
    QVERIFY(s->isInitialized());
    QCOMPARE(log.count(QStringLiteral("[NotificationService] INFO: NotificationService initialized")), 1);
    QCOMPARE(m_daemon->calls.size(), 1);
    QCoro::waitFor(s->initialize()); // already initialised: nothing
    // Still one query after the explicit initialize(), which shows that a second initialisation
    // does not reach the daemon.
    QCOMPARE(m_daemon->capabilityCalls, 1);
}

void TstNotifications::showFailureIsLogged()
{
    NotificationService* s = makeService();
    // Only Notify is refused; GetCapabilities still answers. Initialisation therefore succeeds,
    // and a failed display must not undo it, as the last check confirms.
    m_daemon->failNotify = true;
    lvtest::LogCapture log;
    QCoro::waitFor(s->handleIncomingMessage(agentMessage(QStringLiteral("m1"), QStringLiteral("a1"), QStringLiteral("x")),
                                            QStringLiteral("A")));
    QVERIFY(log.contains(QStringLiteral("[NotificationService] WARNING: Failed to show notification: daemon refuses")));
    QCoro::waitFor(s->showRecordingNearLimit(600));
    QVERIFY(log.contains(
        QStringLiteral("[NotificationService] WARNING: Failed to show recording near-limit notification: daemon refuses")));
    QVERIFY(s->isInitialized());
}

void TstNotifications::openSystemSettings()
{
    auto notifier = std::make_unique<DbusDesktopNotifier>(QDBusConnection::sessionBus());
    DbusDesktopNotifier* raw = notifier.get();
    NotificationService s(std::move(notifier));
    lvtest::LogCapture log;
    // Each inner list is one command, the program followed by its arguments. With a single program
    // that does not exist, nothing can be started and the service logs a warning.
    raw->setSettingsCommands({{QStringLiteral("lumenvale-no-such-settings-program")}});
    QCoro::waitFor(s.openSystemSettings());
    QVERIFY(log.contains(QStringLiteral("[NotificationService] WARNING: Cannot open the system notification settings")));

    // The first program that exists is started.
    log.lines.clear();
    // The missing program must be passed over in favour of the next entry. "true" ignores its
    // argument and exits at once, so no window or process is left behind.
    raw->setSettingsCommands({{QStringLiteral("lumenvale-no-such-settings-program")}, {QStringLiteral("true"), QStringLiteral("x")}});
    // The notifier is asked directly for its result first; the call through the service then has
    // to stay silent in the log.
    QVERIFY(QCoro::waitFor(raw->openSystemSettings()));
    QCoro::waitFor(s.openSystemSettings());
    QVERIFY(log.lines.isEmpty());
}

QTEST_GUILESS_MAIN(TstNotifications)
#include "tst_notifications.moc"
