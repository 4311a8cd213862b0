/*
 * Runs the account flows as coroutines that share one state value, replaced as a whole and
 * announced on each change. Sign-in and registration both pass through _acceptSession, which
 * stores the token, remembers the user and opens the hub before the flow publishes the
 * authenticated state. A start without a usable answer from the service shows the remembered user
 * and leaves _confirmOfflineSession retrying; that loop watches m_offline and the status to notice
 * that another flow has taken over. The notifier can be destroyed while a flow waits, so each flow
 * checks a QPointer before it touches members again.
 */
#include "features/auth/providers/auth_provider.h"

#include "platform/secure_store.h"
#include "services/api_service.h"
#include "services/hub_session.h"
#include "shared/clock.h"
#include "shared/json_util.h"
#include "shared/logger.h"
#include "shared/preferences.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <cmath>

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger l(QStringLiteral("AuthNotifier"));
    return l;
}

const QString kLoginFailed = QStringLiteral("登录失败");
const QString kRegisterFailed = QStringLiteral("注册失败");
const QString kNetworkError = QStringLiteral("网络错误");
const QString kRegisterQuotaFull = QStringLiteral("今日注册名额已满");
const QString kRegisterConflict = QStringLiteral("用户名或邮箱已被使用");
// A code compared with the error field of a 403 answer, not a text for the screen.
const QString kAccountFrozen = QStringLiteral("ACCOUNT_FROZEN");
const QString kTokenNotStored = QStringLiteral("登录信息无法保存到系统密钥环，本次登录不会被记住");

QString skipKey() { return QString::fromLatin1(AuthNotifier::kSkipAutoLoginKey); }

// The user of the last session (not a secret: what the profile screen shows), so that a start
// without the service shows who is signed in.
const QString kRememberedUserKey = QStringLiteral("signed_in_user");

void rememberUser(const UserModel& user)
{
    Preferences::setString(kRememberedUserKey,
                           QString::fromUtf8(QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact)));
}

