#pragma once
// An ApiService whose account operations answer from the test instead of the network. Each
// operation records its call; a queued failure is thrown instead of the answer.

#include "platform/secure_store.h"
#include "services/api_service.h"

#include <QJsonObject>
#include <QStringList>

namespace lvtest {

class FakeApi : public lv::ApiService {
public:
    FakeApi() : lv::ApiService(&m_store) {}

    QStringList calls;
    std::optional<QString> token;
    QJsonObject loginAnswer;
    QJsonObject quotaAnswer;
    std::optional<lv::ApiException> failLogin;
    std::optional<lv::ApiException> failQuota;
    std::optional<lv::ApiException> failForgot;
    std::optional<lv::ApiException> failResend;

    static lv::ApiException http(int status, QJsonObject body = {})
    {
        return lv::ApiException(lv::ApiException::Kind::Http, status, body, QStringLiteral("HTTP %1").arg(status));
    }
    static lv::ApiException unreachable()
    {
        return lv::ApiException(lv::ApiException::Kind::Connection, std::nullopt, QJsonValue(),
                                QStringLiteral("Connection refused"));
    }

    QCoro::Task<std::optional<QString>> loadToken() override
    {
        calls << QStringLiteral("loadToken");
        const std::optional<QString> stored = token; // a copy: co_return moves from a member
        co_return stored;
    }
    QCoro::Task<> saveToken(QString t) override
    {
        calls << QStringLiteral("saveToken");
        token = t;
        co_return;
    }
    QCoro::Task<> deleteToken() override
    {
        calls << QStringLiteral("deleteToken");
        token.reset();
        co_return;
    }
    QCoro::Task<QJsonObject> login(QString username, QString password) override
    {
        calls << QStringLiteral("login %1 %2").arg(username, password);
        if (failLogin)
            throw *failLogin;
        QJsonObject answer = loginAnswer; // a copy: co_return may move from its operand
        co_return answer;
    }
    QCoro::Task<QJsonObject> registerUser(QString username, QString displayName, QString email,
                                          QString password) override
    {
        calls << QStringLiteral("register %1|%2|%3|%4").arg(username, displayName, email, password);
        if (failLogin)
            throw *failLogin;
        QJsonObject answer = loginAnswer; // a copy: co_return may move from its operand
        co_return answer;
    }
    QCoro::Task<QJsonObject> getQuota() override
    {
        calls << QStringLiteral("getQuota");
        if (failQuota)
            throw *failQuota;
        QJsonObject answer = quotaAnswer;
        co_return answer;
    }
    QCoro::Task<> forgotPassword(QString email) override
    {
        calls << QStringLiteral("forgotPassword %1").arg(email);
        if (failForgot)
            throw *failForgot;
        co_return;
    }
    QCoro::Task<> resendActivation(QString email) override
    {
        calls << QStringLiteral("resendActivation %1").arg(email);
        if (failResend)
            throw *failResend;
        co_return;
    }
    QCoro::Task<QJsonObject> getProfile() override
    {
        calls << QStringLiteral("getProfile");
        co_return userJson();
    }

    static QJsonObject userJson()
    {
        return QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")},
                           {QStringLiteral("username"), QStringLiteral("alice")},
                           {QStringLiteral("displayName"), QStringLiteral("Alice")},
                           {QStringLiteral("createdAt"), QStringLiteral("2026-01-01T00:00:00Z")}};
    }
    static QJsonObject sessionJson(bool activationRequired = false)
    {
        return QJsonObject{{QStringLiteral("token"), QStringLiteral("tok-1")},
                           {QStringLiteral("user"), userJson()},
                           {QStringLiteral("activationRequired"), activationRequired}};
    }

private:
    lv::MemorySecureStore m_store;
};

} // namespace lvtest
