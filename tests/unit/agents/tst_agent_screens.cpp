// The rules and holders behind the agent screens: display texts, the pairing code boxes, the
// pairing dialog's submission, the list's rows and states, and the detail page's actions, against
// the shared REST fake and hub signals emitted by the test.

#include "features/agents/models/agent_display.h"
#include "features/agents/providers/agent_list_model.h"
#include "features/agents/providers/agents_provider.h"
#include "features/agents/services/agent_detail_form.h"
#include "features/agents/services/pairing_code_entry.h"
#include "features/agents/services/pairing_form.h"
#include "features/chat/providers/chat_list_provider.h"
#include "platform/path_provider.h"
#include "services/agent_avatar_cache_service.h"
#include "services/signalr_service.h"
#include "shared/clock.h"
#include "support/coro_wait.h"
#include "support/fake_api.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::FakeApi;
using lvtest::Gate;

namespace {

QJsonObject agentJson(const QString& id, const QString& name, bool online = false, bool grace = false)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("isOnline"), online},
                       {QStringLiteral("isInGracePeriod"), grace},
                       {QStringLiteral("apiKey"), QStringLiteral("key-") + id},
                       {QStringLiteral("createdAt"), QStringLiteral("2025-03-01T14:05:09.250Z")}};
}

QString pngBase64()
{
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(buffer.data().toBase64());
}

// Runs a script of box actions on a code entry: "e{box}:{text}" types or pastes text into a box,
// "b{box}" presses backspace there. The trace says what each step did: "f{box}" the focus moved,
// "-" it stayed, "done" the code is complete; for backspace "taken f{box}" or "box's own".
QString runEntryScript(PairingCodeEntry& entry, const QStringList& script)
{
    QStringList trace;
    for (const QString& step : script) {
        const int box = step.mid(1, 1).toInt();
        if (step.startsWith(u'e')) {
            const PairingCodeEntry::Step s = entry.edit(box, step.mid(3));
            trace << (s.focus >= 0 ? QStringLiteral("f%1").arg(s.focus) : QStringLiteral("-"))
                         + (s.complete ? QStringLiteral(" done") : QString());
        } else {
            int focus = -1;
            trace << (entry.backspace(box, &focus) ? QStringLiteral("taken f%1").arg(focus) : QStringLiteral("box's own"));
        }
    }
    return trace.join(QStringLiteral(", "));
}

// A REST fake with the calls of the agent screens scripted through fields.
class AgentsApi : public FakeApi {
public:
    AgentsApi()
    {
        storedToken = QStringLiteral("tok");
        handle(QStringLiteral("getAgents"), [this](const lvtest::ApiCall&) -> QJsonValue {
            if (agentsFailure)
                throw *agentsFailure;
            return agents;
        });
        handle(QStringLiteral("getUnreadCount"), [this](const lvtest::ApiCall&) -> QJsonValue {
            return QJsonObject{{QStringLiteral("perAgent"), unread}};
        });
        // The conversation list's previews: no messages yet.
        answer(QStringLiteral("getMessages"), QJsonObject{{QStringLiteral("messages"), QJsonArray()}});
    }
    QJsonArray agents;
    QJsonObject unread;
    std::optional<ApiException> agentsFailure;
};

// The rows of a list model as "id:badge:status" texts.
QStringList rowsOf(const AgentListModel& m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i) {
        const QModelIndex ix = m.index(i);
        out << QStringLiteral("%1:%2:%3").arg(ix.data(AgentListModel::AgentIdRole).toString(),
                                               ix.data(AgentListModel::BadgeTextRole).toString(),
                                               ix.data(AgentListModel::StatusTextRole).toString());
    }
    return out;
}

} // namespace

class TstAgentScreens : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_docs = std::make_unique<QTemporaryDir>();
        m_paths.documents = m_docs->path();
        m_paths.temporary = m_docs->path();
        PathProvider::setInstance(&m_paths);
        AgentAvatarCacheService::resetCacheDir();
    }
    void cleanup()
    {
        Clock::setInstance(nullptr);
        PathProvider::setInstance(nullptr);
        AgentAvatarCacheService::resetCacheDir();
    }

    void unreadBadge_data();
    void unreadBadge();
    void presence_data();
    void presence();
    void avatarLetter_data();
    void avatarLetter();
    void avatarImage();
    void detailTexts();

    void codeEntry_data();
    void codeEntry();

    void pairingSucceedsFromTheList();
    void pairingWithoutAgentRecordDoesNotReload();
    void pairingAgainFromTheDetailPage();
    void pairingFailures_data();
    void pairingFailures();

    void listStates();
    void listFollowsLiveEventsRowByRow();
    void listUnreadCounts();

    void detailLoadStates();
    void detailKeyAndCopies();
    void detailEdit();
    void detailRegenerateAndDelete();

