/*
 * Passes sign-in requests to the AuthNotifier and turns its later state changes into hints and
 * dialogs. submit only starts an attempt; the outcome arrives through onAuthStateChanged, where
 * two flags keep each notice to one per attempt. Token removal and the activation mail run as
 * coroutines that nobody awaits, so they catch their own exceptions. The server sheet works on the
 * ServerOrigin and announces each change after it is stored.
 */
#include "features/auth/services/login_form.h"

#include "features/auth/providers/auth_provider.h"
#include "features/auth/services/auth_form_rules.h"
#include "services/api_service.h"
#include "shared/server_origin.h"

namespace lv {

LoginForm::LoginForm(ApiService* api, AuthNotifier* auth, ServerOrigin* origin, QObject* parent) : QObject(parent)
{
    attach(api, auth, origin);
}

void LoginForm::attach(ApiService* api, AuthNotifier* auth, ServerOrigin* origin)
{
    m_api = api;
    m_auth = auth;
    m_origin = origin;
    // Only later changes are delivered; a state that already holds when the form is attached is
    // not replayed.
    connect(auth, &AuthNotifier::stateChanged, this, &LoginForm::onAuthStateChanged);
}

void LoginForm::opened()
{
    // The registration page's last error is not this page's.
    if (m_auth && !m_auth->state().isLoading)
        m_auth->clearError();
    // A screen that is already on its way out after a sign-in must not take the new token along.
    if (!m_auth || m_auth->state().status == AuthStatus::authenticated)
        return;
    [](QPointer<ApiService> api) -> QCoro::Task<> {
        if (!api)
            co_return;
        try {
            co_await api->deleteToken();
        } catch (...) {
            // The secure store reports its own failures; the screen stays usable.
        }
    }(m_api);
}

bool LoginForm::submit(const QString& username, const QString& password)
{
    const auto user = loginUsernameToSend(username, password);
    if (!user || !m_auth)
        return false;
    // Both flags are cleared before the request, so a state change raised during the call already
    // counts towards the new attempt.
    m_activationHintShown = false;
    m_frozenDialogShown = false;
    m_auth->requestLogin(*user, password);
    return true;
}

// The extras can stay set over several state changes, hence the flags. The two notices are
// independent, and one change can raise both.
void LoginForm::onAuthStateChanged()
{
    const auto& extras = m_auth->state().loginExtras;
    if (extras.activationRequired && !m_activationHintShown) {
        m_activationHintShown = true;
        emit message(QStringLiteral("请在24小时内完成邮箱激活"), kActivationHintMs);
    }
    if (extras.accountFrozen && !m_frozenDialogShown) {
        m_frozenDialogShown = true;
        emit frozenDialogRequested(extras.frozenEmail.value_or(QString()));
    }
}

// True means only that the request was started; success or failure follows as a message. If the
// ApiService is already gone, ok stays false and the failure message is shown.
bool LoginForm::resendActivation(const QString& email)
{
    const QString address = email.trimmed();
    if (address.isEmpty())
        return false;
    [](QPointer<LoginForm> self, QPointer<ApiService> api, QString address) -> QCoro::Task<> {
        bool ok = false;
        try {
            if (api) {
                co_await api->resendActivation(address);
                ok = true;
            }
        } catch (...) {
            ok = false;
        }
        // The form may have been destroyed while the request was waiting.
        if (!self)
            co_return;
        if (ok)
            emit self->message(QStringLiteral("激活邮件已重新发送，请在24小时内完成激活"), kResendDoneMs);
        else
            emit self->message(QStringLiteral("发送失败，请稍后再试"), kResendFailedMs);
    }(this, m_api, address);
    return true;
}

QString LoginForm::currentServer() const
{
    return m_origin ? m_origin->url() : QString();
}

QString LoginForm::serverLine() const
{
    return QStringLiteral("当前地址：%1").arg(currentServer());
}

// Empty text is refused silently, an invalid address with a message. What gets stored is the URL
// from the check, not the typed text.
bool LoginForm::saveServer(const QString& text)
{
    const auto check = checkServerAddress(text);
    switch (check.outcome) {
    case ServerAddressCheck::Empty:
        return false;
    case ServerAddressCheck::Invalid:
        emit message(QStringLiteral("地址无效，请输入合法的 HTTPS 地址"), kMessageMs);
        return false;
    case ServerAddressCheck::Valid:
        break;
    }
    if (!m_origin)
        return false;
    m_origin->save(check.url);
    emit serverChanged();
    emit message(QStringLiteral("服务器地址已保存"), kMessageMs);
    return true;
}

void LoginForm::restoreDefaultServer()
{
    if (!m_origin)
        return;
    // Reset comes before the signal, because views reread currentServer and serverLine when it
    // fires.
    m_origin->reset();
    emit serverChanged();
    emit message(QStringLiteral("已恢复默认服务器地址"), kMessageMs);
}

} // namespace lv
