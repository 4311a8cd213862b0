/*
 * Combines the day's quota, the typed password and the authentication state into what the
 * registration screen shows. The quota is fetched once per call to opened and then drives the
 * banner, the button text and the last check in submit. Strength values are computed from the
 * stored password on each read, so the form only has to signal changes. Success is recognised from
 * the AuthNotifier's transitions, not from submit's return value.
 */
#include "features/auth/services/register_form.h"

#include "shared/theme.h"
#include "features/auth/providers/auth_provider.h"
#include "services/api_service.h"

namespace lv {

RegisterForm::RegisterForm(ApiService* api, AuthNotifier* auth, QObject* parent) : RegisterForm(parent)
{
    attach(api, auth);
}

RegisterForm::RegisterForm(QObject* parent)
    : QObject(parent), m_error(AppTheme::light().error), m_accent(AppTheme::light().primary)
{
}

void RegisterForm::attach(ApiService* api, AuthNotifier* auth)
{
    m_api = api;
    m_auth = auth;
    // Starts from the current state, so a request already running at this point is still seen to
    // finish.
    m_wasLoading = auth->state().isLoading;
    connect(auth, &AuthNotifier::stateChanged, this, &RegisterForm::onAuthStateChanged);
}

void RegisterForm::setColors(const QColor& errorColor, const QColor& accentColor)
{
    m_error = errorColor;
    m_accent = accentColor;
    // The banner colour is notified through quotaChanged and the label colour through
    // strengthChanged, so new colours need both signals.
    emit quotaChanged();
    emit strengthChanged();
}

void RegisterForm::opened()
{
    // The sign-in page's last error is not this page's.
    if (m_auth)
        m_auth->clearError();
    [](QPointer<RegisterForm> self, QPointer<ApiService> api) -> QCoro::Task<> {
        if (!api)
            co_return;
        try {
            const QJsonObject body = co_await api->getQuota();
            if (!self)
                co_return;
            self->m_quota = RegistrationQuota::fromJson(body);
            emit self->quotaChanged();
        } catch (...) {
            // Without an answer registration stays open and the banner stays hidden.
        }
    }(this, m_api);
}

// quotaFull() is false until the quota has loaded, so icon and button start out in their open
// form.
QString RegisterForm::bannerIcon() const
{
    return quotaFull() ? QStringLiteral("block") : QStringLiteral("how_to_reg");
}

QString RegisterForm::buttonText() const
{
    return quotaFull() ? QStringLiteral("名额已满") : QStringLiteral("注册");
}

void RegisterForm::passwordEdited(const QString& password)
{
    m_password = password;
    emit strengthChanged();
}

bool RegisterForm::submit(const QString& username, const QString& displayName, const QString& email,
                          const QString& password, const QString& confirm)
{
    const RegistrationInput input{username, displayName, email, password, confirm};
    if (const auto error = registrationError(input, quotaFull())) {
        emit message(*error, kMessageMs);
        return false;
    }
    if (!m_auth)
        return false;
    // registrationError trimmed only its own copies, so the fields are trimmed again here; the
    // password goes out as typed.
    m_auth->requestRegister(username.trimmed(), displayName.trimmed(), email.trimmed(), password);
    return true;
}

void RegisterForm::onAuthStateChanged()
{
    const AuthState& s = m_auth->state();
    // True only on the step from loading to not loading; a further change with both false does not
    // count. m_wasLoading is updated before the signal below, so a nested state change compares
    // against the right value.
    const bool finished = m_wasLoading && !s.isLoading;
    m_wasLoading = s.isLoading;
    if (finished && !s.error && s.status == AuthStatus::authenticated && !m_successShown) {
        m_successShown = true;
        emit successDialogRequested();
    }
}

} // namespace lv
