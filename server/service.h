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

namespace lvs {

class ChatHub;
class HttpFrontend;
class AgentSimulator;
struct HubCaller;
struct HubResult;

// A message to store; the service assigns the id and the sent time.
struct MessageDraft {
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
                           const QByteArray& data); // mediaUrl, mediaBytes, mediaMime, mediaFileName
    QJsonObject agentRecord(const QString& agentId) const; // empty when unknown
    QJsonObject messageRecord(const QString& messageId) const;
    QString agentOwner(const QString& agentId) const;
    bool agentIsOnline(const QString& agentId) const;
    void setAgentPresence(const QString& agentId, const QString& state, int graceSeconds);

    static QJsonObject messageToJson(const QSqlQuery& q, bool withMediaItems);
    static QJsonArray receiveMessageArgs(const QJsonObject& record);

private:
    void buildRoutes();
    HttpResponse dispatch(HttpRequest& request);
    bool isFaultable(const QString& path) const;
    std::optional<FaultRule> takeFault(const HttpRequest& request);
    QString userForToken(const QString& token) const;
    QString issueToken(const QString& userId);
    QJsonObject userRecord(const QString& userId) const;
    bool userFrozen(const QString& userId) const;
    QString createUser(const QString& username, const QString& displayName, const QString& email,
                       const QString& password, bool activated, bool selfRegistered, QString* error);
    QString issueMailLink(const QString& userId, const QString& kind);
    QJsonObject createAgent(const QString& userId, const QString& name, const QString& description, bool online);
    QString issuePairingCode(const QString& agentName, int lifetimeSeconds);
    void ensurePublicPairingCode();
    void seedDemo();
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

    // admin calls (service_admin.cpp)
    void buildAdminRoutes();

    ServerConfig m_config;
    Database m_db;
    Router m_router;
    HttpFrontend* m_http = nullptr;
    ChatHub* m_hub = nullptr;
    AgentSimulator* m_simulator = nullptr;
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
