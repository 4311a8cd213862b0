// The road of an agent's reply, end to end against the reference service (its own process, real
// TLS, SQLite and hub): a message sent from the conversation, the simulated agent's reply with an
// attachment that lands in the agent's folder and in messages.msg, the unread count and the badge;
// and a restart of the service during a burst of agent messages, after which the conversation
// holds every message exactly once.

#include "reference_server.h"

#include "features/agents/providers/agents_provider.h"
#include "features/chat/providers/chat_list_provider.h"
#include "features/chat/providers/chat_provider.h"
#include "platform/app_badge.h"
#include "platform/path_provider.h"
#include "platform/secure_store.h"
#include "providers/agent_status_provider.h"
#include "services/rest_api_service.h"
#include "services/archive_deleted_store.h"
#include "services/attachment_download_registry.h"
#include "services/chat_storage_service.h"
#include "platform/http_overrides.h"
#include "services/notification_service.h"
#include "services/signalr_service.h"
#include "shared/constants.h"
#include "shared/server_origin.h"
#include "support/coro_wait.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;
using lvtest::ReferenceServer;

namespace {

class RecordingBadge final : public AppBadge {
public:
    QList<int> counts; // 0 for a removal
    bool isSupported() const override { return true; }
    void setCount(int count) override { counts << count; }
    void remove() override { counts << 0; }
};

class RecordingNotifier final : public DesktopNotifier {
public:
    QStringList shown;
    QCoro::Task<> initialize(DesktopNotifierSettings) override { co_return; }
    QCoro::Task<> show(quint32, QString title, QString body) override
    {
        shown << title + ": " + body;
        co_return;
    }
    QCoro::Task<bool> openSystemSettings() override { co_return false; }
};

QStringList idsOf(const QList<MessageModel>& list)
{
    QStringList ids;
    for (const auto& m : list)
        ids << m.id;
    return ids;
}

} // namespace

class TstChatRoad : public QObject {
    Q_OBJECT

