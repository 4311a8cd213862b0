#pragma once
// The program's one client of the server's JSON REST interface, as an interface: the records of
// its requests and the operations. Meeting and todo services send through the same client with the
// generic request methods.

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

namespace lv {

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

// The REST seam: what the holders, the meeting and todo services ask of the server. The network
// implementation is RestApiService; tests use the shared fake of the test support library.
class ApiService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ApiService() override;

    // Token operations: the bearer token in memory and in the secure store.
    virtual QCoro::Task<std::optional<QString>> loadToken() = 0;
    virtual QCoro::Task<> saveToken(QString token) = 0;
    virtual QCoro::Task<> deleteToken() = 0;
    virtual std::optional<QString> cachedToken() const = 0;

    // The server origin requests go to at this moment; relative media URLs in answers are
    // resolved against it.
    virtual QString origin() const = 0;

    // Whether the server honours mediaItems (none until the sending side finds out).
    std::optional<bool> mediaItemsSupported;

    // Accounts.
    virtual QCoro::Task<QJsonObject> login(QString username, QString password) = 0;
    virtual QCoro::Task<QJsonObject> registerUser(QString username, QString displayName, QString email,
                                                  QString password) = 0;
    virtual QCoro::Task<> resendActivation(QString email) = 0;
    virtual QCoro::Task<> forgotPassword(QString email) = 0;
    virtual QCoro::Task<QJsonObject> getQuota() = 0;
    virtual QCoro::Task<QJsonObject> getProfile() = 0;
    // Signs the session out on the service: the token this client holds is revoked there
    // (POST /api/auth/logout with the bearer header). Fails like any request.
    virtual QCoro::Task<> logout();
    // logout(), waited for at most waitMs (virtual time in tests): true when the service confirmed
    // it. Never throws; a request still running after waitMs ends on its own limits.
    QCoro::Task<bool> revokeToken(qint64 waitMs = kRevokeWaitMs);
    static constexpr qint64 kRevokeWaitMs = 3000;

    // Agents and pairing.
    virtual QCoro::Task<QJsonArray> getAgents() = 0;
    virtual QCoro::Task<QJsonObject> getAgent(QString id) = 0;
    virtual QCoro::Task<QJsonObject> updateAgent(QString id, QString name, std::optional<QString> description) = 0;
    virtual QCoro::Task<> deleteAgent(QString id) = 0;
    virtual QCoro::Task<QJsonObject> regenerateKey(QString id) = 0;
    virtual QCoro::Task<QJsonObject> bindPairingCode(std::optional<QString> agentId, QString code) = 0;

    // Messages.
    virtual QCoro::Task<QJsonObject> getMessages(QString agentId, MessagesQuery query = {}) = 0;
    virtual QCoro::Task<QJsonObject> sendMessage(QString agentId, QString content, SendMessageOptions options = {}) = 0;
    virtual QCoro::Task<QJsonObject> clearMessages(QString agentId) = 0;
    virtual QCoro::Task<QJsonObject> getUnreadCount() = 0;

    // Media.
    virtual QCoro::Task<QJsonObject> uploadFile(UploadFile file) = 0;
    virtual QCoro::Task<QJsonObject> uploadFileWithProgress(UploadFile file, std::function<void(double)> onProgress) = 0;

    // The shared client for other REST services (meetings, todos): same origin, headers, token,
    // limits and 401 handling. path starts with "/". Gives the decoded body (undefined when empty).
    virtual QCoro::Task<QJsonValue> request(QByteArray verb, QString path, QUrlQuery query = {},
                                            std::optional<QJsonValue> body = std::nullopt) = 0;
    // As request(), failing with a type error unless the body is an object / an array.
    QCoro::Task<QJsonObject> requestObject(QByteArray verb, QString path, QUrlQuery query = {},
                                           std::optional<QJsonValue> body = std::nullopt);
    QCoro::Task<QJsonArray> requestArray(QByteArray verb, QString path, QUrlQuery query = {},
                                         std::optional<QJsonValue> body = std::nullopt);

    // A type error: a 2xx answer from what whose body is not shaped as expected.
    static ApiException typeError(const QJsonValue& body, const QString& expected, const QString& what);
};

} // namespace lv
