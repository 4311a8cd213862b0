#pragma once
// Building blocks of the meeting suites: JSON of rooms, participants and message records, and the
// request log of the shared REST fake read back as "VERB /path?query body".

#include "support/fake_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace lvtest {

inline QJsonObject participantJson(const QString& id, int status = 1, bool online = true)
{
    return QJsonObject{{"agentId", id}, {"agentName", "Agent " + id}, {"status", status}, {"isOnline", online}};
}

inline QJsonObject roomJson(const QString& id, int status = 1, const QStringList& agents = {"a1", "a2"},
                            const QString& createdAt = QStringLiteral("2026-03-01T10:00:00"))
{
    QJsonArray ps;
    for (const QString& a : agents)
        ps.append(participantJson(a));
    return QJsonObject{{"id", id},          {"topic", "Topic " + id}, {"mode", 0},
                       {"participants", ps}, {"status", status},      {"createdAt", createdAt}};
}

// A message record of the history or the hub; t: seconds after 2026-03-01T10:00:00Z.
inline QJsonObject recordJson(const QString& id, const QString& agentId, int t, int type = 1,
                              const QString& roomId = QStringLiteral("r1"))
{
    const QString at = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).addSecs(t).toString(Qt::ISODate);
    QJsonObject o{{"id", id}, {"meetingRoomId", roomId}, {"content", "said " + id}, {"type", type}, {"sentAt", at}};
    if (!agentId.isEmpty()) {
        o.insert("agentId", agentId);
        o.insert("senderName", "Agent " + agentId);
    }
    return o;
}

inline QJsonObject pageJson(const QList<QJsonObject>& records, bool hasMore = false)
{
    QJsonArray a;
    for (const auto& r : records)
        a.append(r);
    return QJsonObject{{"messages", a}, {"hasMore", hasMore}};
}

// "GET /api/meetings/r1/messages?limit=50&before=..." followed by the compact body, if any.
inline QString requestText(const ApiCall& call)
{
    QString text = QString::fromLatin1(call.arg<QByteArray>(0)) + u' ' + call.arg<QString>(1);
    const QUrlQuery query = call.arg<QUrlQuery>(2);
    if (!query.isEmpty())
        text += u'?' + query.toString(QUrl::FullyDecoded);
    const auto body = call.arg<std::optional<QJsonValue>>(3);
    if (body && body->isObject())
        text += u' ' + QString::fromUtf8(QJsonDocument(body->toObject()).toJson(QJsonDocument::Compact));
    return text;
}

inline QStringList requestTexts(const FakeApi& api)
{
    QStringList list;
    for (const ApiCall& c : api.callsOf(QStringLiteral("request")))
        list << requestText(c);
    return list;
}

} // namespace lvtest
