#pragma once
// The shared REST fake with a conversation's own two operations scripted: getMessages answers
// from onGetMessages (an empty page by default; failGetMessages may fail a call instead, and a
// closed messagesGate holds the calls), sendMessage echoes the request as the server would (or
// answers from onSend, or fails send number failSendIndex). Every other operation (agents, unread
// counts, uploads, clearing) is unexpected, and fails the test, unless the test scripts it on the
// shared fake (answer / fail / queue).

#include "support/fake_api.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <functional>

namespace lvtest {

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

class FakeChatApi : public FakeApi {
public:
    struct Query {
        QString agentId;
        lv::MessagesQuery query;
    };

    FakeChatApi()
    {
        storedToken = QStringLiteral("tok"); // signed in
        handle(QStringLiteral("getMessages"), [this](const ApiCall& c) -> QJsonValue {
            const Query q{c.arg<QString>(0), c.arg<lv::MessagesQuery>(1)};
            if (std::optional<lv::ApiException> failure = failGetMessages(q))
                throw *failure;
            return onGetMessages(q);
        });
        hold(QStringLiteral("getMessages"), [this]() -> Gate* { return messagesGate.data(); });
        handle(QStringLiteral("sendMessage"), [this](const ApiCall& c) -> QJsonValue {
            sent.append(SentMessage{c.arg<QString>(0), c.arg<QString>(1), c.arg<lv::SendMessageOptions>(2)});
            const int n = int(sent.size());
            if (failSendAt && failSendIndex == n)
                throw *failSendAt;
            return onSend ? onSend(sent.last(), n) : echo(sent.last(), n);
        });
    }

    // ---- getMessages ----
    std::function<QJsonObject(const Query&)> onGetMessages = [](const Query&) { return page({}, false); };
    std::function<std::optional<lv::ApiException>(const Query&)> failGetMessages = [](const Query&) {
        return std::optional<lv::ApiException>();
    };
    QPointer<Gate> messagesGate; // when set and closed, getMessages waits for it

    // The getMessages calls so far, in order.
    QList<Query> messageQueries() const
    {
        QList<Query> out;
        for (const ApiCall& c : callsOf(QStringLiteral("getMessages")))
            out.append(Query{c.arg<QString>(0), c.arg<lv::MessagesQuery>(1)});
        return out;
    }
    void failGetMessagesAlways()
    {
        failGetMessages = [](const Query&) { return std::optional<lv::ApiException>(unreachable()); };
    }
    void succeedGetMessages()
    {
        failGetMessages = [](const Query&) { return std::optional<lv::ApiException>(); };
    }

    // ---- sendMessage ----
    QList<SentMessage> sent; // every send request, in order
    bool echoMediaItems = true;
    std::function<QJsonObject(const SentMessage&, int n)> onSend; // default: an echo of the request
    std::optional<lv::ApiException> failSendAt; // thrown by send number failSendIndex (from 1)
    int failSendIndex = -1;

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
};

} // namespace lvtest
