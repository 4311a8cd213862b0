#pragma once
// The reference service: owns the store, the HTTPS front end, the hub and the simulated agents,
// and implements the REST interface, the hub methods and the admin calls.

#include "database.h"
#include "router.h"
#include "server_config.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <optional>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>

class QIODevice;

namespace lvs {

class ChatHub;
class HttpFrontend;
class AgentSimulator;
class MeetingSimulator;
struct HubCaller;
struct HubResult;

// A message to store; the service assigns the id and the sent time.
struct MessageDraft {
    QString id;             // empty: a new random id (the demo uses fixed ids)
    QString userId;
    QString agentId;
    int senderType = 0;
    QString content;
    int contentType = 0;
    QJsonObject media;      // mediaUrl, mediaBytes, mediaMime, mediaFileName (each optional)
    QJsonArray mediaItems;  // empty: none
    bool delivered = false;
};

// A REST fault injected by an admin call.
struct FaultRule {
    int id = 0;
    QByteArray method;   // empty: any
    QString pathPrefix;
    int status = 0;      // 0: answer normally (only delayed)
    int delayMs = 0;
    int remaining = -1;  // -1: until cleared
    QJsonValue body;     // body for status answers (default {"message": ...})
};

class Service : public QObject {
    Q_OBJECT
public:
    explicit Service(ServerConfig config, QObject* parent = nullptr);
    ~Service() override;

    // Opens the store, prepares TLS and the admin secret, starts listening and prints the
    // readiness line. False with *error on failure.
    bool start(QString* error);

    QString origin() const { return m_origin; }
    quint16 port() const { return m_port; }
    ServerConfig& config() { return m_config; }
    Database& db() { return m_db; }
    ChatHub* hub() const { return m_hub; }

    // --- used by the simulated agents ---------------------------------------------------------
    QJsonObject storeMessage(const MessageDraft& draft); // stored record, or empty on failure
    void deliverMessage(const QJsonObject& record);      // ReceiveMessage to the user's connections
    void notifyUnread(const QString& userId, const QString& agentId);
    QJsonObject storeMedia(const QString& userId, const QString& fileName, const QString& mime,
                           const QByteArray& data, const QString& fixedId = {}); // mediaUrl, mediaBytes, mediaMime, mediaFileName
    // The same for size bytes read from in at its current position (a large upload, copied from
    // the stored request body in chunks).
    QJsonObject storeMedia(const QString& userId, const QString& fileName, const QString& mime, QIODevice* in, qint64 size);
    // Whether url is a media address this service issued to userId ("/media/{id}" or
    // "/media/{id}/{file name}" of a stored file of that user); no other address is stored.
    bool isIssuedMedia(const QString& url, const QString& userId) const;
    QJsonObject agentRecord(const QString& agentId) const; // empty when unknown
    QJsonObject messageRecord(const QString& messageId) const;
    QString agentOwner(const QString& agentId) const;
    bool agentIsOnline(const QString& agentId) const;
    void setAgentPresence(const QString& agentId, const QString& state, int graceSeconds);

    // --- meetings (service_meetings.cpp), used by the meeting simulator -------------------------
    struct MeetingSpeechDraft {
        QString id;             // empty: a new random id
        QString roomId;
        QString agentId;        // empty: the system speaker
        QString senderName;
        QString content;
        int contentType = 0;
        int type = 1;           // 0 topic, 1 response, 2 follow-up, 3 system
        QJsonObject media;      // mediaUrl, mediaBytes, mediaMime, mediaFileName (each optional)
        qint64 sentMs = 0;      // 0: now
    };
    // Stores the message and sends MeetingMessageReceived to the room's group; the history record.
    QJsonObject postMeetingMessage(const MeetingSpeechDraft& draft, bool deliver = true);
    // Sets participant statuses (agent id -> status index, optional role) and sends one
    // ParticipantStatusChanged batch to the room's group.
    void setParticipantStatuses(const QString& roomId, const QList<QPair<QString, int>>& statuses,
                                const QHash<QString, QString>& roles = {});
    void setMeetingStatus(const QString& roomId, int status);
    QJsonObject meetingRoom(const QString& roomId, bool withSpeeches) const; // empty when unknown
    QString meetingOwner(const QString& roomId) const;
    QString meetingTime(qint64 ms) const; // "Z", or no zone designator when the switch is set
    static QString meetingGroup(const QString& roomId) { return QStringLiteral("meeting:") + roomId; }

    // --- todos (service_todos.cpp), used by the agents' todo tool ----------------------------------
    struct TodoActor {
        QString userId;
        QString agentId;   // empty: the user
        QString agentName;
    };
    // Each answers as the REST call would: the task record, or an error with a message.
    HttpResponse todoCreate(const TodoActor& actor, const QJsonObject& body, const QString& sourceKey = {});
    HttpResponse todoUpdate(const TodoActor& actor, const QString& id, const QJsonObject& body);
    HttpResponse todoSetStatus(const TodoActor& actor, const QString& id, const QJsonObject& body);
    HttpResponse todoDelete(const TodoActor& actor, const QString& id);

