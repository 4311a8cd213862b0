#pragma once
// The network implementation of the REST seam. Owns the REST network client, the bearer token
// (in memory and in the secure store) and the request and error interceptors.
//
// Limits: every answer is a JSON answer of platform/http_limits.h, held to maxJsonBytes (a larger
// one, announced or not, is cut off while it arrives), an overall deadline and the inactivity
// time-out. A cut-off body and a missed deadline are network failures (Kind::Connection, no status)
// whose text says which limit it was; inactivity is a time-out (Kind::Timeout).

#include "platform/http_limits.h"
#include "platform/http_overrides.h"
#include "services/api_service.h"

#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

namespace lv {

class SecureStore;
class ServerOrigin;

struct RestLimits {
    int inactivityMs = HttpLimits::json().inactivityMs; // no byte sent or received for this long
    int uploadInactivityMs = 180'000;                   // the same for the upload with progress
    int deadlineMs = int(HttpLimits::json().deadlineMs); // a whole request, from sending to the last byte
    int uploadDeadlineMs = 1'800'000;                   // a whole upload
    qint64 maxJsonBytes = HttpLimits::json().maxBytes;
};

class RestApiService : public ApiService {
    Q_OBJECT
public:
    static constexpr const char* kTokenKey = "auth_token";

    // origin and store are not owned and must outlive the service; http: the certificate rule of
    // its network client (the default is strict).
    RestApiService(const ServerOrigin* origin, SecureStore* store, _DevHttpOverrides http = {}, RestLimits limits = {},
                   QObject* parent = nullptr);
    ~RestApiService() override;

    QCoro::Task<std::optional<QString>> loadToken() override;
    QCoro::Task<> saveToken(QString token) override;
    QCoro::Task<> deleteToken() override;
    std::optional<QString> cachedToken() const override { return m_cachedToken; }
    QString origin() const override;

    QCoro::Task<QJsonObject> login(QString username, QString password) override;
    QCoro::Task<QJsonObject> registerUser(QString username, QString displayName, QString email,
                                          QString password) override;
    QCoro::Task<> resendActivation(QString email) override;
    QCoro::Task<> forgotPassword(QString email) override;
    QCoro::Task<QJsonObject> getQuota() override;
    QCoro::Task<QJsonObject> getProfile() override;

    QCoro::Task<QJsonArray> getAgents() override;
    QCoro::Task<QJsonObject> getAgent(QString id) override;
    QCoro::Task<QJsonObject> updateAgent(QString id, QString name, std::optional<QString> description) override;
    QCoro::Task<> deleteAgent(QString id) override;
    QCoro::Task<QJsonObject> regenerateKey(QString id) override;
    QCoro::Task<QJsonObject> bindPairingCode(std::optional<QString> agentId, QString code) override;

    QCoro::Task<QJsonObject> getMessages(QString agentId, MessagesQuery query = {}) override;
    QCoro::Task<QJsonObject> sendMessage(QString agentId, QString content, SendMessageOptions options = {}) override;
    QCoro::Task<QJsonObject> clearMessages(QString agentId) override;
    QCoro::Task<QJsonObject> getUnreadCount() override;

    QCoro::Task<QJsonObject> uploadFile(UploadFile file) override;
    QCoro::Task<QJsonObject> uploadFileWithProgress(UploadFile file, std::function<void(double)> onProgress) override;

    QCoro::Task<QJsonValue> request(QByteArray verb, QString path, QUrlQuery query = {},
                                    std::optional<QJsonValue> body = std::nullopt) override;

    // A path segment made from an id: percent-encoded so that no id can change the path.
    static QString segment(const QString& id);
    // ISO 8601 in UTC with milliseconds and "Z", as query parameters carry times.
    static QString isoUtc(const QDateTime& t);
    // True for the paths that never carry the bearer header.
    static bool isPublicPath(const QString& path);

    QNetworkAccessManager* networkAccessManager() const { return m_nam; }
    const RestLimits& limits() const { return m_limits; }
    void setLimits(const RestLimits& limits) { m_limits = limits; }

private:
    QCoro::Task<QJsonValue> send(QByteArray verb, QString path, QUrlQuery query, std::optional<QJsonValue> body);
    QCoro::Task<QJsonValue> uploadImpl(UploadFile file, std::function<void(double)> onProgress, bool withProgress);
    // The request URL on the current origin; a connection failure when the origin is unusable.
    QUrl urlFor(const QString& path) const;
    // Waits for the reply within the deadline and the size cap and applies the error interceptor:
    // the decoded body of a 2xx answer, else an ApiException (with the status and body when a
    // response arrived).
    QCoro::Task<QJsonValue> finish(QNetworkReply* reply);
    // The JSON limits of a request with the given time-outs.
    HttpLimits jsonLimits(int inactivityMs, int deadlineMs) const;
    QCoro::Task<std::optional<QString>> tokenForRequest();
    QCoro::Task<> forgetTokenAfter401();

    QPointer<const ServerOrigin> m_origin;
    SecureStore* m_store;
    RestLimits m_limits;
    QNetworkAccessManager* m_nam;
    std::optional<QString> m_cachedToken;
};

} // namespace lv
