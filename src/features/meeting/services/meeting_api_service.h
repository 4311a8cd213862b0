#pragma once
// The REST client of the meeting endpoints, over the application's one HTTP client
// (ApiService::request): same origin, token, encoding and time-outs. Every operation lets the
// client's errors reach its caller and adds none of its own. Ids go into paths as they are.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <optional>

namespace lv {

class ApiService;

class MeetingApiService {
public:
    explicit MeetingApiService(ApiService* api) : m_api(api) {}
    ApiService* api() const { return m_api; }

    // GET /api/meetings: the rooms as JSON objects.
    QCoro::Task<QJsonArray> getMeetings();
    // GET /api/meetings/{id}.
    QCoro::Task<QJsonObject> getMeeting(QString id);
    // POST /api/meetings with {topic, objective (left out when none), agentIds, mode}.
    QCoro::Task<QJsonObject> createMeeting(QString topic, std::optional<QString> objective, QStringList agentIds,
                                           int mode);
    // DELETE /api/meetings/{id}; the body is ignored.
    QCoro::Task<> deleteMeeting(QString id);
    // GET /api/meetings/{id}/messages?limit=..[&before=UTC ISO 8601]: {messages, hasMore}.
    QCoro::Task<QJsonObject> getMessages(QString id, int limit, std::optional<QDateTime> before = std::nullopt,
                                         int beforeMicros = 0);
    // DELETE /api/meetings/{meetingId}/messages/{messageId}.
    QCoro::Task<> deleteMessage(QString meetingId, QString messageId);

private:
    ApiService* m_api; // not owned: the application's REST client
};

} // namespace lv
