#pragma once
// The shared REST fake scripted for the account operations of the sign-in screens: the answers
// and failures are fields the test sets; each call is also kept as a short text in calls. Any
// other operation is unexpected unless the test scripts it on the shared fake.

#include "support/fake_api.h"

#include <QJsonObject>
#include <QStringList>

namespace lvtest {

class AccountsFakeApi : public FakeApi {
public:
    AccountsFakeApi()
    {
        const auto note = [this](const ApiCall& c) {
            calls << (c.op == QLatin1String("registerUser") ? QStringLiteral("register") + c.text.mid(c.op.size()) : c.text);
        };
        for (const char* op : {"loadToken", "saveToken", "deleteToken", "login", "registerUser", "getQuota",
                               "forgotPassword", "resendActivation", "getProfile"})
            observe(QString::fromLatin1(op), note);
        handle(QStringLiteral("login"), [this](const ApiCall&) { return answerOr(failLogin, loginAnswer); });
        handle(QStringLiteral("registerUser"), [this](const ApiCall&) { return answerOr(failLogin, loginAnswer); });
        handle(QStringLiteral("getQuota"), [this](const ApiCall&) { return answerOr(failQuota, quotaAnswer); });
        handle(QStringLiteral("forgotPassword"), [this](const ApiCall&) { return answerOr(failForgot, QJsonObject()); });
        handle(QStringLiteral("resendActivation"), [this](const ApiCall&) { return answerOr(failResend, QJsonObject()); });
        answer(QStringLiteral("getProfile"), userJson());
    }

    // "login alice pw", "register a|b|c|d", "getQuota", "loadToken", ...
    QStringList calls;
    std::optional<QString>& token = storedToken;
    QJsonObject loginAnswer;
    QJsonObject quotaAnswer;
    std::optional<lv::ApiException> failLogin;
    std::optional<lv::ApiException> failQuota;
    std::optional<lv::ApiException> failForgot;
    std::optional<lv::ApiException> failResend;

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
    static QJsonValue answerOr(const std::optional<lv::ApiException>& failure, const QJsonObject& answer)
    {
        if (failure)
            throw *failure;
        return answer;
    }
};

} // namespace lvtest