    ReferenceServer m_server{{QStringLiteral("--agent-step-ms"), QStringLiteral("20")}};
    QTemporaryDir m_dir;
    FixedPathProvider m_paths;
    MemorySecureStore m_store;
    std::unique_ptr<ServerOrigin> m_origin;
    std::unique_ptr<RestApiService> m_api;
    std::unique_ptr<SignalRService> m_hub;
    std::unique_ptr<AgentStatusNotifier> m_status;
    std::unique_ptr<AgentsNotifier> m_agents;
    // The development option: the service's self-signed loopback certificate.
    const _DevHttpOverrides m_http{true};
    AttachmentDownloadRegistry m_downloads{m_http};
    ArchiveDeletedStore m_deleted{ArchiveDeletedStore::Backend{[] { return QStringList(); }, [](const QStringList&) {}}};
    RecordingNotifier* m_desktop = new RecordingNotifier;
    NotificationService m_notifications{std::unique_ptr<DesktopNotifier>(m_desktop)};
    RecordingBadge m_badge;
    QString m_token;
    QString m_agentId;
    const QString m_agentName = QStringLiteral("Road: Agent");

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.lastError()));
        m_paths.downloads = m_dir.path() + "/Downloads";
        m_paths.documents = m_dir.path() + "/Documents";
        m_paths.temporary = m_dir.path() + "/tmp";
        PathProvider::setInstance(&m_paths);
        m_origin = std::make_unique<ServerOrigin>(m_server.origin());

        m_token = m_server.createUser("road");
        QVERIFY(!m_token.isEmpty());
        m_agentId = m_server.createAgent("road", m_agentName).value("id").toString();
        QVERIFY(!m_agentId.isEmpty());

        m_api = std::make_unique<RestApiService>(m_origin.get(), &m_store, m_http);
        lvtest::await(m_api->saveToken(m_token));
        m_hub = std::make_unique<SignalRService>(m_origin.get(), nullptr, m_http);
        lvtest::await(m_hub->connect(m_token));
        QTRY_VERIFY_WITH_TIMEOUT(m_hub->isConnected(), 15000);
        m_status = std::make_unique<AgentStatusNotifier>(m_hub.get());
        m_agents = std::make_unique<AgentsNotifier>(m_api.get(), m_hub.get());
        lvtest::await(m_agents->load());
        QVERIFY(m_agents->state().hasData());
        m_notifications.setAppInForeground(false);
    }

    void cleanupTestCase()
    {
        if (m_hub)
            lvtest::await(m_hub->disconnect());
        m_agents.reset();
        m_status.reset();
        m_hub.reset();
        PathProvider::setInstance(nullptr);
    }

    void agentReplyTravelsTheWholeRoad()
    {
        ChatNotifier::Dependencies deps{m_api.get(), m_hub.get(), m_status.get(), m_agents.get(), &m_downloads, &m_deleted, {}};
        ChatNotifier chat(m_agentId, deps);
        ChatListNotifier list(m_api.get(), m_hub.get(), &m_notifications, &m_badge);
        QTRY_VERIFY_WITH_TIMEOUT(chat.state().hasData() && list.state().hasData(), 15000);
        QCOMPARE(list.totalUnread(), 0);

        const auto bySender = [&chat](int senderType) -> const MessageModel* {
            for (const MessageModel& m : *chat.messages())
                if (m.senderType == senderType)
                    return &m;
            return nullptr;
        };
        lvtest::await(chat.sendMessage("/image"));
        // The send response is merged. On a slow machine the hub may deliver the agent's first
        // events before the response is processed, so the reply may already be there.
        const bool replyBeforeResponse = bySender(1) != nullptr;
        QCOMPARE(chat.messages()->size(), replyBeforeResponse ? 2 : 1);
        QVERIFY(bySender(0) && bySender(0)->content == "/image" && bySender(0)->isDelivered);
        QVERIFY(m_status->statusFor(m_agentId)); // the thinking placeholder (the agent is online)

        // The reply: appended, its image downloaded into the agent's folder, the path kept.
        QTRY_VERIFY_WITH_TIMEOUT(chat.messages()->size() == 2 && bySender(1) && bySender(1)->localPath, 20000);
        const MessageModel reply = *bySender(1);
        QCOMPARE(reply.senderType, 1);
        QCOMPARE(reply.contentType, 2);
        const QString folder = m_paths.downloads.value() + "/lumenvale/Road_ Agent";
        QCOMPARE(QFileInfo(*reply.localPath).absolutePath(), QFileInfo(folder).absoluteFilePath());
        QFile image(*reply.localPath);
        QVERIFY(image.open(QIODevice::ReadOnly));
        QVERIFY(image.read(8).startsWith("\x89PNG"));
        QVERIFY(!QFileInfo::exists(*reply.localPath + ".part"));
        if (!replyBeforeResponse) // (otherwise the response's copy replaced the one marked read)
            QVERIFY(bySender(0)->isRead); // the reply marked the user's message read
        QVERIFY(!chat.currentToolCall());

        // Saves are coalesced: wait for the one that carries the reply's local path.
        const auto cachedReply = [&] {
            const QList<MessageModel> cached = lvtest::await(ChatStorageService::loadMessages(folder));
            return cached.size() == 2 && cached.last().id == reply.id && cached.last().localPath == reply.localPath;
        };
        QTRY_VERIFY_WITH_TIMEOUT(cachedReply(), 10000);
        const QList<MessageModel> cached = lvtest::await(ChatStorageService::loadMessages(folder));
        QCOMPARE(cached.last().id, reply.id);
        QCOMPARE(cached.last().localPath, reply.localPath);

        // The list: last message, unread count, badge and notification.
        QTRY_COMPARE_WITH_TIMEOUT(list.totalUnread(), 1, 10000);
        QCOMPARE(list.state().value().first().lastMessage->id, reply.id);
        QCOMPARE(m_badge.counts.last(), 1);
        QTRY_COMPARE(m_desktop->shown, QStringList{m_agentName + ": [图片]"});

        // Reading the conversation brings the count and the badge back to 0.
        lvtest::await(chat.markChatAsRead());
        QTRY_COMPARE_WITH_TIMEOUT(list.totalUnread(), 0, 10000);
        QCOMPARE(m_badge.counts.last(), 0);

        // Reopening after a restart of the client restores the path from the cache.
        ChatNotifier reopened(m_agentId, deps);
        QTRY_VERIFY_WITH_TIMEOUT(reopened.state().hasData() && !reopened.isLoadingHistory(), 15000);
        QCOMPARE(reopened.messages()->last().localPath, reply.localPath);
    }

    void restartDuringBurstLosesNothing()
    {
        ChatNotifier::Dependencies deps{m_api.get(), m_hub.get(), m_status.get(), m_agents.get(), &m_downloads, &m_deleted, {}};
        ChatNotifier chat(m_agentId, deps);
        QTRY_VERIFY_WITH_TIMEOUT(chat.state().hasData(), 15000);
        const int before = int(chat.messages()->size());

        auto say = [&](int i) {
            const auto r = m_server.admin("POST", QString("/admin/agents/%1/messages").arg(m_agentId),
                                          QJsonObject{{"content", QString("burst %1").arg(i)}, {"contentType", 0}});
            return r.status == 200;
        };
        for (int i = 0; i < 15; ++i)
            QVERIFY(say(i));
        QVERIFY2(m_server.restart(), qPrintable(m_server.lastError()));
        for (int i = 15; i < 30; ++i) // while the client is still reconnecting
            QVERIFY(say(i));

        QTRY_VERIFY_WITH_TIMEOUT(m_hub->isConnected(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(int(chat.messages()->size()), before + 30, 30000);
        const QStringList ids = idsOf(*chat.messages());
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());

        // Exactly the server's history, in order.
        const QJsonArray server = m_server.request("GET", QString("/api/agents/%1/messages?pageSize=200").arg(m_agentId),
                                                   QJsonValue::Undefined, m_token)
                                      .object()
                                      .value("messages")
                                      .toArray();
        QStringList serverIds;
        for (const QJsonValue& v : server)
            if (v.toObject().value("contentType").toInt() != 5)
                serverIds << v.toObject().value("id").toString();
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()), QSet<QString>(serverIds.begin(), serverIds.end()));
        QList<MessageModel> sorted = *chat.messages();
        std::stable_sort(sorted.begin(), sorted.end(), &ChatNotifier::_compareMessages);
        QCOMPARE(idsOf(sorted), ids);

        // The cache holds them as well, once each.
        const QString folder = m_paths.downloads.value() + "/lumenvale/Road_ Agent";
        QTRY_COMPARE_WITH_TIMEOUT(int(lvtest::await(ChatStorageService::loadMessages(folder)).size()), before + 30, 10000);
    }
};

QTEST_GUILESS_MAIN(TstChatRoad)
#include "tst_chat_road.moc"
