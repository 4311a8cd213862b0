#pragma once
// Simulated agents. When the user sends a message to an online agent, the agent goes through a
// fixed road, one step every agentStepMs milliseconds: it marks the message delivered, reads it,
// starts typing and thinking, calls a tool (a tool-call event, content type 5), writes, reports
// done and replies. Messages to one agent are handled one after another.
//
// Commands (the first word of the user's message):
//   /choice  a question with lettered options        /image  an image (PNG)
//   /file    a file (PDF)                             /multi  two images and a PDF in one message
//   /voice   a voice clip (WAV, "voice:{ms}")         /leak   a reply with leaked tool-call markup
//   /long    a long Markdown reply (headings, table, code)
//   /edit    edits the agent's last reply             /recall recalls the agent's last reply
//   /error   reports the running status "error" and does not reply
//   /todo T  creates the todo item T with its todo tool
// Anything else gets a Markdown reply quoting the message.
//
// A meeting recording (an instruction text starting with "【会议录音】" that names how many voice
// messages follow, then the voice messages): the agent stays silent until every segment is in,
// then answers with minutes naming each segment and creates todo items with its todo tool. A
// segment that arrives twice counts once, and the todo items of one recording are created once
// however often it is sent.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include "recording_minutes.h"

#include <functional>

namespace lvs {

class Service;

class AgentSimulator : public QObject {
    Q_OBJECT
public:
    AgentSimulator(Service* service, QObject* parent = nullptr);

    // A stored user message (the record of the REST answer); ignored for offline agents.
    void onUserMessage(const QJsonObject& record);
    // Stops what the agent is doing (it went offline or was deleted).
    void cancel(const QString& agentId);
    // The running status of the agent's conversation, or null when it is idle.
    QJsonValue currentStatus(const QString& agentId) const;

private:
    struct Job {
        QString userId;
        QString agentId;
        QJsonObject message;
    };
    using Step = std::function<void()>;

    void startNext(const QString& agentId);
    void runSteps(const QString& agentId, int generation, QList<Step> steps);
    QList<Step> stepsFor(const Job& job);
    void setStatus(const Job& job, const QString& status, const QString& label, const QString& toolName = {});
    void typing(const Job& job, bool on);
    void reply(const Job& job, const QString& content, int contentType, const QJsonObject& media = {},
               const QJsonArray& items = {});
    QJsonObject attach(const Job& job, const QString& fileName, const QString& mime, const QByteArray& data);
    QJsonObject lastAgentMessage(const Job& job) const;
    // Steps for a message of a recording send, appended to base; nothing when it is not one.
    std::optional<QList<Step>> recordingSteps(const Job& job, QList<Step> base);
    void createTodo(const Job& job, const QString& title, int priority, int dueInDays, const QString& sourceKey);

    struct PendingRecording {
        QString instructionText;
        recording::Instruction instruction;
        QList<QJsonObject> segments;
    };
    QHash<QString, PendingRecording> m_recordings; // by agent id

    Service* m_service;
    QHash<QString, QList<Job>> m_queues;
    QHash<QString, int> m_generation;
    QHash<QString, QJsonObject> m_status;
};

} // namespace lvs