private:
    FixedPathProvider m_paths;
    std::unique_ptr<QTemporaryDir> m_docs;
};

// ---- display rules --------------------------------------------------------------------------

void TstAgentScreens::unreadBadge_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wide");
    QTest::newRow("none") << 0 << QString() << false;
    QTest::newRow("negative") << -3 << QString() << false;
    QTest::newRow("one") << 1 << QStringLiteral("1") << false;
    QTest::newRow("nine: narrow") << 9 << QStringLiteral("9") << false;
    QTest::newRow("ten: wide") << 10 << QStringLiteral("10") << true;
    QTest::newRow("99") << 99 << QStringLiteral("99") << true;
    QTest::newRow("100") << 100 << QStringLiteral("99+") << true;
    QTest::newRow("huge") << 123456 << QStringLiteral("99+") << true;
}

void TstAgentScreens::unreadBadge()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(bool, wide);
    QCOMPARE(AgentDisplay::unreadBadgeText(count), text);
    QCOMPARE(AgentDisplay::unreadBadgeWide(count), wide);
}

void TstAgentScreens::presence_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("grace");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::newRow("online") << true << false << QStringLiteral("在线") << QColor(0x06D6A0);
    QTest::newRow("offline") << false << false << QStringLiteral("离线") << QColor(0x9CA3AF);
    QTest::newRow("grace, online: amber") << true << true << QStringLiteral("重新连接中") << QColor(0xF59E0B);
    QTest::newRow("grace, offline: grey") << false << true << QStringLiteral("重新连接中") << QColor(0x9CA3AF);
}

void TstAgentScreens::presence()
{
    QFETCH(bool, online);
    QFETCH(bool, grace);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    QCOMPARE(AgentDisplay::presence(online, grace), (AgentPresence{text, color}));
}

void TstAgentScreens::avatarLetter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("letter");
    QTest::newRow("lower case") << QStringLiteral("alice") << QStringLiteral("A");
    QTest::newRow("upper case") << QStringLiteral("Bob") << QStringLiteral("B");
    QTest::newRow("empty") << QString() << QStringLiteral("?");
    QTest::newRow("blank") << QStringLiteral("  \t") << QStringLiteral("?");
    QTest::newRow("leading space") << QStringLiteral("  carol") << QStringLiteral("C");
    QTest::newRow("chinese") << QStringLiteral("小助手") << QStringLiteral("小");
    QTest::newRow("emoji stays whole") << QStringLiteral("😀 bot") << QStringLiteral("😀");
    QTest::newRow("right to left") << QStringLiteral("مساعد") << QStringLiteral("م");
    QTest::newRow("placeholder-like") << QStringLiteral("%1x") << QStringLiteral("%");
}

void TstAgentScreens::avatarLetter()
{
    QFETCH(QString, name);
    QFETCH(QString, letter);
    QCOMPARE(AgentDisplay::avatarLetter(name), letter);
}

void TstAgentScreens::avatarImage()
{
    const QImage image = AgentDisplay::decodeAvatar(pngBase64());
    QCOMPARE(image.size(), QSize(6, 4));
    // Absent, empty, not base64, base64 with a character from outside the alphabet, and bytes
    // that are no image: the letter avatar.
    for (const std::optional<QString>& bad :
         {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("not base64!")),
          std::optional<QString>(pngBase64().insert(8, QStringLiteral("é"))),
          std::optional<QString>(QStringLiteral("aGVsbG8gd29ybGQ="))})
        QVERIFY2(AgentDisplay::decodeAvatar(bad).isNull(), qPrintable(bad.value_or(QStringLiteral("<none>"))));
}

