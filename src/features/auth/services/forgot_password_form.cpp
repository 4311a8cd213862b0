/*
 * Sends a password reset request for a checked address and switches to the confirmation when it
 * ends. m_running blocks a second submit until then. The request outlives the call to submit, so
 * its result reaches the form through the changed signal.
 */
#include "features/auth/services/forgot_password_form.h"

#include "features/auth/services/auth_form_rules.h"
#include "services/api_service.h"

#include <QPointer>

namespace lv {

ForgotPasswordForm::ForgotPasswordForm(ApiService* api, QObject* parent) : QObject(parent), m_api(api) {}

bool ForgotPasswordForm::submit(const QString& email)
{
    if (m_running)
        return false;
    if (const auto error = forgotPasswordError(email)) {
        emit message(*error, kMessageMs);
        return false;
    }
    m_running = true;
    emit changed();
    // Passed as parameters, not captures: the coroutine keeps its parameters, while captures would
    // die with the temporary lambda.
    [](QPointer<ForgotPasswordForm> self, QPointer<ApiService> api, QString address) -> QCoro::Task<> {
        try {
            if (api)
                co_await api->forgotPassword(address);
        } catch (...) {
            // The same confirmation follows a failure.
        }
        if (!self)
            co_return;
        self->m_running = false;
        self->m_confirmed = true;
        emit self->changed();
    }(this, m_api, email.trimmed());
    return true;
}

} // namespace lv
