/*
 * Hands each screen-owned QML element to the application container in classBegin(), which the
 * engine calls before it assigns the element's properties, so that bindings and
 * componentComplete() come after the attachment.
 */
#include "app/ui/screen_holders.h"

#include "app/app_container.h"
#include "app/ui/container_access.h"

namespace lv {

namespace {

AppContainer& containerFor(const QObject* element)
{
    AppContainer* c = containerOf(element);
    Q_ASSERT_X(c, "screen holder", "created outside an engine prepared by installViews()");
    return *c;
}

} // namespace

void LoginFormElement::classBegin()
{
    containerFor(this).attachLoginForm(this);
}

void RegisterFormElement::classBegin()
{
    containerFor(this).attachRegisterForm(this);
}

void ForgotPasswordFormElement::classBegin()
{
    containerFor(this).attachForgotPasswordForm(this);
}

void ShellStateElement::classBegin()
{
    containerFor(this).attachShellState(this);
}

} // namespace lv