void TstAgentScreens::detailTexts()
{
    QCOMPARE(AgentDisplay::descriptionText(std::nullopt), QStringLiteral("暂无描述"));
    QCOMPARE(AgentDisplay::descriptionText(QStringLiteral("  ")), QStringLiteral("暂无描述"));
    QCOMPARE(AgentDisplay::descriptionText(QStringLiteral("写代码")), QStringLiteral("写代码"));

    QCOMPARE(AgentDisplay::apiKeyText(QStringLiteral("sk-1"), false), QStringLiteral("********"));
    QCOMPARE(AgentDisplay::apiKeyText(std::nullopt, false), QStringLiteral("********"));
    QCOMPARE(AgentDisplay::apiKeyText(QStringLiteral("sk-1"), true), QStringLiteral("sk-1"));
    QCOMPARE(AgentDisplay::apiKeyText(std::nullopt, true), QStringLiteral("暂无"));
    QCOMPARE(AgentDisplay::apiKeyText(QString(), true), QStringLiteral("暂无"));
    QVERIFY(!AgentDisplay::hasApiKey(QString()));

    // Local time, to the second, without the fraction.
    const QDateTime local(QDate(2025, 3, 1), QTime(14, 5, 9, 870), Qt::LocalTime);
    QCOMPARE(AgentDisplay::createdAtText(local), QStringLiteral("2025-03-01 14:05:09"));
    QCOMPARE(AgentDisplay::createdAtText(local.toUTC()), QStringLiteral("2025-03-01 14:05:09"));
}

// ---- the pairing code boxes ------------------------------------------------------------------

void TstAgentScreens::codeEntry_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("boxes"); // the six boxes joined by "|"

    QTest::newRow("typing moves the focus, the sixth digit completes")
        << QStringList{"e0:1", "e1:2", "e2:3", "e3:4", "e4:5", "e5:6"}
        << QStringLiteral("f1, f2, f3, f4, f5, - done") << QStringLiteral("1|2|3|4|5|6");
    QTest::newRow("a whole code pasted into the first box")
        << QStringList{"e0:482913"} << QStringLiteral("f5 done") << QStringLiteral("4|8|2|9|1|3");
    QTest::newRow("a whole code pasted into a later box, with spaces")
        << QStringList{"e3:48 29 13"} << QStringLiteral("f5 done") << QStringLiteral("4|8|2|9|1|3");
    QTest::newRow("a code pasted beside the box's digit")
        << QStringList{"e0:7", "e0:7482913"} << QStringLiteral("f1, f5 done") << QStringLiteral("4|8|2|9|1|3");
    QTest::newRow("full-width digits of an input method")
        << QStringList{"e0:１２３４５６"} << QStringLiteral("f5 done") << QStringLiteral("1|2|3|4|5|6");
    QTest::newRow("part of a code fills the boxes from there")
        << QStringList{"e1:123"} << QStringLiteral("f4") << QStringLiteral("|1|2|3||");
    QTest::newRow("part of a code reaching the last box")
        << QStringList{"e4:789"} << QStringLiteral("-") << QStringLiteral("||||7|8");
    QTest::newRow("letters are not taken")
        << QStringList{"e0:a", "e0:-"} << QStringLiteral("-, -") << QStringLiteral("|||||");
    QTest::newRow("a digit typed beside the box's digit replaces it")
        << QStringList{"e2:5", "e2:57", "e2:87"} << QStringLiteral("f3, f3, f3") << QStringLiteral("||8|||");
    QTest::newRow("deleting the box's digit keeps the focus")
        << QStringList{"e0:1", "e1:2", "e1:"} << QStringLiteral("f1, f2, -") << QStringLiteral("1|||||");
    QTest::newRow("backspace in an empty box clears the one before")
        << QStringList{"e0:1", "e1:2", "b2", "b1"} << QStringLiteral("f1, f2, taken f1, taken f0")
        << QStringLiteral("|||||");
    QTest::newRow("backspace in the first box or a filled box is the box's own")
        << QStringList{"b0", "e3:4", "b3"} << QStringLiteral("box's own, f4, box's own") << QStringLiteral("|||4||");
    QTest::newRow("a gap left by backspace is filled again")
        << QStringList{"e0:123456", "e5:", "b5", "e4:0", "e5:9"} << QStringLiteral("f5 done, -, taken f4, f5, - done")
        << QStringLiteral("1|2|3|4|0|9");
}

void TstAgentScreens::codeEntry()
{
    QFETCH(QStringList, script);
    QFETCH(QString, trace);
    QFETCH(QString, boxes);
    PairingCodeEntry entry;
    QCOMPARE(runEntryScript(entry, script), trace);
    QCOMPARE(entry.digits().join(u'|'), boxes);
    QCOMPARE(entry.isComplete(), entry.code().size() == 6);
}

// ---- the pairing dialog's state --------------------------------------------------------------

