#pragma once
// An ApiService whose message, agent, unread-count and upload operations answer from the test.
// Every call is recorded; a getMessages call can be held at a gate until the test opens it.

#include "platform/secure_store.h"
#include "services/api_service.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace lvtest {

// Opens once; coroutines waiting on it continue.
class Gate : public QObject {
    Q_OBJECT
public:
    void open()
    {
        m_open = true;
        emit opened();
    }
    bool isOpen() const { return m_open; }
signals:
    void opened();

private:
    bool m_open = false;
};

inline QString isoAt(qint64 secondsAfterBase)
{
    return QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(secondsAfterBase).toString(Qt::ISODateWithMs);
}

// A message object as the server sends it; t is seconds after a fixed base time.
inline QJsonObject msgJson(const QString& id, const QString& agentId, int senderType, qint64 t,
                           const QString& content = QStringLiteral("hi"), QJsonObject extra = {})
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("agentId"), agentId},
                  {QStringLiteral("senderType"), senderType},
                  {QStringLiteral("content"), content},
                  {QStringLiteral("sentAt"), isoAt(t)},
                  {QStringLiteral("isDelivered"), true}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

inline QJsonObject page(const QList<QJsonObject>& messages, bool hasMore)
{
    QJsonArray a;
    for (const auto& m : messages)
        a.append(m);
    return QJsonObject{{QStringLiteral("messages"), a}, {QStringLiteral("hasMore"), hasMore}};
}

struct SentMessage {
    QString agentId;
    QString content;
    lv::SendMessageOptions options;
};

class FakeChatApi : public lv::ApiService {
public:
    FakeChatApi() : lv::ApiService(&m_store) {}

    static lv::ApiException unreachable()
    {
        return lv::ApiException(lv::ApiException::Kind::Connection, std::nullopt, QJsonValue(),
                                QStringLiteral("Connection refused"));
    }
    static lv::ApiException http(int status, QJsonValue body = {})
    {
        return lv::ApiException(lv::ApiException::Kind::Http, status, body, QStringLiteral("HTTP %1").arg(status));
    }

    // ---- getMessages ----
    struct Query {
        QString agentId;
        lv::MessagesQuery query;
    };
    QList<Query> messageQueries;
    // Answers by call; the default answers an empty page.
    std::function<QJsonObject(const Query&)> onGetMessages = [](const Query&) { return page({}, false); };
    std::function<std::optional<lv::ApiException>(const Query&)> failGetMessages = [](const Query&) {
        return std::optional<lv::ApiException>();
    };
    QPointer<Gate> messagesGate; // when set and closed, getMessages waits for it

    QCoro::Task<QJsonObject> getMessages(QString agentId, lv::MessagesQuery query) override
    {
        Query q{agentId, query};
        messageQueries.append(q);
        if (messagesGate && !messagesGate->isOpen())
            co_await qCoro(messagesGate.data(), &Gate::opened);
        if (auto failure = failGetMessages(q))
            throw *failure;
        QJsonObject answer = onGetMessages(q);
        co_return answer;
    }

    // ---- sendMessage ----
    QList<SentMessage> sent;
    bool echoMediaItems = true;
    std::function<QJsonObject(const SentMessage&, int n)> onSend; // default: an echo of the request
    std::optional<lv::ApiException> failSendAt; // thrown by send number failSendIndex
    int failSendIndex = -1;

    QCoro::Task<QJsonObject> sendMessage(QString agentId, QString content, lv::SendMessageOptions options) override
    {
        SentMessage m{agentId, content, options};
        sent.append(m);
        const int n = int(sent.size());
        if (failSendAt && failSendIndex == n)
            throw *failSendAt;
        QJsonObject answer = onSend ? onSend(m, n) : echo(m, n);
        co_return answer;
    }

    QJsonObject echo(const SentMessage& m, int n) const
    {
        QJsonObject extra{{QStringLiteral("contentType"), m.options.contentType}};
        if (m.options.mediaUrl)
            extra.insert(QStringLiteral("mediaUrl"), *m.options.mediaUrl);
        if (m.options.mediaMime)
            extra.insert(QStringLiteral("mediaMime"), *m.options.mediaMime);
        if (m.options.mediaFileName)
            extra.insert(QStringLiteral("mediaFileName"), *m.options.mediaFileName);
        if (m.options.mediaBytes)
            extra.insert(QStringLiteral("mediaBytes"), double(*m.options.mediaBytes));
        if (echoMediaItems && !m.options.mediaItems.isEmpty()) {
            QJsonArray items;
            for (const auto& i : m.options.mediaItems)
                items.append(i.toJson());
            extra.insert(QStringLiteral("mediaItems"), items);
        }
        QJsonObject o = msgJson(QStringLiteral("sent%1").arg(n), m.agentId, 0, 1000 + n, m.content, extra);
        o.insert(QStringLiteral("isDelivered"), false);
        return o;
    }

    // ---- others ----
    QList<lv::UploadFile> uploads;
    QJsonObject uploadAnswer;
    QCoro::Task<QJsonObject> uploadFile(lv::UploadFile file) override
    {
        uploads.append(file);
        QJsonObject answer = uploadAnswer;
        co_return answer;
    }

    int clearCalls = 0;
    std::optional<lv::ApiException> failClear;
    QCoro::Task<QJsonObject> clearMessages(QString) override
    {
        ++clearCalls;
        if (failClear)
            throw *failClear;
        co_return QJsonObject();
    }

    int unreadCalls = 0;
    QJsonObject unreadAnswer;
    std::optional<lv::ApiException> failUnread;
    QCoro::Task<QJsonObject> getUnreadCount() override
    {
        ++unreadCalls;
        if (failUnread)
            throw *failUnread;
        QJsonObject answer = unreadAnswer;
        co_return answer;
    }

    QJsonArray agentsAnswer;
    std::optional<lv::ApiException> failAgents;
    QCoro::Task<std::optional<QString>> loadToken() override { co_return QStringLiteral("tok"); }
    QCoro::Task<QJsonArray> getAgents() override
    {
        if (failAgents)
            throw *failAgents;
        QJsonArray answer = agentsAnswer;
        co_return answer;
    }

private:
    lv::MemorySecureStore m_store;
};

} // namespace lvtest
