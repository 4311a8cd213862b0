/*
 * Answers REST calls in tests from a script instead of a network, and logs each call made. An
 * endpoint packs its arguments and a readable text, then goes through call(), which logs, runs the
 * observer, waits at a gate if there is one, and only then picks the answer. The script is keyed
 * by operation name and shared by the scripting methods and the engine, so it can still change
 * while a call is held. An endpoint without an answer fails the test, except logout and the token
 * methods, which then just log and do their default work.
 */
#include "fake_api.h"

#include "platform/secure_store.h"

#include <QCoro/QCoroSignal>
#include <QTest>
#include <memory>

namespace lvtest {

namespace {

// Plain conversions: GCC rejects QStringLiteral's static arrays inside some coroutine bodies.
QString str(const char* t) { return QString::fromUtf8(t); }

// The arguments of a call; made here, not in the coroutines (GCC mishandles braced lists there).
template <class... T>
QVariantList vars(const T&... v)
{
    // Each argument keeps its own C++ type inside the variant, so an optional string must be read
    // back as std::optional<QString>, not as QString.
    return QVariantList{QVariant::fromValue(v)...};
}

QString optText(const std::optional<QString>& v) { return v ? *v : str("-"); }

} // namespace

FakeApi::FakeApi(QString origin, QObject* parent) : lv::ApiService(parent), m_origin(std::move(origin)) {}

FakeApi::~FakeApi() = default;

lv::ApiException FakeApi::http(int status, QJsonValue body)
{
    return lv::ApiException(lv::ApiException::Kind::Http, status, body, str("HTTP %1").arg(status));
}

lv::ApiException FakeApi::unreachable()
{
    return lv::ApiException(lv::ApiException::Kind::Connection, std::nullopt, QJsonValue(),
                            str("Connection refused"));
}

// ---- scripting -----------------------------------------------------------------------------------

void FakeApi::answer(const QString& op, QJsonValue value)
{
    // Only the standing answer and the handler are replaced. Queued answers, the observer and the
    // gate of the operation stay, and queued answers still go first.
    Script& s = m_scripts[op];
    s.standing = Scripted{std::move(value), std::nullopt};
    s.handler = {};
}

void FakeApi::fail(const QString& op, lv::ApiException failure)
{
    Script& s = m_scripts[op];
    s.standing = Scripted{QJsonValue(), std::move(failure)};
    s.handler = {};
}

void FakeApi::handle(const QString& op, Handler handler)
{
    Script& s = m_scripts[op];
    // answer(), fail() and handle() each clear the other kind, so the last one called decides.
    s.standing.reset();
    s.handler = std::move(handler);
}

// Queued answers are used once each, in order, ahead of the handler or standing answer. With A and
// B queued and C standing, four calls get A, B, C, C; without C the third call is unanswered.
void FakeApi::queue(const QString& op, QJsonValue value) { m_scripts[op].queued.append(Scripted{std::move(value), std::nullopt}); }

void FakeApi::queueFailure(const QString& op, lv::ApiException failure)
{
    m_scripts[op].queued.append(Scripted{QJsonValue(), std::move(failure)});
}

void FakeApi::observe(const QString& op, Observer observer) { m_scripts[op].observer = std::move(observer); }

// A gate alone does not make an operation scripted. logout and the token methods reach call(), and
// so the gate, only if an answer is set too, which is why a held logout needs both answer() and
// hold().
void FakeApi::hold(const QString& op, std::function<Gate*()> gate) { m_scripts[op].gate = std::move(gate); }

void FakeApi::hold(const QString& op, Gate* gate)
{
    // The gate is not owned. Once it is deleted the pointer reads null, and later calls pass
    // without waiting.
    QPointer<Gate> g(gate);
    hold(op, [g]() -> Gate* { return g.data(); });
}

// Drops everything kept for the operation, including its observer and gate.
void FakeApi::forget(const QString& op) { m_scripts.remove(op); }

// ---- what happened -------------------------------------------------------------------------------

QStringList FakeApi::texts() const
{
    QStringList out;
    for (const auto& c : m_log)
        out << c.text;
    return out;
}

QStringList FakeApi::texts(const QString& op) const
{
    QStringList out;
    for (const auto& c : m_log)
        if (c.op == op)
            out << c.text;
    return out;
}

int FakeApi::count(const QString& op) const { return int(texts(op).size()); }

QList<ApiCall> FakeApi::callsOf(const QString& op) const
{
    QList<ApiCall> out;
    for (const auto& c : m_log)
        if (c.op == op)
            out << c;
    return out;
}

// ---- the engine ----------------------------------------------------------------------------------

bool FakeApi::isScripted(const QString& op) const
{
    const auto it = m_scripts.constFind(op);
    // Observers and gates do not count here. When the last queued answer is taken and nothing else
    // is set, the operation is unscripted again.
    return it != m_scripts.cend() && (!it->queued.isEmpty() || it->standing || it->handler);
}

void FakeApi::unexpectedCall(const ApiCall& c)
{
    const QString text = str("REST call the test did not expect: ") + c.text;
    m_unexpected << c.text;
    // qFail records the failure but returns, so the throw is what ends the call. answerOf relies
    // on this never returning, as it dereferences the script entry next.
    QTest::qFail(qPrintable(text), __FILE__, __LINE__);
    throw UnexpectedApiCall(text.toStdString());
}

QJsonValue FakeApi::answerOf(const ApiCall& c)
{
    const auto it = m_scripts.find(c.op);
    if (it == m_scripts.end() || (it->queued.isEmpty() && !it->standing && !it->handler))
        unexpectedCall(c);
    if (!it->queued.isEmpty()) {
        // Taken off the queue before the failure check, so a queued failure is also used up by one
        // call.
        const Scripted r = it->queued.takeFirst();
        if (r.failure)
            throw *r.failure;
        return r.value;
    }
    if (it->handler) {
        const Handler h = it->handler; // a copy: the handler may change the script
        return h(c);
    }
    // With the queue empty and no handler, the first check guarantees that a standing answer
    // exists.
    if (it->standing->failure)
        throw *it->standing->failure;
    return it->standing->value;
}

QCoro::Task<QJsonValue> FakeApi::call(QString op, QVariantList args, QString text)
{
    // Logged before any waiting, so a test can see that a held call has arrived. The observer runs
    // here too, early enough to set the gate or answer for this same call.
    const ApiCall c = note(op, std::move(args), std::move(text));
    // Copied out of the map, since the gate function or code running during the wait may change
    // the scripts and invalidate the iterator.
    std::function<Gate*()> gate;
    if (const auto it = m_scripts.constFind(op); it != m_scripts.cend())
        gate = it->gate;
    if (gate) {
        // The fake may be deleted while the call is suspended; without this check answerOf would
        // run on a destroyed object.
        QPointer<FakeApi> self(this);
        if (QPointer<Gate> g = gate(); g && !g->isOpen()) {
            // Waits through a relay of its own: a gate may be deleted right after it opens, and a
            // queued wake-up bound to the gate itself would then never arrive.
            const auto relay = std::make_unique<Gate>();
            QObject::connect(g.data(), &Gate::opened, relay.get(), &Gate::open);
            // Deleting a gate that never opened also releases the call, which would otherwise wait
            // forever.
            QObject::connect(g.data(), &QObject::destroyed, relay.get(), &Gate::open);
            co_await qCoro(relay.get(), &Gate::opened);
        }
        if (!self)
            throw UnexpectedApiCall("the fake REST client went away during a held call");
    }
    co_return answerOf(c);
}

QCoro::Task<QJsonObject> FakeApi::callObject(QString op, QVariantList args, QString text)
{
    const QJsonValue v = co_await call(op, std::move(args), std::move(text));
    // An empty object passes, but null or an array is reported as a type error, even though the
    // call itself was answered.
    if (!v.isObject())
        throw typeError(v, str("object"), op);
    co_return v.toObject();
}

// ---- tokens --------------------------------------------------------------------------------------

ApiCall FakeApi::note(QString op, QVariantList args, QString text)
{
    ApiCall c{std::move(op), std::move(args), std::move(text)};
    record(c);
    return c;
}

void FakeApi::record(ApiCall& c)
{
    // Counted before the append, so turns start at 0: the second logged call of an operation has
    // turn 1.
    c.turn = count(c.op);
    m_log.append(c);
    if (const auto it = m_scripts.constFind(c.op); it != m_scripts.cend() && it->observer) {
        // A copy, because the observer may replace or forget its own script while it runs.
        const Observer o = it->observer;
        o(c);
    }
}

QCoro::Task<std::optional<QString>> FakeApi::loadToken()
{
    std::optional<QString> token = storedToken;
    if (isScripted(str("loadToken"))) {
        const QJsonValue v = co_await call(str("loadToken"), QVariantList(), str("loadToken"));
        // Any scripted answer that is not a string, such as null, means there is no token.
        token = v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    } else {
        note(str("loadToken"), QVariantList(), str("loadToken"));
        if (m_tokenStore)
            token = co_await m_tokenStore->read(str("auth_token"));
    }
    // Set last, so a scripted failure or a failing read leaves the previous cached token in place.
    m_cachedToken = token;
    co_return token;
}

QCoro::Task<> FakeApi::saveToken(QString token)
{
    // The cache changes before anything can fail. A scripted failure then leaves the new token
    // cached but not stored; a scripted success has its value ignored and the token is stored as
    // usual.
    m_cachedToken = token;
    if (isScripted(str("saveToken")))
        co_await call(str("saveToken"), vars(token), str("saveToken"));
    else
        note(str("saveToken"), vars(token), str("saveToken"));
    if (m_tokenStore)
        co_await m_tokenStore->write(str("auth_token"), token);
    else
        storedToken = token;
}

QCoro::Task<> FakeApi::deleteToken()
{
    m_cachedToken.reset();
    if (isScripted(str("deleteToken")))
        co_await call(str("deleteToken"), QVariantList(), str("deleteToken"));
    else
        note(str("deleteToken"), QVariantList(), str("deleteToken"));
    if (!m_tokenStore) {
        storedToken.reset();
        co_return;
    }
    // co_await is not allowed inside a catch block, so the failure is remembered and handled after
    // it.
    bool firstFailed = false;
    try {
        co_await m_tokenStore->remove(str("auth_token"));
    } catch (const lv::SecureStoreError&) {
        firstFailed = true;
    }
    if (firstFailed) {
        // The entry is overwritten before the second removal. An error from either step reaches
        // the caller.
        co_await m_tokenStore->write(str("auth_token"), QString());
        co_await m_tokenStore->remove(str("auth_token"));
    }
}

// ---- endpoints -----------------------------------------------------------------------------------

QCoro::Task<QJsonObject> FakeApi::login(QString username, QString password)
{
    co_return co_await callObject(str("login"), vars(username, password),
                                  str("login %1 %2").arg(username, password));
}

QCoro::Task<QJsonObject> FakeApi::registerUser(QString username, QString displayName, QString email, QString password)
{
    co_return co_await callObject(str("registerUser"), vars(username, displayName, email, password),
                                  str("registerUser %1|%2|%3|%4").arg(username, displayName, email, password));
}

QCoro::Task<> FakeApi::resendActivation(QString email)
{
    // The answer's value is dropped, so any scripted value counts as success and only a failure is
    // noticed.
    co_await call(str("resendActivation"), vars(email), str("resendActivation ") + email);
}

QCoro::Task<> FakeApi::forgotPassword(QString email)
{
    co_await call(str("forgotPassword"), vars(email), str("forgotPassword ") + email);
}

QCoro::Task<QJsonObject> FakeApi::getQuota()
{
    co_return co_await callObject(str("getQuota"), QVariantList(), str("getQuota"));
}

QCoro::Task<QJsonObject> FakeApi::getProfile()
{
    co_return co_await callObject(str("getProfile"), QVariantList(), str("getProfile"));
}

QCoro::Task<> FakeApi::logout()
{
    // Signing out needs no script: without one the call is logged and succeeds.
    if (isScripted(str("logout")))
        co_await call(str("logout"), QVariantList(), str("logout"));
    else
        note(str("logout"), QVariantList(), str("logout"));
}

QCoro::Task<QJsonArray> FakeApi::getAgents()
{
    const QJsonValue v = co_await call(str("getAgents"), QVariantList(), str("getAgents"));
    if (!v.isArray())
        throw typeError(v, str("array"), str("getAgents"));
    co_return v.toArray();
}

QCoro::Task<QJsonObject> FakeApi::getAgent(QString id)
{
    co_return co_await callObject(str("getAgent"), vars(id), str("getAgent ") + id);
}

QCoro::Task<QJsonObject> FakeApi::updateAgent(QString id, QString name, std::optional<QString> description)
{
    co_return co_await callObject(str("updateAgent"), vars(id, name, description),
                                  str("updateAgent %1 %2 %3").arg(id, name, optText(description)));
}

QCoro::Task<> FakeApi::deleteAgent(QString id)
{
    co_await call(str("deleteAgent"), vars(id), str("deleteAgent ") + id);
}

QCoro::Task<QJsonObject> FakeApi::regenerateKey(QString id)
{
    co_return co_await callObject(str("regenerateKey"), vars(id), str("regenerateKey ") + id);
}

QCoro::Task<QJsonObject> FakeApi::bindPairingCode(std::optional<QString> agentId, QString code)
{
    co_return co_await callObject(str("bindPairingCode"), vars(agentId, code),
                                  str("bindPairingCode %1 %2").arg(optText(agentId), code));
}

QCoro::Task<QJsonObject> FakeApi::getMessages(QString agentId, lv::MessagesQuery query)
{
    // The query is kept in the arguments only; the logged text names just the agent.
    co_return co_await callObject(str("getMessages"), vars(agentId, query),
                                  str("getMessages ") + agentId);
}

QCoro::Task<QJsonObject> FakeApi::sendMessage(QString agentId, QString content, lv::SendMessageOptions options)
{
    co_return co_await callObject(str("sendMessage"), vars(agentId, content, options),
                                  str("sendMessage %1 %2").arg(agentId, content));
}

QCoro::Task<QJsonObject> FakeApi::clearMessages(QString agentId)
{
    co_return co_await callObject(str("clearMessages"), vars(agentId), str("clearMessages ") + agentId);
}

QCoro::Task<QJsonObject> FakeApi::getUnreadCount()
{
    co_return co_await callObject(str("getUnreadCount"), QVariantList(), str("getUnreadCount"));
}

QCoro::Task<QJsonObject> FakeApi::uploadFile(lv::UploadFile file)
{
    const QString text = str("uploadFile ") + file.fileName;
    co_return co_await callObject(str("uploadFile"), vars(file), text);
}

QCoro::Task<QJsonObject> FakeApi::uploadFileWithProgress(lv::UploadFile file, std::function<void(double)> onProgress)
{
    const QString text = str("uploadFileWithProgress ") + file.fileName;
    // The progress callback is recorded, not called. A handler can take it from the call's
    // arguments to report progress.
    co_return co_await callObject(str("uploadFileWithProgress"),
                                  vars(file, onProgress), text);
}

QCoro::Task<QJsonValue> FakeApi::request(QByteArray verb, QString path, QUrlQuery query, std::optional<QJsonValue> body)
{
    // Both values go in through one arg() call, so a path containing %20 is not taken for a
    // placeholder. The query is left out, so a scripted route matches whatever its query.
    const QString text = str("request %1 %2").arg(QString::fromLatin1(verb), path);
    // A route may be scripted on its own ("request GET /api/todos"), else every request is "request".
    const QString op = isScripted(text) ? text : str("request");
    co_return co_await call(op, vars(verb, path, query, body), text);
}

void FakeApi::answerEmptyShell()
{
    // These are standing answers, so a test can call this first and then replace single ones with
    // answer() or fail().
    answer(str("getAgents"), QJsonArray());
    answer(str("getUnreadCount"), QJsonObject{{str("perAgent"), QJsonObject()}});
    answer(str("request GET /api/meetings"), QJsonArray());
    answer(str("request GET /api/todos"), QJsonArray());
    answer(str("request GET /api/todos/settings"), QJsonObject{{str("mode"), 0}});
}

} // namespace lvtest
