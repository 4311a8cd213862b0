#pragma once
// The program's one client of the server's JSON REST interface. Owns the REST network client,
// the bearer token (in memory and in the secure store) and the request and error interceptors.
// Meeting and todo services send through the same client with the generic request methods.

#include "services/api_error.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace lv {

class SecureStore;

// One attachment of a message being sent; a key is sent only when it has a value.
struct MediaItemPayload {
    std::optional<QString> mediaUrl;
    std::optional<qint64> mediaBytes;
    std::optional<QString> mediaMime;
    std::optional<QString> mediaFileName;
    QJsonObject toJson() const;
};

struct SendMessageOptions {
    int contentType = 0;
    std::optional<QString> mediaUrl;
    std::optional<qint64> mediaBytes;
    std::optional<QString> mediaMime;
    std::optional<QString> mediaFileName;
    QList<MediaItemPayload> mediaItems;
};

struct MessagesQuery {
    int pageSize = 50;
    std::optional<QDateTime> before;
    std::optional<QDateTime> after;
};

// A file to upload: read from path and sent with the given name and content type.
struct UploadFile {
    QString path;
    QString fileName;
    QString contentType;
};

class ApiService : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 30'000;
    static constexpr int kUploadTimeoutMs = 180'000;
    static constexpr const char* kTokenKey = "auth_token";

    // store is not owned and must outlive the service.
    explicit ApiService(SecureStore* store, QObject* parent = nullptr);
    ~ApiService() override;

    // Token operations.
    virtual QCoro::Task<std::optional<QString>> loadToken();
    virtual QCoro::Task<> saveToken(QString token);
    virtual QCoro::Task<> deleteToken();
    std::optional<QString> cachedToken() const { return m_cachedToken; }

    // Whether the server honours mediaItems (none until the sending side finds out).
    std::optional<bool> mediaItemsSupported;

    // Accounts.
    virtual QCoro::Task<QJsonObject> login(QString username, QString password);
    virtual QCoro::Task<QJsonObject> registerUser(QString username, QString displayName, QString email,
                                                  QString password);
    virtual QCoro::Task<> resendActivation(QString email);
    virtual QCoro::Task<> forgotPassword(QString email);
    virtual QCoro::Task<QJsonObject> getQuota();
    virtual QCoro::Task<QJsonObject> getProfile();

    // Agents and pairing.
    virtual QCoro::Task<QJsonArray> getAgents();
    virtual QCoro::Task<QJsonObject> getAgent(QString id);
    virtual QCoro::Task<QJsonObject> updateAgent(QString id, QString name, std::optional<QString> description);
    virtual QCoro::Task<> deleteAgent(QString id);
    virtual QCoro::Task<QJsonObject> regenerateKey(QString id);
    virtual QCoro::Task<QJsonObject> bindPairingCode(std::optional<QString> agentId, QString code);

    // Messages.
    virtual QCoro::Task<QJsonObject> getMessages(QString agentId, MessagesQuery query = {});
    virtual QCoro::Task<QJsonObject> sendMessage(QString agentId, QString content, SendMessageOptions options = {});
    virtual QCoro::Task<QJsonObject> clearMessages(QString agentId);
    virtual QCoro::Task<QJsonObject> getUnreadCount();

    // Media.
    virtual QCoro::Task<QJsonObject> uploadFile(UploadFile file);
    virtual QCoro::Task<QJsonObject> uploadFileWithProgress(UploadFile file, std::function<void(double)> onProgress);

    // The shared client for other REST services (meetings, todos): same base address, headers,
    // token and 401 handling. path starts with "/". Returns the decoded body (undefined when empty).
    QCoro::Task<QJsonValue> request(QByteArray verb, QString path, QUrlQuery query = {},
                                    std::optional<QJsonValue> body = std::nullopt,
                                    int timeoutMs = 0); // 0: the configured request time-out
    // As request(), failing with a type error unless the body is an object / an array.
    QCoro::Task<QJsonObject> requestObject(QByteArray verb, QString path, QUrlQuery query = {},
                                           std::optional<QJsonValue> body = std::nullopt);
    QCoro::Task<QJsonArray> requestArray(QByteArray verb, QString path, QUrlQuery query = {},
                                         std::optional<QJsonValue> body = std::nullopt);

    // A path segment made from an id: percent-encoded so that no id can change the path.
    static QString segment(const QString& id);
    // ISO 8601 in UTC with milliseconds and "Z", as query parameters carry times.
    static QString isoUtc(const QDateTime& t);
    // True for the paths that never carry the bearer header.
    static bool isPublicPath(const QString& path);

    QNetworkAccessManager* networkAccessManager() const { return m_nam; }

    // Time-outs of ordinary requests and of the upload with progress (tests shorten them).
    void setTimeouts(int requestMs, int uploadMs)
    {
        m_timeoutMs = requestMs;
        m_uploadTimeoutMs = uploadMs;
    }

private:
    QCoro::Task<QJsonValue> uploadImpl(UploadFile file, std::function<void(double)> onProgress, int timeoutMs);
    // The request URL on the current origin; a connection failure when the origin is unusable.
    static QUrl urlFor(const QString& path);
    // Waits for the reply and applies the error interceptor: the decoded body of a 2xx answer,
    // else an ApiException (with the status and body when a response arrived).
    QCoro::Task<QJsonValue> finish(QNetworkReply* reply);
    QCoro::Task<std::optional<QString>> tokenForRequest();
    QCoro::Task<> forgetTokenAfter401();

    SecureStore* m_store;
    QNetworkAccessManager* m_nam;
    std::optional<QString> m_cachedToken;
    int m_timeoutMs = kTimeoutMs;
    int m_uploadTimeoutMs = kUploadTimeoutMs;
};

} // namespace lv
