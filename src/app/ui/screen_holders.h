#pragma once
// Holders that a screen owns, created by the screen itself as QML elements. Each takes what it
// needs from the application container when the engine creates it, and goes with its screen.

#include "app/main_shell.h"
#include "features/auth/services/forgot_password_form.h"
#include "features/auth/services/login_form.h"
#include "features/auth/services/register_form.h"

#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace lv {

class LoginFormElement : public lv::LoginForm, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(LoginForm)
public:
    explicit LoginFormElement(QObject* parent = nullptr) : LoginForm(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

class RegisterFormElement : public lv::RegisterForm, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(RegisterForm)
public:
    explicit RegisterFormElement(QObject* parent = nullptr) : RegisterForm(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

class ForgotPasswordFormElement : public lv::ForgotPasswordForm, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(ForgotPasswordForm)
public:
    explicit ForgotPasswordFormElement(QObject* parent = nullptr) : ForgotPasswordForm(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

// The shell's state. While it exists the shell is shown: the container keeps the shell's holders
// (the conversation list) for exactly that time.
class ShellStateElement : public lv::MainShellState, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(ShellState)
public:
    explicit ShellStateElement(QObject* parent = nullptr) : MainShellState(parent) {}
    void classBegin() override;
    void componentComplete() override {}
};

} // namespace lv
