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
// Anything else gets a Markdown reply quoting the message.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>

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

    Service* m_service;
    QHash<QString, QList<Job>> m_queues;
    QHash<QString, int> m_generation;
    QHash<QString, QJsonObject> m_status;
};

} // namespace lvs
