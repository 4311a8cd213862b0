#pragma once
// The authentication state of the application and the account flows: automatic sign-in with the
// stored token at creation, sign-in, registration and sign-out. The one place where the bearer
// token is saved and where the hub connection is opened after a successful sign-in.

#include "models/user.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace lv {

class ApiService;
class HubSession;

enum class AuthStatus : int {
    unknown = 0,         // start-up, before the automatic sign-in has decided
    authenticated = 1,
    unauthenticated = 2,
};

// Hints of the last sign-in attempt, read by the sign-in screen.
struct LoginExtras {
    bool activationRequired = false; // signed in, but the account awaits e-mail activation
    bool accountFrozen = false;      // refused: the account is frozen
    std::optional<QString> frozenEmail; // the address returned with the refusal, if any

    bool operator==(const LoginExtras&) const = default;
};

// The arguments of AuthState::copyWith(). Unlike the other fields, an empty `error` CLEARS the
// error; an empty `user` keeps the current user (a user is cleared only by replacing the state).
struct AuthStateChanges {
    std::optional<AuthStatus> status;
    std::optional<UserModel> user;
    std::optional<QString> error;
    std::optional<bool> isLoading;
    std::optional<LoginExtras> loginExtras;
};

struct AuthState {
    AuthStatus status = AuthStatus::unknown;
    std::optional<UserModel> user;
    std::optional<QString> error;
    bool isLoading = false;
    LoginExtras loginExtras;

    //     state.copyWith({.isLoading = false, .error = QStringLiteral("网络错误")})
    AuthState copyWith(const AuthStateChanges& changes = {}) const;

    bool operator==(const AuthState&) const = default;
};

class AuthNotifier : public QObject {
    Q_OBJECT
    // AuthStatus as an int: 0 unknown, 1 authenticated, 2 unauthenticated.
    Q_PROPERTY(int status READ statusValue NOTIFY stateChanged)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    // The last sign-in or registration error; "" when none.
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    // The signed-in user; "" when none.
    Q_PROPERTY(QString userId READ userId NOTIFY stateChanged)
    Q_PROPERTY(QString username READ username NOTIFY stateChanged)
    Q_PROPERTY(QString userDisplayName READ userDisplayName NOTIFY stateChanged)
    // loginExtras.
    Q_PROPERTY(bool activationRequired READ activationRequired NOTIFY stateChanged)
    Q_PROPERTY(bool accountFrozen READ accountFrozen NOTIFY stateChanged)
    Q_PROPERTY(QString frozenEmail READ frozenEmail NOTIFY stateChanged) // "" when none

public:
    static constexpr const char* kSkipAutoLoginKey = "skip_auto_login";

    // api and hub are not owned and must outlive the notifier. Starts the automatic sign-in at
    // once without waiting for it (with immediate fakes it may already be done on return).
    AuthNotifier(ApiService* api, HubSession* hub, QObject* parent = nullptr);
    ~AuthNotifier() override;

    const AuthState& state() const { return m_state; }

    // The flows. None of them throws; the outcome is the new state.
    QCoro::Task<> login(QString username, QString password);
    QCoro::Task<> registerUser(QString username, QString displayName, QString email, QString password);
    QCoro::Task<> logout();

    // Fire-and-forget forms for QML; watch stateChanged() for the outcome.
    Q_INVOKABLE void requestLogin(const QString& username, const QString& password);
    Q_INVOKABLE void requestRegister(const QString& username, const QString& displayName, const QString& email,
                                     const QString& password);
    Q_INVOKABLE void requestLogout();
    // Forgets the last sign-in or registration error (the other form's error must not show on a
    // screen that is opened next).
    Q_INVOKABLE void clearError();

    // Started offline: signed in with the stored token and the user of the last session, the
    // token not yet confirmed by the service (retried until it answers).
    bool isOffline() const { return m_offline; }
    // Delays between attempts to reach the service after an offline start.
    static constexpr int kRetryFirstMs = 2000;
    static constexpr int kRetryMaxMs = 15000;

    int statusValue() const { return int(m_state.status); }
    bool isAuthenticated() const { return m_state.status == AuthStatus::authenticated; }
    bool isLoading() const { return m_state.isLoading; }
    QString errorText() const { return m_state.error.value_or(QString()); }
    bool hasError() const { return m_state.error.has_value(); }
    QString userId() const { return m_state.user ? m_state.user->id : QString(); }
    QString username() const { return m_state.user ? m_state.user->username : QString(); }
    QString userDisplayName() const { return m_state.user ? m_state.user->displayName : QString(); }
    bool activationRequired() const { return m_state.loginExtras.activationRequired; }
    bool accountFrozen() const { return m_state.loginExtras.accountFrozen; }
    QString frozenEmail() const { return m_state.loginExtras.frozenEmail.value_or(QString()); }

signals:
    // After every change of state(), including changes that leave it equal.
    void stateChanged();
    // A short message for the user about the session (for example, that the sign-in could not
    // be stored in the system keyring and will not be remembered).
    void notice(const QString& text);

private:
    QCoro::Task<> _tryAutoLogin();
    // After an offline start: asks for the profile until the service answers; then opens the hub
    // (or, on 401, forgets the token and signs out). Stops when the session changes meanwhile.
    QCoro::Task<> _confirmOfflineSession(QString token);
    // The stored session is not valid: the remembered user and the stored token go.
    QCoro::Task<> dropStoredSession();
    // Saves the token; a token that cannot be stored stays in memory for this run and the user
    // is told so.
    QCoro::Task<> _storeToken(QString token);
    // Saves the token, opens the hub and clears skip_auto_login after a successful sign-in or
    // registration; returns the user. Throws ModelParseError on a malformed response.
    QCoro::Task<UserModel> _acceptSession(QJsonObject response);
    void _setState(AuthState state);

    ApiService* m_api;
    HubSession* m_hub;
    AuthState m_state;
    bool m_offline = false;
};

} // namespace lv
