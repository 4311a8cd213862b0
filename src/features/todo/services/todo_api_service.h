#pragma once
// TodoApiService: the todo endpoints of the server, sent through the application's REST client
// (same origin, token and headers). describeTodoError: the text shown for a failed todo request.

#include "features/todo/models/todo_task.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <exception>
#include <optional>

namespace lv {

class ApiService;

class TodoApiService {
public:
    // api is not owned and must outlive the service.
    explicit TodoApiService(ApiService* api) : m_api(api) {}

    // GET /api/todos?status=all: the object elements of the answer (none when it is no array).
    QCoro::Task<QList<QJsonObject>> getTodos();
    QCoro::Task<QJsonObject> createTodo(QString title, std::optional<QString> notes, std::optional<QDateTime> dueDate,
                                        int priority);
    // notes: null when clearNotes or not given; dueDate: null when clearDueDate, else sent only when given.
    QCoro::Task<QJsonObject> updateTodo(QString id, QString title, std::optional<QString> notes, bool clearNotes,
                                        std::optional<QDateTime> dueDate, bool clearDueDate, int priority);
    QCoro::Task<> deleteTodo(QString id);
    QCoro::Task<TodoTask> setStatus(QString id, QString status, std::optional<QString> notes = std::nullopt);
    QCoro::Task<> setCompleted(QString id, bool completed);
    QCoro::Task<int> getAuthMode();
    QCoro::Task<> updateAuthMode(int value);

    // The bodies as sent (for the operations above and their tests).
    static QJsonObject createBody(const QString& title, const std::optional<QString>& notes,
                                  const std::optional<QDateTime>& dueDate, int priority);
    static QJsonObject updateBody(const QString& title, const std::optional<QString>& notes, bool clearNotes,
                                  const std::optional<QDateTime>& dueDate, bool clearDueDate, int priority);
    // The authMode of a settings answer: a number truncated, else its text as an integer, else 0.
    static int readAuthMode(const QJsonObject& body);

private:
    QCoro::Task<QJsonObject> object(QByteArray verb, QString path, std::optional<QJsonValue> body);
    ApiService* m_api;
};

// The reason of a failed todo operation as the user reads it.
QString describeTodoError(const std::exception& error);

} // namespace lv
