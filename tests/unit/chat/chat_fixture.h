#pragma once
// What a conversation needs, with fakes where the network would be: a fake REST client, a real
// SignalRService that is never connected (the test emits its signals), recorded hub invocations,
// the real running-status and agents holders, a private download registry and archive-deleted
// store, a temporary Downloads folder and virtual time.

#include "fake_chat_api.h"

#include "features/agents/providers/agents_provider.h"
#include "features/chat/providers/chat_provider.h"
#include "platform/path_provider.h"
#include "providers/agent_status_provider.h"
#include "services/archive_deleted_store.h"
#include "services/attachment_download_registry.h"
#include "services/chat_storage_service.h"
#include "services/signalr_service.h"
#include "shared/clock.h"
#include "shared/constants.h"
#include "support/coro_wait.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace lvtest {

inline lv::MessageModel liveMessage(const QString& id, const QString& agentId, int senderType, qint64 t,
                                    const QString& content = QStringLiteral("live"), QJsonObject extra = {})
{
    return lv::MessageModel::fromJson(msgJson(id, agentId, senderType, t, content, extra));
}

inline QStringList idsOf(const QList<lv::MessageModel>& list)
{
    QStringList ids;
    for (const auto& m : list)
        ids << m.id;
    return ids;
}

struct ChatFixture {
    lv::ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC)};
    QTemporaryDir dir;
    lv::FixedPathProvider paths;
    FakeChatApi api;
    std::unique_ptr<lv::SignalRService> hub;
    std::unique_ptr<lv::AgentStatusNotifier> status;
    std::unique_ptr<lv::AgentsNotifier> agents;
    lv::AttachmentDownloadRegistry downloads;
    QStringList deletedIds;
    lv::ArchiveDeletedStore archiveDeleted{lv::ArchiveDeletedStore::Backend{
        [this] { return deletedIds; }, [this](const QStringList& ids) { deletedIds = ids; }}};

    QStringList delivered;
    QStringList chatReads;
    bool connected = true;
    std::optional<lv::AgentStatusUpdate> currentStatus;

    ChatFixture()
    {
        lv::Clock::setInstance(&clock);
        paths.downloads = dir.path() + QStringLiteral("/Downloads");
        paths.documents = dir.path() + QStringLiteral("/Documents");
        paths.temporary = dir.path() + QStringLiteral("/tmp");
        lv::PathProvider::setInstance(&paths);
        lv::AppConstants::_baseUrl = QStringLiteral("http://127.0.0.1:1"); // media URLs fail fast
        hub = std::make_unique<lv::SignalRService>();
        status = std::make_unique<lv::AgentStatusNotifier>(hub.get());
        agents = std::make_unique<lv::AgentsNotifier>(&api, hub.get());
    }
    ~ChatFixture()
    {
        agents.reset();
        status.reset();
        hub.reset();
        lv::PathProvider::setInstance(nullptr);
        lv::Clock::setInstance(nullptr);
    }

    lv::ChatNotifier::Dependencies deps()
    {
        lv::ChatNotifier::Dependencies d;
        d.api = &api;
        d.hub = hub.get();
        d.agentStatus = status.get();
        d.agents = agents.get();
        d.downloads = &downloads;
        d.archiveDeleted = &archiveDeleted;
        d.hubCalls.isConnected = [this] { return connected; };
        d.hubCalls.markDelivered = [this](QString id) -> QCoro::Task<> {
            delivered << id;
            co_return;
        };
        d.hubCalls.markChatAsRead = [this](QString id) -> QCoro::Task<> {
            chatReads << id;
            co_return;
        };
        d.hubCalls.getCurrentAgentStatus = [this](QString) -> QCoro::Task<std::optional<lv::AgentStatusUpdate>> {
            std::optional<lv::AgentStatusUpdate> status = currentStatus; // a copy: co_return of a member moves it
            co_return status;
        };
        return d;
    }

    // A conversation whose first history load has finished.
    std::unique_ptr<lv::ChatNotifier> open(const QString& agentId = QStringLiteral("a1"))
    {
        auto chat = std::make_unique<lv::ChatNotifier>(agentId, deps());
        const bool done = QTest::qWaitFor([&] { return !chat->isLoadingHistory() && !chat->state().isLoading(); }, 10000);
        if (!done)
            qWarning("history load did not finish");
        return chat;
    }

    // The default folder of agent a1 (no agents list loaded).
    QString folder(const QString& agentId = QStringLiteral("a1")) const
    {
        return paths.downloads.value() + QStringLiteral("/lumenvale/Agent_") + agentId;
    }
    QList<lv::MessageModel> cached(const QString& agentId = QStringLiteral("a1"))
    {
        return await(lv::ChatStorageService::loadMessages(folder(agentId)));
    }
    void writeCache(const QList<lv::MessageModel>& list, const QString& agentId = QStringLiteral("a1"))
    {
        await(lv::ChatStorageService::saveMessages(folder(agentId), list));
    }
    void failGetMessagesAlways()
    {
        api.failGetMessages = [](const FakeChatApi::Query&) { return std::optional<lv::ApiException>(FakeChatApi::unreachable()); };
    }
    // Lets queued work (detached coroutines) run, and waits until the conversation's cache saves
    // are written.
    void settle(const lv::ChatNotifier* chat = nullptr)
    {
        QTest::qWait(20);
        if (chat && !QTest::qWaitFor([chat] { return !chat->isSavingCache(); }, 10000))
            qWarning("cache save did not finish");
    }
};

} // namespace lvtest