std::optional<UserModel> rememberedUser()
{
    const std::optional<QString> text = Preferences::getString(kRememberedUserKey);
    if (!text)
        return std::nullopt;
    try {
        // Text that is not a JSON object arrives here as an empty object, so it is up to
        // UserModel::fromJson to reject it. A throw counts as no remembered user.
        return UserModel::fromJson(QJsonDocument::fromJson(text->toUtf8()).object());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void forgetRememberedUser() { Preferences::remove(kRememberedUserKey); }

// The body's message (camel, then Pascal case) as text, or fallback when it has none.
QString bodyMessageOr(const QJsonObject& body, const QString& fallback)
{
    const QJsonValue v = json::field(body, QStringLiteral("message"));
    // An explicit null is treated like a missing field, but an empty string is returned as it is
    // and does not bring in the fallback.
    switch (v.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null: return fallback;
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // A whole number as an integer ("42"), any other the shortest text that reads back
        // unchanged ("0.1", not "0.10000000000000001").
        const double d = v.toDouble();
        // The bound keeps the cast inside the range of qint64, which ends near 9.22e18; casting a
        // larger double is undefined. A value such as 1e19 therefore takes the floating-point path
        // below.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return fallback;
}

} // namespace

// ---- AuthState -----------------------------------------------------------------------------------

AuthState AuthState::copyWith(const AuthStateChanges& c) const
{
    // Called without changes, this returns the same state minus its error, which is what
    // clearError() relies on.
    AuthState s;
    s.status = c.status.value_or(status);
    s.user = c.user ? c.user : user;
    s.error = c.error; // not given: cleared
    s.isLoading = c.isLoading.value_or(isLoading);
    s.loginExtras = c.loginExtras.value_or(loginExtras);
    return s;
}

// ---- AuthNotifier --------------------------------------------------------------------------------

AuthNotifier::AuthNotifier(ApiService* api, HubSession* hub, QObject* parent)
    : QObject(parent), m_api(api), m_hub(hub)
{
    _tryAutoLogin(); // runs on by itself; the task is not awaited
}

AuthNotifier::~AuthNotifier() = default;

// The new state is in place before the signal goes out, so handlers that read the properties see
// the new values.
void AuthNotifier::_setState(AuthState state)
{
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<> AuthNotifier::_tryAutoLogin()
{
    // Becomes null when the notifier is destroyed during a wait. The coroutine does not keep the
    // object alive, so members may be used after a co_await only once this has been checked.
    QPointer<AuthNotifier> self(this);
    try {
        // Set by logout(). The start after a sign-out ends signed out without reading the token,
        // and tries once more to delete it.
        if (Preferences::getBool(skipKey()).value_or(false)) {
            try {
                co_await m_api->deleteToken();
            } catch (const std::exception& e) {
                logger().warning(QStringLiteral("Failed to delete the stored token: %1").arg(QString::fromUtf8(e.what())));
            }
            if (!self)
                co_return;
            Preferences::setBool(skipKey(), false);
            _setState(m_state.copyWith({.status = AuthStatus::unauthenticated}));
            co_return;
        }

        std::optional<QString> token;
        try {
            token = co_await m_api->loadToken();
        } catch (const std::exception& e) {
            logger().warning(QStringLiteral("Failed to read the stored token: %1").arg(QString::fromUtf8(e.what())));
        }
        if (!self)
            co_return;
        // A failed read, no token and an empty token all end the same way, signed out and without
        // a request to the service.
        if (!token || token->isEmpty()) {
            _setState(m_state.copyWith({.status = AuthStatus::unauthenticated}));
            co_return;
        }

        // Only an answer that the token is invalid (401) forgets it. Without an answer (the service
        // is down or slow, or answers with something else) the user of the last session is
        // signed in offline and the token is confirmed once the service answers.
        UserModel user;
        // Offline is the starting value, so a failure that is not a 401 leaves it in force: a
        // timeout, a status 500, or a profile that UserModel cannot read.
        enum class Outcome { signedIn, invalid, offline } outcome = Outcome::offline;
        QString why;
        try {
            const QJsonObject profile = co_await m_api->getProfile();
            if (!self)
                co_return;
            user = UserModel::fromJson(profile);
            outcome = Outcome::signedIn;
        } catch (const ApiException& e) {
            why = e.toString();
            if (e.kind() == ApiException::Kind::Http && e.status() == 401)
                outcome = Outcome::invalid;
        } catch (const std::exception& e) {
            why = QString::fromUtf8(e.what());
        }
        // The catch blocks above fall through to here, and they too can run after the notifier is
        // gone.
        if (!self)
            co_return;
        if (outcome == Outcome::signedIn) {
            rememberUser(user);
            // The state is published only after the hub call returns. If that call throws, the
            // outer catch settles the status instead.
            co_await m_hub->connect(*token);
            if (!self)
                co_return;
            _setState(m_state.copyWith({.status = AuthStatus::authenticated, .user = user}));
            co_return;
        }
        if (outcome == Outcome::offline) {
            logger().warning(QStringLiteral("Service unreachable at start-up, signed in offline: %1").arg(why));
            // Set before the state is announced, so that handlers already see isOffline(), and
            // before the retry loop, which stops when it is false.
            m_offline = true;
            AuthStateChanges changes{.status = AuthStatus::authenticated};
            // With nobody remembered this is empty and copyWith keeps the current user, so the
            // status can be authenticated while userId() is "".
            changes.user = rememberedUser();
            _setState(m_state.copyWith(changes));
            _confirmOfflineSession(*token); // runs on by itself
            co_return;
        }
        logger().info(QStringLiteral("Automatic sign-in failed: %1").arg(why));
        co_await dropStoredSession();
        if (!self)
            co_return;
        _setState(m_state.copyWith({.status = AuthStatus::unauthenticated}));
    } catch (...) {
        // Acts only while the status is still undecided, so a late failure here does not overwrite
        // what another flow has published in the meantime.
        if (self && m_state.status == AuthStatus::unknown)
            _setState(m_state.copyWith({.status = AuthStatus::unauthenticated}));
    }
}

QCoro::Task<> AuthNotifier::dropStoredSession()
{
    // Removed before the wait, so the user is forgotten even if deleting the token then fails.
    forgetRememberedUser();
    try {
        co_await m_api->deleteToken();
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("Failed to delete the stored token: %1").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<UserModel> AuthNotifier::_acceptSession(QJsonObject response)
{
    const QJsonValue tokenValue = json::field(response, QStringLiteral("token"));
    const QJsonValue userValue = json::field(response, QStringLiteral("user"));
    // Both fields and the user model are checked before anything is stored, so a malformed
    // response saves no token and opens no hub.
    if (!tokenValue.isString())
        throw ModelParseError(QStringLiteral("the response carries no token"));
    if (!userValue.isObject())
        throw ModelParseError(QStringLiteral("the response carries no user"));
    const UserModel user = UserModel::fromJson(userValue.toObject());
    const QString token = tokenValue.toString();

    QPointer<AuthNotifier> self(this);
    co_await _storeToken(token);
    if (!self)
        co_return user;
    // Tells a running _confirmOfflineSession that its session has been replaced; it tests this
    // flag after its waits and stops.
    m_offline = false;
    rememberUser(user);
    co_await m_hub->connect(token);
    // Reached only when the hub call did not throw. If the flag stayed set after a sign-out, the
    // next start would skip the automatic sign-in.
    Preferences::setBool(skipKey(), false);
    co_return user;
}

QCoro::Task<> AuthNotifier::_storeToken(QString token)
{
    QPointer<AuthNotifier> self(this);
    std::optional<QString> problem;
    // Neither of these storage failures ends the sign-in; they differ only in the text the user
    // gets. Any other exception passes to the caller.
    try {
        co_await m_api->saveToken(token);
    } catch (const SecureStoreUnavailable& e) {
        // The token stays in memory for this run; the next start asks for a sign-in again.
        logger().warning(QStringLiteral("The token is kept for this run only: %1").arg(QString::fromUtf8(e.what())));
        problem = e.userText();
    } catch (const SecureStoreError& e) {
        logger().warning(QStringLiteral("Failed to store the token: %1").arg(QString::fromUtf8(e.what())));
        problem = kTokenNotStored;
    }
    if (self && problem)
        emit notice(*problem);
}

QCoro::Task<> AuthNotifier::_confirmOfflineSession(QString token)
{
    QPointer<AuthNotifier> self(this);
    // The session being confirmed ends with a sign-out or another sign-in.
    const auto stillCurrent = [this] { return m_offline && m_state.status == AuthStatus::authenticated; };
    qint64 delay = kRetryFirstMs;
    while (true) {
        // Each round has its own timer, owned by the notifier so that it cannot outlive it.
        Timer* wait = Clock::instance().createTimer(this);
        wait->setSingleShot(true);
        wait->start(delay);
        co_await qCoro(wait, &Timer::timeout);
        if (!self)
            co_return;
        // Deleted later rather than at once, because the coroutine may have been resumed from
        // within this timer's own timeout signal.
        wait->deleteLater();
        // The lambda reads members through this, so it may be called only after the check of self
        // above.
        if (!stillCurrent())
            co_return;
        // Stays empty when the round brings no usable profile. Empty and not invalid means another
        // round.
        std::optional<UserModel> user;
        // Another request may have met the 401 first (the token is forgotten then).
        bool invalid = m_api->cachedToken() != token;
        // The reason logged when the cached token already differs and no request is made; a
        // failing request replaces it.
        QString why = QStringLiteral("the token was refused");
        if (!invalid) {
            try {
                const QJsonObject profile = co_await m_api->getProfile();
                if (!self)
                    co_return;
                user = UserModel::fromJson(profile);
            } catch (const ApiException& e) {
                why = e.toString();
                invalid = e.kind() == ApiException::Kind::Http && e.status() == 401;
            } catch (const std::exception& e) {
                why = QString::fromUtf8(e.what());
            }
        }
        // Checked again because a sign-out or a new sign-in can happen during the request. self
        // comes first, so the members are not read on a destroyed notifier.
        if (!self || !m_offline || m_state.status != AuthStatus::authenticated)
            co_return;
        if (invalid) {
            // The token was never confirmed in this run: the user signs in again.
            logger().info(QStringLiteral("The stored token was refused: %1").arg(why));
            m_offline = false;
            co_await dropStoredSession();
            if (!self)
                co_return;
            // Built from scratch because copyWith cannot remove a user.
            AuthState signedOut;
            signedOut.status = AuthStatus::unauthenticated;
            _setState(signedOut);
            co_return;
        }
        if (user) {
            logger().info(QStringLiteral("Service reachable again, session confirmed"));
            m_offline = false;
            rememberUser(*user);
            co_await m_hub->connect(token);
            if (!self)
                co_return;
            // The status has been authenticated since the offline start, so this only swaps the
            // remembered user for the one the service returned and clears any error.
            _setState(m_state.copyWith({.user = *user}));
            co_return;
        }
        logger().fine(QStringLiteral("Service still unreachable: %1").arg(why));
        // The waits run 2000, 4000 and 8000 ms; the next doubling gives 16000, which is capped at
        // 15000, and it stays there.
        delay = std::min<qint64>(delay * 2, kRetryMaxMs);
    }
}

QCoro::Task<> AuthNotifier::login(QString username, QString password)
{
    QPointer<AuthNotifier> self(this);
    // Resetting the extras keeps a frozen-account hint from an earlier attempt from showing on
    // this one. The old error goes too, since copyWith clears what is not given.
    _setState(m_state.copyWith({.isLoading = true, .loginExtras = LoginExtras{}}));

    // Every path that reaches the end of the function fills this in, so the state is published in
    // one place and the dereference there is valid.
    std::optional<AuthState> next;
    try {
        const QJsonObject response = co_await m_api->login(username, password);
        if (!self)
            co_return;
        const UserModel user = co_await _acceptSession(response);
        if (!self)
            co_return;
        // Only a JSON true counts; the string "true", the number 1 or a missing field all mean no
        // activation is needed.
        const bool activation = json::field(response, QStringLiteral("activationRequired")) == QJsonValue(true);
        LoginExtras extras;
        extras.activationRequired = activation;
        // Derived from m_state after the waits, not from a copy taken before them, so changes made
        // meanwhile are carried over.
        next = m_state.copyWith(
            {.status = AuthStatus::authenticated, .user = user, .isLoading = false, .loginExtras = extras});
    } catch (const ApiException& e) {
        if (!self)
            co_return;
        const QJsonValue body = e.body();
        // A frozen account is reported through the extras and sets no error text. A 403 with
        // another code goes to the next branch and shows the body's message, or the general
        // sign-in text if it has none.
        if (e.kind() == ApiException::Kind::Http && e.status() == 403 && body.isObject()
            && json::field(body.toObject(), QStringLiteral("error")) == QJsonValue(kAccountFrozen)) {
            LoginExtras extras;
            extras.accountFrozen = true;
            const QJsonValue email = json::field(body.toObject(), QStringLiteral("email"));
            // The address is optional: if it is missing or not a string, frozenEmail stays unset
            // and the property reads "".
            if (email.isString())
                extras.frozenEmail = email.toString();
            next = m_state.copyWith({.isLoading = false, .loginExtras = extras});
        } else if (body.isObject()) {
            next = m_state.copyWith({.error = bodyMessageOr(body.toObject(), kLoginFailed), .isLoading = false});
        } else {
            next = m_state.copyWith({.error = kNetworkError, .isLoading = false});
        }
    } catch (const std::exception& e) {
        // A malformed success response or a failing hub: never leave the screen spinning.
        logger().warning(QStringLiteral("Sign-in failed: %1").arg(QString::fromUtf8(e.what())));
        if (!self)
            co_return;
        next = m_state.copyWith({.error = kNetworkError, .isLoading = false});
    }
    if (self)
        _setState(*next);
}

QCoro::Task<> AuthNotifier::registerUser(QString username, QString displayName, QString email, QString password)
{
    QPointer<AuthNotifier> self(this);
    // Clears the previous error, but leaves loginExtras as the last sign-in attempt set them.
    _setState(m_state.copyWith({.isLoading = true}));

    std::optional<AuthState> next;
    try {
        const QJsonObject response = co_await m_api->registerUser(username, displayName, email, password);
        if (!self)
            co_return;
        const UserModel user = co_await _acceptSession(response);
        if (!self)
            co_return;
        next = m_state.copyWith({.status = AuthStatus::authenticated, .user = user, .isLoading = false});
    } catch (const ApiException& e) {
        if (!self)
            co_return;
        QString text;
        // These two statuses use fixed texts even if the body has a message of its own. For others
        // the body's message is used, and an answer without an object body counts as a network
        // error.
        if (e.status() == 429)
            text = kRegisterQuotaFull;
        else if (e.status() == 409)
            text = kRegisterConflict;
        else if (e.body().isObject())
            text = bodyMessageOr(e.body().toObject(), kRegisterFailed);
        else
            text = kNetworkError;
        next = m_state.copyWith({.error = text, .isLoading = false});
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("Registration failed: %1").arg(QString::fromUtf8(e.what())));
        if (!self)
            co_return;
        next = m_state.copyWith({.error = kNetworkError, .isLoading = false});
    }
    if (self)
        _setState(*next);
}

QCoro::Task<> AuthNotifier::logout()
{
    QPointer<AuthNotifier> self(this);
    // A failing disconnect is only logged, because the steps that forget the token must still run.
    try {
        co_await m_hub->disconnect();
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("Failed to close the hub connection: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self)
        co_return;
    // The service revokes the token (a bounded wait); failed or not, everything local goes below.
    if (m_api->cachedToken())
        co_await m_api->revokeToken();
    if (!self)
        co_return;
    try {
        co_await m_api->deleteToken();
    } catch (const std::exception& e) {
        // skip_auto_login below still keeps this sign-out across a restart.
        logger().warning(QStringLiteral("Failed to delete the stored token: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self)
        co_return;
    Preferences::setBool(skipKey(), true);
    // A fresh state drops the user, the error and the sign-in hints together.
    AuthState signedOut;
    signedOut.status = AuthStatus::unauthenticated;
    _setState(signedOut);
}

// Dropping the returned task does not cancel it: a QCoro task starts at once and runs to its end
// without being awaited.
void AuthNotifier::requestLogin(const QString& username, const QString& password) { login(username, password); }

void AuthNotifier::requestRegister(const QString& username, const QString& displayName, const QString& email,
                                   const QString& password)
{
    registerUser(username, displayName, email, password);
}

void AuthNotifier::requestLogout() { logout(); }

void AuthNotifier::clearError()
{
    // Without an error there is nothing to clear, and the check spares listeners a needless
    // stateChanged().
    if (m_state.error)
        _setState(m_state.copyWith());
}

} // namespace lv