void TstAgentScreens::pairingSucceedsFromTheList()
{
    ManualClock clock;
    Clock::setInstance(&clock);
    AgentsApi api;
    SignalRService hub(nullptr);
    AgentsNotifier agents(&api, &hub);
    Gate gate;
    api.hold(QStringLiteral("bindPairingCode"), &gate);
    api.answer(QStringLiteral("bindPairingCode"), QJsonObject{{QStringLiteral("agent"), agentJson("n1", "New")}});

    PairingForm form(&api, &agents);
    QSignalSpy focus(&form, &PairingForm::focusRequested);
    QSignalSpy closed(&form, &PairingForm::closeRequested);
    form.start();
    QCOMPARE(focus.takeFirst().at(0).toInt(), 0);
    for (int i = 0; i < 5; ++i)
        form.edit(i, QString::number(i + 1));
    QVERIFY(!form.submitting());
    QCOMPARE(api.count(QStringLiteral("bindPairingCode")), 0);
    form.edit(5, QStringLiteral("6")); // the sixth digit sends at once
    QVERIFY(form.submitting());
    QVERIFY(!form.canCancel());
    QCOMPARE(api.texts(QStringLiteral("bindPairingCode")), QStringList{QStringLiteral("bindPairingCode - 123456")});

    // While it runs, edits and a second submit do nothing.
    form.edit(0, QStringLiteral("9"));
    form.submit();
    QCOMPARE(form.digits().join(QString()), QStringLiteral("123456"));
    QCOMPARE(api.count(QStringLiteral("bindPairingCode")), 1);

    gate.open();
    QTRY_VERIFY(form.paired());
    QVERIFY(!form.submitting());
    QVERIFY(!form.canCancel());
    QCOMPARE(form.result()->id, QStringLiteral("n1"));
    clock.advance(PairingForm::kCloseAfterMs - 1);
    QCOMPARE(closed.count(), 0);
    QCOMPARE(api.count(QStringLiteral("getAgents")), 0);
    clock.advance(1);
    QCOMPARE(closed.count(), 1);
    // The list shows the new agent.
    QTRY_COMPARE(api.count(QStringLiteral("getAgents")), 1);

    // Opened again: a fresh dialog.
    form.start();
    QVERIFY(!form.paired());
    QVERIFY(!form.result());
    QCOMPARE(form.digits().join(QString()), QString());
}

void TstAgentScreens::pairingWithoutAgentRecordDoesNotReload()
{
    ManualClock clock;
    Clock::setInstance(&clock);
    AgentsApi api; // getAgents is scripted, but must not be called
    SignalRService hub(nullptr);
    AgentsNotifier agents(&api, &hub);
    api.answer(QStringLiteral("bindPairingCode"), QJsonObject{{QStringLiteral("message"), QStringLiteral("ok")}});
    PairingForm form(&api, &agents);
    QSignalSpy closed(&form, &PairingForm::closeRequested);
    form.start();
    form.edit(0, QStringLiteral("654321"));
    QTRY_VERIFY(form.paired());
    clock.advance(PairingForm::kCloseAfterMs);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!form.result());
    QCoreApplication::processEvents();
    QCOMPARE(api.count(QStringLiteral("getAgents")), 0);
}

void TstAgentScreens::pairingAgainFromTheDetailPage()
{
    ManualClock clock;
    Clock::setInstance(&clock);
    AgentsApi api;
    SignalRService hub(nullptr);
    AgentsNotifier agents(&api, &hub);
    api.answer(QStringLiteral("bindPairingCode"), QJsonObject{{QStringLiteral("Agent"), agentJson("a1", "Old")}});
    PairingForm form(&api, &agents);
    form.setAgentId(QStringLiteral("a1"));
    QSignalSpy closed(&form, &PairingForm::closeRequested);
    form.start();
    form.edit(0, QStringLiteral("111111"));
    QTRY_VERIFY(form.paired());
    QCOMPARE(api.texts(QStringLiteral("bindPairingCode")), QStringList{QStringLiteral("bindPairingCode a1 111111")});
    clock.advance(PairingForm::kCloseAfterMs);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(form.result()->id, QStringLiteral("a1")); // read in Pascal case too
    // The detail page does not use the result: the list is not reloaded from here.
    QCoreApplication::processEvents();
    QCOMPARE(api.count(QStringLiteral("getAgents")), 0);
}

