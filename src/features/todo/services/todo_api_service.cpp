#include "features/todo/services/todo_api_service.h"

#include "models/iso_date_time.h"
#include "services/api_service.h"
#include "shared/json_util.h"

#include <QUrlQuery>
#include <cmath>

namespace lv {

namespace {

QString str(const char* s) { return QString::fromUtf8(s); }
// The id is percent-encoded so that it stays one path segment: "a/b" becomes "a%2Fb" instead of
// adding a level to the path.
QString todoPath(const QString& id) { return str("/api/todos/") + QString::fromUtf8(QUrl::toPercentEncoding(id)); }

} // namespace

QJsonObject TodoApiService::createBody(const QString& title, const std::optional<QString>& notes,
                                       const std::optional<QDateTime>& dueDate, int priority)
{
    QJsonObject body{{str("title"), title}, {str("priority"), priority}};
    // Absent and empty notes both leave the key out; text made only of spaces is still sent.
    if (notes && !notes->isEmpty())
        body.insert(str("notes"), *notes);
    if (dueDate)
        body.insert(str("dueDate"), formatIsoUtc(*dueDate));
    return body;
}

QJsonObject TodoApiService::updateBody(const QString& title, const std::optional<QString>& notes, bool clearNotes,
                                       const std::optional<QDateTime>& dueDate, bool clearDueDate, int priority)
{
    QJsonObject body{{str("title"), title}, {str("priority"), priority}};
    // Unlike in createBody, the key is present in every update. A caller that means to keep the
    // notes has to pass them again, because leaving them out sends null. Empty text without
    // clearNotes goes out as an empty string.
    body.insert(str("notes"), clearNotes || !notes ? QJsonValue() : QJsonValue(*notes));
    // clearDueDate wins over a date given with it. With neither, the key is left out altogether,
    // which is a different message from null.
    if (clearDueDate)
        body.insert(str("dueDate"), QJsonValue());
    else if (dueDate)
        body.insert(str("dueDate"), formatIsoUtc(*dueDate));
    return body;
}

int TodoApiService::readAuthMode(const QJsonObject& body)
{
    const QJsonValue v = json::field(body, str("authMode"));
    if (v.isDouble()) {
        // Converting a double outside the range of int is undefined in C++, so infinities, NaN and
        // magnitudes from 2.0e9 up become 0 before the cast. Within the range the fraction is
        // dropped towards zero: 1.9 gives 1 and -1.9 gives -1.
        const double d = v.toDouble();
        return std::isfinite(d) && std::fabs(d) < 2.0e9 ? int(std::trunc(d)) : 0;
    }
    // Absent and null give 0, as unreadable text does below, so the caller cannot tell these cases
    // from a real 0.
    if (v.isNull() || v.isUndefined())
        return 0;
    bool ok = false;
    // The whole text has to be a decimal integer: "2" gives 2, while "2.5" fails the conversion
    // and gives 0.
    const int n = TodoTask::_text(v).toInt(&ok, 10);
    return ok ? n : 0;
}

// The parameters are taken by value because a coroutine keeps its own copies across the
// suspension; references to a caller's temporaries could dangle by the time the request resumes.
QCoro::Task<QJsonObject> TodoApiService::object(QByteArray verb, QString path, std::optional<QJsonValue> body)
{
    const QJsonValue v = co_await m_api->request(std::move(verb), std::move(path), QUrlQuery(), std::move(body));
    co_return v.isObject() ? v.toObject() : QJsonObject();
}

QCoro::Task<QList<QJsonObject>> TodoApiService::getTodos()
{
    QUrlQuery query;
    query.addQueryItem(str("status"), str("all"));
    const QJsonValue v = co_await m_api->request(QByteArray("GET"), str("/api/todos"), query);
    QList<QJsonObject> out;
    if (!v.isArray())
        co_return out;
    for (const QJsonValue& e : v.toArray())
        if (e.isObject())
            out.append(e.toObject());
    co_return out;
}

QCoro::Task<QJsonObject> TodoApiService::createTodo(QString title, std::optional<QString> notes,
                                                    std::optional<QDateTime> dueDate, int priority)
{
    const QJsonObject body = createBody(title, notes, dueDate, priority);
    co_return co_await object(QByteArray("POST"), str("/api/todos"), QJsonValue(body));
}

QCoro::Task<QJsonObject> TodoApiService::updateTodo(QString id, QString title, std::optional<QString> notes,
                                                    bool clearNotes, std::optional<QDateTime> dueDate,
                                                    bool clearDueDate, int priority)
{
    const QJsonObject body = updateBody(title, notes, clearNotes, dueDate, clearDueDate, priority);
    co_return co_await object(QByteArray("PUT"), todoPath(id), QJsonValue(body));
}

QCoro::Task<> TodoApiService::deleteTodo(QString id)
{
    co_await m_api->request(QByteArray("DELETE"), todoPath(id));
}

QCoro::Task<TodoTask> TodoApiService::setStatus(QString id, QString status, std::optional<QString> notes)
{
    QJsonObject body;
    body.insert(str("status"), status);
    // Only the presence of notes counts here, so empty notes are sent, whereas createBody drops
    // them.
    if (notes)
        body.insert(str("notes"), *notes);
    const QJsonObject answer = co_await object(QByteArray("PATCH"), todoPath(id) + str("/status"), QJsonValue(body));
    co_return TodoTask::fromJson(answer);
}

QCoro::Task<> TodoApiService::setCompleted(QString id, bool completed)
{
    // Kept out of the awaited expression: GCC 12 mis-destroys temporaries of a conditional there.
    const QString status = completed ? str("completed") : str("open");
    // The task read from the answer is discarded, but an exception from the request still reaches
    // the caller.
    co_await setStatus(std::move(id), status);
}

QCoro::Task<int> TodoApiService::getAuthMode()
{
    const QJsonObject answer = co_await object(QByteArray("GET"), str("/api/todos/settings"), std::nullopt);
    co_return readAuthMode(answer);
}

QCoro::Task<> TodoApiService::updateAuthMode(int value)
{
    const QJsonObject body{{str("authMode"), value}};
    co_await m_api->request(QByteArray("PUT"), str("/api/todos/settings"), QUrlQuery(), QJsonValue(body));
}

QString describeTodoError(const std::exception& error)
{
    // The cast gives null for exceptions of other types. Those, and API errors of a kind not
    // listed here, are shown by their own description; only HTTP, connection and timeout failures
    // go on to the answer's body and status.
    const auto* api = dynamic_cast<const ApiException*>(&error);
    const bool httpClient = api
        && (api->kind() == ApiException::Kind::Http || api->kind() == ApiException::Kind::Connection
            || api->kind() == ApiException::Kind::Timeout);
    if (!httpClient) {
        const QString text = api ? api->description() : QString::fromUtf8(error.what());
        return text.isEmpty() ? str("未知错误") : text;
    }
    if (api->body().isObject()) {
        const QJsonObject body = api->body().toObject();
        // Keys are tried in this order, and absent or null ones are passed over. The first key
        // with a value ends the search even if its text is blank: with "message" set to " " and
        // "error" set to "x", the status text below is used, not "x".
        for (const char* key : {"message", "Message", "error", "Error"}) {
            const QJsonValue v = body.value(QString::fromLatin1(key));
            if (v.isUndefined() || v.isNull())
                continue;
            const QString text = TodoTask::_text(v).trimmed();
            if (!text.isEmpty())
                return text;
            break;
        }
    }
    // The status is optional, so it has to be tested before the dereferences below. A 500 without
    // a usable body reads 请求失败（HTTP 500）.
    if (!api->status())
        return str("网络连接失败");
    if (*api->status() == 403)
        return str("没有权限执行该操作");
    return str("请求失败（HTTP ") + QString::number(*api->status()) + str("）");
}

} // namespace lv
