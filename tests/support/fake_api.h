#pragma once
// The one fake of the REST seam (lv::ApiService) for every suite.
//
// Every call is recorded in order (operation name, the arguments as given, a readable text).
// What a call gives is set by the test per operation: queued answers or failures are taken one
// per call, then the standing answer, failure or handler. A call the test did not script fails
// the running test (QTest::qFail, and the text is kept in unexpected()) and throws
// UnexpectedApiCall into the caller, so no path of the code under test reaches the network
// through it. The token operations work on an in-memory stored token unless scripted.
//
// Operation names are the method names: "login", "registerUser", "getMessages", ... and
// "request" for the generic request (its text is "request VERB /path").

#include "services/api_service.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <stdexcept>

namespace lv {
class SecureStore;
}

namespace lvtest {

// Opens once; calls held on it are answered then.
class Gate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void open()
    {
        m_open = true;
        emit opened();
    }
    bool isOpen() const { return m_open; }
signals:
    void opened();

private:
    bool m_open = false;
};

struct ApiCall {
    QString op;
    QVariantList args; // as given: QString, std::optional<QString>, lv::MessagesQuery, ...
    QString text;      // "op arg1 arg2" with the call's text arguments
    int turn = 0;      // how many calls of the same operation came before
    template <class T>
    T arg(int i) const
    {
        return args.value(i).value<T>();
    }
};

class UnexpectedApiCall : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FakeApi : public lv::ApiService {
    Q_OBJECT
public:
    // Computes the answer of a call; may throw (an lv::ApiException, as the real client would).
    using Handler = std::function<QJsonValue(const ApiCall&)>;
    using Observer = std::function<void(const ApiCall&)>;

    // origin: what origin() gives (media URLs are resolved against it); the default is a closed
    // loopback port, so a URL made from it fails at once without leaving the machine.
    explicit FakeApi(QString origin = QStringLiteral("http://127.0.0.1:1"), QObject* parent = nullptr);
    ~FakeApi() override;

    // ---- scripting, per operation ----
    void answer(const QString& op, QJsonValue value);      // standing answer
    void fail(const QString& op, lv::ApiException failure); // standing failure
    void handle(const QString& op, Handler handler);       // standing computed answer
    void queue(const QString& op, QJsonValue value);       // one call's answer, before the standing one
    void queueFailure(const QString& op, lv::ApiException failure);
    // Runs as soon as a call arrives, before it waits on its gate.
    void observe(const QString& op, Observer observer);
    // The call waits until the gate (asked for when the call arrives) is open; none: no wait.
    void hold(const QString& op, std::function<Gate*()> gate);
    void hold(const QString& op, Gate* gate);
    // The loads of a shown shell with nothing in it: no agents, unread counts, meetings or todos.
    // A request to one route can be scripted on its own as "request VERB /path".
    void answerEmptyShell();
    // Drops the operation's script: its calls are unexpected again.
    void forget(const QString& op);

    // ---- what happened ----
    const QList<ApiCall>& log() const { return m_log; }
    QStringList texts() const;
    QStringList texts(const QString& op) const;
    int count(const QString& op) const;
    QList<ApiCall> callsOf(const QString& op) const;
    void clearLog() { m_log.clear(); }
    const QStringList& unexpected() const { return m_unexpected; }

    // The stored token the token operations read and write (none: nothing stored).
    std::optional<QString> storedToken;
    // Keeps the token in a secure store instead (under "auth_token", as the real client does,
    // including the second attempt of a failed delete); store is not owned.
    void keepTokenIn(lv::SecureStore* store) { m_tokenStore = store; }
    void setOrigin(QString origin) { m_origin = std::move(origin); }

    static lv::ApiException http(int status, QJsonValue body = QJsonValue());
    static lv::ApiException unreachable();

    // ---- lv::ApiService ----
    QCoro::Task<std::optional<QString>> loadToken() override;
    QCoro::Task<> saveToken(QString token) override;
    QCoro::Task<> deleteToken() override;
    std::optional<QString> cachedToken() const override { return m_cachedToken; }
    QString origin() const override { return m_origin; }

    QCoro::Task<QJsonObject> login(QString username, QString password) override;
    QCoro::Task<QJsonObject> registerUser(QString username, QString displayName, QString email,
                                          QString password) override;
    QCoro::Task<> resendActivation(QString email) override;
    QCoro::Task<> forgotPassword(QString email) override;
    QCoro::Task<QJsonObject> getQuota() override;
    QCoro::Task<QJsonObject> getProfile() override;
    // Recorded as "logout"; succeeds unless scripted (like the token operations).
    QCoro::Task<> logout() override;

    QCoro::Task<QJsonArray> getAgents() override;
    QCoro::Task<QJsonObject> getAgent(QString id) override;
    QCoro::Task<QJsonObject> updateAgent(QString id, QString name, std::optional<QString> description) override;
    QCoro::Task<> deleteAgent(QString id) override;
    QCoro::Task<QJsonObject> regenerateKey(QString id) override;
    QCoro::Task<QJsonObject> bindPairingCode(std::optional<QString> agentId, QString code) override;

    QCoro::Task<QJsonObject> getMessages(QString agentId, lv::MessagesQuery query = {}) override;
    QCoro::Task<QJsonObject> sendMessage(QString agentId, QString content, lv::SendMessageOptions options = {}) override;
    QCoro::Task<QJsonObject> clearMessages(QString agentId) override;
    QCoro::Task<QJsonObject> getUnreadCount() override;

    QCoro::Task<QJsonObject> uploadFile(lv::UploadFile file) override;
    QCoro::Task<QJsonObject> uploadFileWithProgress(lv::UploadFile file, std::function<void(double)> onProgress) override;

    QCoro::Task<QJsonValue> request(QByteArray verb, QString path, QUrlQuery query = {},
                                    std::optional<QJsonValue> body = std::nullopt) override;

private:
    struct Scripted {
        QJsonValue value;
        std::optional<lv::ApiException> failure;
    };
    struct Script {
        QList<Scripted> queued;
        std::optional<Scripted> standing;
        Handler handler;
        Observer observer;
        std::function<Gate*()> gate;
    };

    // Records the call, lets it wait on its gate and gives the scripted answer.
    QCoro::Task<QJsonValue> call(QString op, QVariantList args, QString text);
    QCoro::Task<QJsonObject> callObject(QString op, QVariantList args, QString text);
    bool isScripted(const QString& op) const;
    // Logs the call and runs its observer.
    void record(ApiCall& c);
    ApiCall note(QString op, QVariantList args, QString text);
    QJsonValue answerOf(const ApiCall& c);
    [[noreturn]] void unexpectedCall(const ApiCall& c);

    QString m_origin;
    lv::SecureStore* m_tokenStore = nullptr;
    std::optional<QString> m_cachedToken;
    QHash<QString, Script> m_scripts;
    QList<ApiCall> m_log;
    QStringList m_unexpected;
};

} // namespace lvtest