void TstAgentScreens::pairingFailures_data()
{
    QTest::addColumn<int>("status"); // -1: no response
    QTest::addColumn<QString>("error");
    QTest::newRow("400: wrong or expired code") << 400 << QStringLiteral("配对码无效或已过期");
    QTest::newRow("404") << 404 << QStringLiteral("网络连接失败");
    QTest::newRow("500") << 500 << QStringLiteral("网络连接失败");
    QTest::newRow("no response") << -1 << QStringLiteral("网络连接失败");
}

void TstAgentScreens::pairingFailures()
{
    QFETCH(int, status);
    QFETCH(QString, error);
    AgentsApi api;
    SignalRService hub(nullptr);
    AgentsNotifier agents(&api, &hub);
    api.fail(QStringLiteral("bindPairingCode"), status < 0 ? FakeApi::unreachable() : FakeApi::http(status));
    PairingForm form(&api, &agents);
    QSignalSpy focus(&form, &PairingForm::focusRequested);
    form.start();
    form.edit(0, QStringLiteral("123456"));
    QTRY_COMPARE(form.errorText(), error);
    QVERIFY(!form.submitting());
    QVERIFY(!form.paired());
    QVERIFY(form.canCancel());
    QCOMPARE(form.digits(), QStringList(6, QString())); // all six cleared
    QCOMPARE(focus.last().at(0).toInt(), 0);            // and the first box focused

    // Typing clears the error; another complete code is sent again.
    form.edit(0, QStringLiteral("7"));
    QCOMPARE(form.errorText(), QString());
    form.edit(1, QStringLiteral("65432"));
    QTRY_COMPARE(form.errorText(), error);
    QCOMPARE(api.texts(QStringLiteral("bindPairingCode")),
             (QStringList{QStringLiteral("bindPairingCode - 123456"), QStringLiteral("bindPairingCode - 765432")}));
}

// ---- the list's rows ---------------------------------------------------------------------------

void TstAgentScreens::listStates()
{
    AgentsApi api;
    SignalRService hub(nullptr);
    AgentsNotifier agents(&api, &hub);
    AgentListModel model;
    model.setAgents(&agents);
    QCOMPARE(model.status(), AgentListModel::Loading);

    api.agentsFailure = FakeApi::http(503, QJsonObject{{QStringLiteral("message"), QStringLiteral("busy")}});
    lvtest::await(agents.load());
    QCOMPARE(model.status(), AgentListModel::Error);
    QVERIFY2(model.errorText().startsWith(QStringLiteral("加载失败: ")), qPrintable(model.errorText()));
    QVERIFY(model.errorText().size() > QStringLiteral("加载失败: ").size());

    api.agentsFailure.reset();
    Gate gate;
    api.hold(QStringLiteral("getAgents"), &gate);
    model.refresh(); // "重试"
    QCOMPARE(model.status(), AgentListModel::Loading);
    QCOMPARE(model.errorText(), QString());
    gate.open();
    QTRY_COMPARE(model.status(), AgentListModel::Empty);
    QCOMPARE(model.rowCount(), 0);

    api.agents = {agentJson("a1", "Alpha", true), agentJson("a2", "Beta", false, true), agentJson("a1", "Alpha 2", true)};
    lvtest::await(agents.load());
    QCOMPARE(model.status(), AgentListModel::List);
    // In the server's order; a repeated id keeps its first place and takes the last record.
    QCOMPARE(rowsOf(model), (QStringList{QStringLiteral("a1::在线"), QStringLiteral("a2::重新连接中")}));
    QCOMPARE(model.index(0).data(AgentListModel::NameRole).toString(), QStringLiteral("Alpha 2"));
    QCOMPARE(model.index(1).data(AgentListModel::DescriptionTextRole).toString(), QStringLiteral("暂无描述"));
    QCOMPARE(model.index(1).data(AgentListModel::StatusColorRole).value<QColor>(), QColor(0x9CA3AF));
}

