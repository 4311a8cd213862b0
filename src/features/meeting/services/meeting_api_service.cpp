/*
 * Turns each meeting operation into one awaited request on the shared HTTP client, building the
 * path, query or JSON body and handing back the JSON unparsed. Nothing is cached or retried, and
 * calls share no state but the client pointer.
 */
#include "features/meeting/services/meeting_api_service.h"

#include "models/iso_date_time.h"
#include "services/api_service.h"

#include <QUrl>
#include <QUrlQuery>

namespace lv {

namespace {
// An id as one path segment: percent-encoded, so no id can change the path.
QString pathSegment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }
} // namespace

QCoro::Task<QJsonArray> MeetingApiService::getMeetings()
{
    co_return co_await m_api->requestArray("GET", QStringLiteral("/api/meetings"));
}

QCoro::Task<QJsonObject> MeetingApiService::getMeeting(QString id)
{
    co_return co_await m_api->requestObject("GET", QStringLiteral("/api/meetings/") + pathSegment(id));
}

QCoro::Task<QJsonObject> MeetingApiService::createMeeting(QString topic, std::optional<QString> objective,
                                                          QStringList agentIds, int mode)
{
    QJsonObject body;
    body.insert(QStringLiteral("topic"), topic);
    // Only an absent objective drops the key; an empty string is still sent as "".
    if (objective)
        body.insert(QStringLiteral("objective"), *objective);
    body.insert(QStringLiteral("agentIds"), QJsonArray::fromStringList(agentIds));
    body.insert(QStringLiteral("mode"), mode);
    co_return co_await m_api->requestObject("POST", QStringLiteral("/api/meetings"), {}, QJsonValue(body));
}

QCoro::Task<> MeetingApiService::deleteMeeting(QString id)
{
    co_await m_api->request("DELETE", QStringLiteral("/api/meetings/") + pathSegment(id));
}

QCoro::Task<QJsonObject> MeetingApiService::getMessages(QString id, int limit, std::optional<QDateTime> before,
                                                        int beforeMicros)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    // Without a cursor the parameter is left out and beforeMicros is ignored. QDateTime resolves
    // only to milliseconds, so the microseconds travel beside it.
    if (before)
        query.addQueryItem(QStringLiteral("before"), formatIsoUtc(before->toUTC(), beforeMicros));
    co_return co_await m_api->requestObject("GET", QStringLiteral("/api/meetings/%1/messages").arg(pathSegment(id)), query);
}

QCoro::Task<> MeetingApiService::deleteMessage(QString meetingId, QString messageId)
{
    // Both ids must go through one arg() call. A meeting id "a/b" is encoded as "a%2Fb", and a
    // second chained arg() would take the "%2" inside it for a placeholder and put the message id
    // there.
    co_await m_api->request("DELETE", QStringLiteral("/api/meetings/%1/messages/%2").arg(pathSegment(meetingId), pathSegment(messageId)));
}

} // namespace lv