    static QJsonObject messageToJson(const QSqlQuery& q, bool withMediaItems);
    static QJsonArray receiveMessageArgs(const QJsonObject& record);

private:
    QJsonObject storeMediaAs(const QString& id, const QString& userId, const QString& fileName, const QString& mime,
                             QIODevice* in, qint64 size);
    void buildRoutes();
    HttpResponse dispatch(HttpRequest& request);
    // A refusal for a request whose head alone shows it must fail (no valid token, body too
    // large), before its body is read (service_admission.cpp).
    std::optional<HttpResponse> admitRequest(const HttpRequest& head, qint64 bodyBytes);
    bool isFaultable(const QString& path) const;
    std::optional<FaultRule> takeFault(const HttpRequest& request);
    QString userForToken(const QString& token) const;
    QString issueToken(const QString& userId);
    QJsonObject userRecord(const QString& userId) const;
    bool userFrozen(const QString& userId) const;
    QString createUser(const QString& username, const QString& displayName, const QString& email,
                       const QString& password, bool activated, bool selfRegistered, QString* error,
                       const QString& fixedId = {});
    QString issueMailLink(const QString& userId, const QString& kind);
    QJsonObject createAgent(const QString& userId, const QString& name, const QString& description, bool online,
                            const QString& fixedId = {});
    QString issuePairingCode(const QString& agentName, int lifetimeSeconds);
    void ensurePublicPairingCode();
    void seedDemo();        // demo_data.cpp
    bool createFeatureTables(QString* error); // meetings and todos
    void registerHubMethods();
    void writeDefaultDownloads();

    // REST handlers (service_accounts.cpp, service_agents.cpp, service_messages.cpp)
    HttpResponse onRegister(HttpRequest& r);
    HttpResponse onLogin(HttpRequest& r);
    HttpResponse onLogout(HttpRequest& r);
    HttpResponse onQuota(HttpRequest& r);
    HttpResponse onMe(HttpRequest& r);
    HttpResponse onResendActivation(HttpRequest& r);
    HttpResponse onActivate(HttpRequest& r);
    HttpResponse onForgotPassword(HttpRequest& r);
    HttpResponse onResetPasswordPage(HttpRequest& r);
    HttpResponse onResetPassword(HttpRequest& r);
    HttpResponse onListAgents(HttpRequest& r);
    HttpResponse onGetAgent(HttpRequest& r);
    HttpResponse onUpdateAgent(HttpRequest& r);
    HttpResponse onDeleteAgent(HttpRequest& r);
    HttpResponse onRegenerateKey(HttpRequest& r);
    HttpResponse onBindPairing(HttpRequest& r);
    HttpResponse onUnreadCounts(HttpRequest& r);
    HttpResponse onGetMessages(HttpRequest& r);
    HttpResponse onSendMessage(HttpRequest& r);
    HttpResponse onClearMessages(HttpRequest& r);
    HttpResponse onUpload(HttpRequest& r);
    HttpResponse onMedia(HttpRequest& r);
    HttpResponse onManifest(HttpRequest& r);
    HttpResponse onPackage(HttpRequest& r);

    // hub methods (service_messages.cpp)
    HubResult hubMarkDelivered(const HubCaller& caller, const QJsonArray& args);
    HubResult hubMarkChatAsRead(const HubCaller& caller, const QJsonArray& args);
    HubResult hubGetCurrentAgentStatus(const HubCaller& caller, const QJsonArray& args);
    HubResult hubRecallMessage(const HubCaller& caller, const QJsonArray& args);
    HubResult hubEditMessage(const HubCaller& caller, const QJsonArray& args);

    // meetings (service_meetings.cpp)
    HttpResponse onListMeetings(HttpRequest& r);
    HttpResponse onGetMeeting(HttpRequest& r);
    HttpResponse onCreateMeeting(HttpRequest& r);
    HttpResponse onDeleteMeeting(HttpRequest& r);
    HttpResponse onMeetingMessages(HttpRequest& r);
    HttpResponse onDeleteMeetingMessage(HttpRequest& r);
    HubResult hubJoinMeetingGroup(const HubCaller& caller, const QJsonArray& args);
    HubResult hubLeaveMeetingGroup(const HubCaller& caller, const QJsonArray& args);
    HubResult hubNominateAgent(const HubCaller& caller, const QJsonArray& args);
    HubResult hubSendMeetingMessage(const HubCaller& caller, const QJsonArray& args);
    HubResult hubSendMeetingCommand(const HubCaller& caller, const QJsonArray& args);
    HubResult hubEndMeeting(const HubCaller& caller, const QJsonArray& args);
    QJsonObject meetingMessageRecord(const QString& messageId) const;

    // todos (service_todos.cpp)
    HttpResponse onListTodos(HttpRequest& r);
    HttpResponse onCreateTodo(HttpRequest& r);
    HttpResponse onUpdateTodo(HttpRequest& r);
    HttpResponse onDeleteTodo(HttpRequest& r);
    HttpResponse onTodoStatus(HttpRequest& r);
    HttpResponse onGetTodoSettings(HttpRequest& r);
    HttpResponse onPutTodoSettings(HttpRequest& r);
    QJsonObject todoRecord(const QString& id) const;
    void notifyTodo(const QString& userId, const QString& eventType, const QJsonObject& task);

    // admin calls (service_admin.cpp, service_admin_features.cpp)
    void buildAdminRoutes();
    void buildFeatureAdminRoutes();

    ServerConfig m_config;
    Database m_db;
    Router m_router;
    HttpFrontend* m_http = nullptr;
    ChatHub* m_hub = nullptr;
    AgentSimulator* m_simulator = nullptr;
    MeetingSimulator* m_meetings = nullptr;
    bool m_meetingTimesWithoutZone = false; // test switch: meeting times without "Z"
    bool m_todoChangedPair = false;         // test switch: TodoChanged as (eventType, task)
    QSslCertificate m_certificate;
    QSslKey m_key;
    QByteArray m_adminSecret;
    QString m_origin;
    quint16 m_port = 0;
    qint64 m_lastSentMs = 0;
    QList<FaultRule> m_faults;
    int m_nextFaultId = 1;
    QString m_publicPairingCode;
    QHash<QString, QString> m_lastLinks; // "activation:<userId>" / "reset:<userId>" -> URL (memory only)
    QHash<QString, QTimer*> m_graceTimers;
};

} // namespace lvs