void TstAgentScreens::listFollowsLiveEventsRowByRow()
{
    AgentsApi api;
    SignalRService hub(nullptr);
    AgentsNotifier agents(&api, &hub);
    AgentListModel model;
    model.setAgents(&agents);
    api.agents = {agentJson("a1", "A"), agentJson("a2", "B"), agentJson("a3", "C")};
    lvtest::await(agents.load());
    QCOMPARE(model.rowCount(), 3);

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // A status event: one changed row.
    emit hub.agentOnlineStatusChanged(QStringLiteral("a2"), true, false);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(model.index(1).data(AgentListModel::StatusTextRole).toString(), QStringLiteral("在线"));
    emit hub.gracePeriodStarted(QStringLiteral("a2"), 30);
    QCOMPARE(model.index(1).data(AgentListModel::StatusTextRole).toString(), QStringLiteral("重新连接中"));
    QCOMPARE(model.index(1).data(AgentListModel::StatusColorRole).value<QColor>(), QColor(0xF59E0B));
    changed.clear();

    // A reload with the same list changes nothing, and the rows stay while it loads.
    api.agents = {agentJson("a1", "A"), agentJson("a2", "B", true, true), agentJson("a3", "C")};
    lvtest::await(agents.load());
    QCOMPARE(changed.count(), 0);

    // One gone, one new: one removed and one inserted row, never a reset.
    api.agents = {agentJson("a1", "A"), agentJson("a3", "C"), agentJson("a4", "D")};
    lvtest::await(agents.load());
    QCOMPARE(removed.count(), 1);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(rowsOf(model), (QStringList{QStringLiteral("a1::离线"), QStringLiteral("a3::离线"), QStringLiteral("a4::离线")}));

    // The server's new order is followed.
    api.agents = {agentJson("a4", "D"), agentJson("a1", "A"), agentJson("a3", "C")};
    lvtest::await(agents.load());
    QCOMPARE(rowsOf(model).join(u' '), QStringLiteral("a4::离线 a1::离线 a3::离线"));
    QCOMPARE(reset.count(), 0);
}

void TstAgentScreens::listUnreadCounts()
{
    AgentsApi api;
    SignalRService hub(nullptr);
    AgentsNotifier agents(&api, &hub);
    api.agents = {agentJson("a1", "A", true), agentJson("a2", "B"), agentJson("a3", "C", true)};
    api.unread = QJsonObject{{QStringLiteral("a1"), 100}, {QStringLiteral("a2"), 9}, {QStringLiteral("a3"), 0}};
    AgentListModel model;
    model.setAgents(&agents);
    lvtest::await(agents.load());
    QCOMPARE(rowsOf(model).join(u' '), QStringLiteral("a1::在线 a2::离线 a3::在线"));

    // The conversation list of the shell brings the counts.
    auto chatList = std::make_unique<ChatListNotifier>(&api, &hub, nullptr, nullptr);
    model.setChatList(chatList.get());
    QTRY_VERIFY(chatList->state().hasData());
    QCOMPARE(rowsOf(model).join(u' '), QStringLiteral("a1:99+:在线 a2:9:离线 a3::在线"));
    QCOMPARE(model.index(0).data(AgentListModel::BadgeWideRole).toBool(), true);
    QCOMPARE(model.index(1).data(AgentListModel::BadgeWideRole).toBool(), false);

    // A new count changes one row; while the conversation list reloads the counts stay.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    api.unread = QJsonObject{{QStringLiteral("a1"), 100}, {QStringLiteral("a2"), 0}, {QStringLiteral("a3"), 12}};
    Gate gate;
    api.hold(QStringLiteral("getUnreadCount"), &gate);
    chatList->load();
    QVERIFY(chatList->state().isLoading());
    QCOMPARE(rowsOf(model).join(u' '), QStringLiteral("a1:99+:在线 a2:9:离线 a3::在线"));
    gate.open();
    QTRY_VERIFY(chatList->state().hasData());
    QCOMPARE(rowsOf(model).join(u' '), QStringLiteral("a1:99+:在线 a2::离线 a3:12:在线"));
    QCOMPARE(changed.count(), 2);

    // The shell goes, and its conversation list with it: no counts.
    chatList.reset();
    QCOMPARE(rowsOf(model).join(u' '), QStringLiteral("a1::在线 a2::离线 a3::在线"));
}

// ---- the detail page -----------------------------------------------------------------------

