/*
 * Adds shape checks and sign-out on top of request(). requestObject() and requestArray() turn an
 * answer of the wrong JSON type into a Type failure. revokeToken() races logout() against a timer,
 * with the outcome shared between the two coroutines.
 */
#include "services/api_service.h"

#include "shared/clock.h"
#include "shared/logger.h"

#include <QCoro/QCoroSignal>

namespace lv {

QJsonObject MediaItemPayload::toJson() const
{
    // Unset fields are left out rather than sent as null; a set but empty string is still written.
    QJsonObject o;
    if (mediaUrl)
        o.insert(QStringLiteral("mediaUrl"), *mediaUrl);
    if (mediaBytes)
        o.insert(QStringLiteral("mediaBytes"), double(*mediaBytes));
    if (mediaMime)
        o.insert(QStringLiteral("mediaMime"), *mediaMime);
    if (mediaFileName)
        o.insert(QStringLiteral("mediaFileName"), *mediaFileName);
    return o;
}

ApiService::~ApiService() = default;

// Only builds the exception; the callers throw it. The body goes along for diagnosis.
ApiException ApiService::typeError(const QJsonValue& body, const QString& expected, const QString& what)
{
    return ApiException(ApiException::Kind::Type, std::nullopt, body,
                        QStringLiteral("expected a JSON %1 from %2").arg(expected, what));
}

// Parameters are taken by value because a coroutine outlives the full expression that called it,
// and references could dangle after the first suspension.
QCoro::Task<QJsonObject> ApiService::requestObject(QByteArray verb, QString path, QUrlQuery query,
                                                   std::optional<QJsonValue> body)
{
    const QJsonValue v = co_await request(verb, path, query, body);
    if (!v.isObject())
        throw typeError(v, QStringLiteral("object"), path);
    co_return v.toObject();
}

QCoro::Task<QJsonArray> ApiService::requestArray(QByteArray verb, QString path, QUrlQuery query,
                                                 std::optional<QJsonValue> body)
{
    const QJsonValue v = co_await request(verb, path, query, body);
    if (!v.isArray())
        throw typeError(v, QStringLiteral("array"), path);
    co_return v.toArray();
}

QCoro::Task<> ApiService::logout()
{
    // The answer is ignored, so any body is accepted and only a failed request throws.
    co_await request(QByteArrayLiteral("POST"), QStringLiteral("/api/auth/logout"));
}

namespace {

// Runs api->logout() and reports its outcome through outcome and the timer's timeout (the wake-up
// of the waiting revokeToken()), unless the wait is over already.
QCoro::Task<> runLogout(ApiService* api, std::shared_ptr<Timer> wake, std::shared_ptr<std::optional<bool>> outcome)
{
    bool revoked = false;
    try {
        co_await api->logout();
        revoked = true;
    } catch (const std::exception& e) {
        Logger(QStringLiteral("ApiService")).warning(QStringLiteral("Sign-out on the server failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (*outcome)
        co_return; // the caller stopped waiting
    *outcome = revoked;
    // The outcome is set before this signal, since revokeToken() may resume inside the emit and
    // reads it straight away. Stopping the timer first prevents a second timeout.
    wake->stop();
    emit wake->timeout();
}

} // namespace

QCoro::Task<bool> ApiService::revokeToken(qint64 waitMs)
{
    // Shared with runLogout(), which may still need the timer after this function has returned.
    // deleteLater() leaves the deletion to the event loop.
    std::shared_ptr<Timer> wake(Clock::instance().createTimer(nullptr), [](Timer* t) { t->deleteLater(); });
    wake->setSingleShot(true);
    auto outcome = std::make_shared<std::optional<bool>>();
    // Started before runLogout(), which may finish at once and must then find a running timer to
    // stop.
    wake->start(waitMs);
    auto running = runLogout(this, wake, outcome); // goes on by itself when the wait ends first
    // A QCoro task runs immediately up to its first suspension. If the sign-out has already
    // finished, its signal has passed and the timer is stopped, so waiting here would never end.
    if (!*outcome)
        co_await qCoro(wake.get(), &Timer::timeout);
    // Setting false also tells runLogout() that the wait is over. With waitMs 3000 and an answer
    // after 4000 ms, the caller gets false at 3000 and the late answer changes nothing.
    if (!*outcome) {
        Logger(QStringLiteral("ApiService")).warning(QStringLiteral("Sign-out on the server: no answer within %1 ms").arg(waitMs));
        *outcome = false;
    }
    co_return **outcome;
}

} // namespace lv
