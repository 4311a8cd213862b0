#pragma once
// What a conversation needs, with fakes where the network would be: a fake REST client, a real
// SignalRService that is never connected (the test emits its signals), recorded hub invocations,
// the real running-status and agents holders, a private download registry and archive-deleted
// store, a temporary Downloads folder and virtual time.

#include "fake_chat_api.h"

#include "features/agents/providers/agents_provider.h"
#include "features/chat/providers/chat_messages_model.h"
#include "features/chat/providers/chat_provider.h"
#include "platform/path_provider.h"
#include "providers/agent_status_provider.h"
#include "services/archive_deleted_store.h"
#include "services/attachment_download_registry.h"
#include "services/chat_storage_service.h"
#include "services/download_layout.h"
#include "services/signalr_service.h"
#include "shared/clock.h"
#include "shared/constants.h"
#include "support/coro_wait.h"

#include <QAbstractItemModelTester>
#include <QDir>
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

// A conversation's list model, checked throughout by QAbstractItemModelTester, with the row
// signals it sends as "inserted 3-3", "changed 1-1", "removed 0-0", "moved" or "reset".
struct RowWatch {
    explicit RowWatch(lv::ChatNotifier* chat) : model(chat)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex&, int first, int last) { note("inserted", first, last); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex&, int first, int last) { note("removed", first, last); });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex& from, const QModelIndex& to) { note("changed", from.row(), to.row()); });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &model, [this] { events << QStringLiteral("moved"); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { events << QStringLiteral("reset"); });
    }
    void note(const char* what, int first, int last)
    {
        events << QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last);
    }
    // The id shown in a row.
    QString idAt(int row) const { return model.data(model.index(row), lv::ChatMessagesModel::IdRole).toString(); }

    lv::ChatMessagesModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QStringList events;
};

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
        lv::AgentFolders::_clear(); // each test is a run of its own
        // Media URLs resolve against the fake's origin, a closed loopback port: they fail fast.
        hub = std::make_unique<lv::SignalRService>(nullptr);
        status = std::make_unique<lv::AgentStatusNotifier>(hub.get());
        agents = std::make_unique<lv::AgentsNotifier>(&api, hub.get());
    }
    ~ChatFixture()
    {
        // Saves handed to the store by conversations that went away are written before the
        // folder goes: a load of a file waits for every save of it started before.
        const QString root = paths.downloads.value() + QStringLiteral("/lumenvale");
        QStringList folders{folder()};
        if (const QString name = agents->knownName(QStringLiteral("a1")); !name.isEmpty())
            folders << lv::resolveAgentDownloadDir(QStringLiteral("a1"), name);
        for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            folders << root + u'/' + name;
        for (const QString& f : std::as_const(folders))
            await(lv::ChatStorageService::loadMessages(f));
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
    void failGetMessagesAlways() { api.failGetMessagesAlways(); }
    // Waits until the conversation's cache saves (asked for, waiting or under way) are written.
    void settle(const lv::ChatNotifier* chat)
    {
        if (!QTest::qWaitFor([chat] { return !chat->isSavingCache(); }, 10000))
            qWarning("cache save did not finish");
    }
};

} // namespace lvtest