void TstAgentScreens::detailLoadStates()
{
    AgentsApi api;
    SignalRService hub(nullptr);
    AgentsNotifier agents(&api, &hub);
    QJsonObject a1 = agentJson("a1", "Alpha", true, true);
    a1.insert(QStringLiteral("description"), QStringLiteral("写代码的助手"));
    api.handle(QStringLiteral("getAgent"), [&](const lvtest::ApiCall& c) -> QJsonValue {
        const QString id = c.arg<QString>(0);
        if (id == QLatin1String("a1"))
            return a1;
        if (id == QLatin1String("gone"))
            throw FakeApi::http(404);
        throw FakeApi::unreachable();
    });

    AgentDetailForm form(&api, &agents);
    QCOMPARE(form.status(), AgentDetailForm::Loading);
    Gate gate;
    api.hold(QStringLiteral("getAgent"), &gate);
    form.setAgentId(QStringLiteral("a1"));
    QCOMPARE(form.status(), AgentDetailForm::Loading);
    QCOMPARE(form.title(), QString());
    gate.open();
    QTRY_COMPARE(form.status(), AgentDetailForm::Loaded);
    QCOMPARE(form.title(), QStringLiteral("Alpha"));
    QCOMPARE(form.statusText(), QStringLiteral("重新连接中"));
    QCOMPARE(form.statusColor(), QColor(0xF59E0B));
    QCOMPARE(form.descriptionText(), QStringLiteral("写代码的助手"));
    QCOMPARE(form.createdText(),
             QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    form.setAgentId(QStringLiteral("gone"));
    QTRY_COMPARE(form.status(), AgentDetailForm::Missing);
    QCOMPARE(form.title(), QStringLiteral("Agent 详情"));

    // A network failure is not a missing agent.
    form.setAgentId(QStringLiteral("far"));
    QTRY_COMPARE(form.status(), AgentDetailForm::Error);
    QCOMPARE(form.title(), QStringLiteral("Agent 详情"));
    QVERIFY2(form.errorText().startsWith(QStringLiteral("加载失败: ")), qPrintable(form.errorText()));
}

void TstAgentScreens::detailKeyAndCopies()
{
    AgentsApi api;
    SignalRService hub(nullptr);
    AgentsNotifier agents(&api, &hub);
    QJsonObject noKey = agentJson("b1", "NoKey");
    noKey.remove(QStringLiteral("apiKey"));
    api.handle(QStringLiteral("getAgent"), [&](const lvtest::ApiCall& c) -> QJsonValue {
        return c.arg<QString>(0) == QLatin1String("b1") ? noKey : agentJson("a1", "Alpha");
    });
    AgentDetailForm form(&api, &agents);
    QStringList copied;
    form.copyText = [&](const QString& t) { copied << t; };
    QSignalSpy messages(&form, &AgentDetailForm::message);
    form.setAgentId(QStringLiteral("a1"));
    QTRY_COMPARE(form.status(), AgentDetailForm::Loaded);

    QCOMPARE(form.apiKeyText(), QStringLiteral("********"));
    form.toggleKey();
    QCOMPARE(form.apiKeyText(), QStringLiteral("key-a1"));
    form.toggleKey();
    QCOMPARE(form.apiKeyText(), QStringLiteral("********"));

    form.copyId();
    form.copyKey();
    QCOMPARE(copied, (QStringList{QStringLiteral("a1"), QStringLiteral("key-a1")}));
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Agent ID 已复制"));
    QCOMPARE(messages.at(1).at(0).toString(), QStringLiteral("API Key 已复制"));

    // Without a key: "暂无" when shown, and nothing to copy.
    form.setAgentId(QStringLiteral("b1"));
    QTRY_COMPARE(form.name(), QStringLiteral("NoKey"));
    QVERIFY(!form.keyShown()); // another agent starts hidden again
    QVERIFY(!form.hasApiKey());
    form.toggleKey();
    QCOMPARE(form.apiKeyText(), QStringLiteral("暂无"));
    form.copyKey();
    QCOMPARE(copied.size(), 2);
    QCOMPARE(messages.count(), 2);
}

void TstAgentScreens::detailEdit()
{
    AgentsApi api;
    SignalRService hub(nullptr);
    AgentsNotifier agents(&api, &hub);
    QJsonObject record = agentJson("a1", "Alpha");
    api.handle(QStringLiteral("getAgent"), [&](const lvtest::ApiCall&) -> QJsonValue { return record; });
    api.handle(QStringLiteral("updateAgent"), [&](const lvtest::ApiCall& c) -> QJsonValue {
        record.insert(QStringLiteral("name"), c.arg<QString>(1));
        const auto description = c.arg<std::optional<QString>>(2);
        record.insert(QStringLiteral("description"), description ? QJsonValue(*description) : QJsonValue());
        return record;
    });
    AgentDetailForm form(&api, &agents);
    form.setAgentId(QStringLiteral("a1"));
    QTRY_COMPARE(form.status(), AgentDetailForm::Loaded);
    QCOMPARE(form.editDescription(), QString());

    // A blank name: the dialog stays and nothing is sent.
    QVERIFY(!form.saveEdit(QStringLiteral("   "), QStringLiteral("x")));
    QCOMPARE(api.count(QStringLiteral("updateAgent")), 0);

    QVERIFY(form.saveEdit(QStringLiteral("  Beta  "), QStringLiteral("  助手 ")));
    QTRY_COMPARE(form.name(), QStringLiteral("Beta"));
    QCOMPARE(api.texts(QStringLiteral("updateAgent")), QStringList{QStringLiteral("updateAgent a1 Beta 助手")});
    QCOMPARE(form.editDescription(), QStringLiteral("助手"));
    QCOMPARE(api.count(QStringLiteral("getAgent")), 2); // read again after the update

    // A blank description is sent as none.
    QVERIFY(form.saveEdit(QStringLiteral("Beta"), QStringLiteral("  ")));
    QTRY_COMPARE(api.count(QStringLiteral("getAgent")), 3);
    QCOMPARE(api.texts(QStringLiteral("updateAgent")).last(), QStringLiteral("updateAgent a1 Beta -"));
    QCOMPARE(form.descriptionText(), QStringLiteral("暂无描述"));

    // A failed update: no message, no new read.
    api.fail(QStringLiteral("updateAgent"), FakeApi::http(500));
    QSignalSpy messages(&form, &AgentDetailForm::message);
    QVERIFY(form.saveEdit(QStringLiteral("Gamma"), QString()));
    QTRY_COMPARE(api.count(QStringLiteral("updateAgent")), 3);
    QCoreApplication::processEvents();
    QCOMPARE(api.count(QStringLiteral("getAgent")), 3);
    QCOMPARE(messages.count(), 0);
    QCOMPARE(form.name(), QStringLiteral("Beta"));
}

void TstAgentScreens::detailRegenerateAndDelete()
{
    AgentsApi api;
    SignalRService hub(nullptr);
    AgentsNotifier agents(&api, &hub);
    QString key = QStringLiteral("old-key");
    api.handle(QStringLiteral("getAgent"), [&](const lvtest::ApiCall&) -> QJsonValue {
        QJsonObject o = agentJson("a1", "Alpha");
        o.insert(QStringLiteral("apiKey"), key);
        return o;
    });
    api.handle(QStringLiteral("regenerateKey"), [&](const lvtest::ApiCall&) -> QJsonValue {
        key = QStringLiteral("new-key");
        return QJsonObject{{QStringLiteral("apiKey"), key}};
    });
    AgentDetailForm form(&api, &agents);
    QSignalSpy home(&form, &AgentDetailForm::homeRequested);
    QSignalSpy messages(&form, &AgentDetailForm::message);
    form.setAgentId(QStringLiteral("a1"));
    QTRY_COMPARE(form.status(), AgentDetailForm::Loaded);
    form.toggleKey();

    // A new key is read again and shown; the page does not blank meanwhile.
    Gate gate;
    api.hold(QStringLiteral("getAgent"), &gate);
    form.regenerateKey();
    QTRY_COMPARE(api.count(QStringLiteral("getAgent")), 2);
    QCOMPARE(form.status(), AgentDetailForm::Loaded);
    QCOMPARE(form.apiKeyText(), QStringLiteral("old-key"));
    gate.open();
    QTRY_COMPARE(form.apiKeyText(), QStringLiteral("new-key"));

    // A failed regeneration changes nothing.
    api.fail(QStringLiteral("regenerateKey"), FakeApi::http(500));
    form.regenerateKey();
    QTRY_COMPARE(api.count(QStringLiteral("regenerateKey")), 2);
    QCoreApplication::processEvents();
    QCOMPARE(api.count(QStringLiteral("getAgent")), 2);
    QCOMPARE(messages.count(), 0);

    // Delete: "删除失败" on failure, home on success.
    api.fail(QStringLiteral("deleteAgent"), FakeApi::http(500));
    form.deleteAgent();
    QTRY_COMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("删除失败"));
    QCOMPARE(home.count(), 0);
    api.answer(QStringLiteral("deleteAgent"), QJsonValue());
    form.deleteAgent();
    QTRY_COMPARE(home.count(), 1);
    QCOMPARE(api.texts(QStringLiteral("deleteAgent")).last(), QStringLiteral("deleteAgent a1"));
}

QTEST_GUILESS_MAIN(TstAgentScreens)
#include "tst_agent_screens.moc"
