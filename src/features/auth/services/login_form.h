#pragma once
// The sign-in screen's own state and actions: submit, the activation hint and the frozen-account
// dialog that follow the authentication state, the resend-activation request and the server
// address sheet. Short messages and dialogs are requested through signals; the view shows them.

#include <QObject>
#include <QPointer>

namespace lv {

class ApiService;
class AuthNotifier;
class ServerOrigin;

class LoginForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentServer READ currentServer NOTIFY serverChanged)
    Q_PROPERTY(QString serverLine READ serverLine NOTIFY serverChanged)
public:
    static constexpr int kActivationHintMs = 5000;
    static constexpr int kResendDoneMs = 4000;
    static constexpr int kResendFailedMs = 3000;
    static constexpr int kMessageMs = 4000;

    // api, auth and origin (the server origin the sheet shows and changes) are not owned and must
    // outlive the form.
    LoginForm(ApiService* api, AuthNotifier* auth, ServerOrigin* origin, QObject* parent = nullptr);
    // A form whose dependencies are attached right after creation (a view's element).
    explicit LoginForm(QObject* parent = nullptr) : QObject(parent) {}
    void attach(ApiService* api, AuthNotifier* auth, ServerOrigin* origin);

    // After the screen's first frame: forgets any stored token (unless a sign-in has just
    // succeeded, so a late call never removes the new token).
    Q_INVOKABLE void opened();
    // Sends the sign-in unless the trimmed username or the password is empty; true when sent.
    Q_INVOKABLE bool submit(const QString& username, const QString& password);
    // The resend dialog's "发送": false (the dialog stays) when the trimmed address is empty.
    Q_INVOKABLE bool resendActivation(const QString& email);

    // The server sheet. saveServer returns true when the sheet closes.
    QString currentServer() const;
    QString serverLine() const;
    Q_INVOKABLE bool saveServer(const QString& text);
    Q_INVOKABLE void restoreDefaultServer();

signals:
    void message(const QString& text, int durationMs);
    void frozenDialogRequested(const QString& email);
    void serverChanged();

private:
    void onAuthStateChanged();

    ApiService* m_api = nullptr;
    QPointer<AuthNotifier> m_auth;
    QPointer<ServerOrigin> m_origin;
    bool m_activationHintShown = false;
    bool m_frozenDialogShown = false;
};

} // namespace lv
