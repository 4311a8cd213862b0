#pragma once
// TodoSettingsNotifier: the authorisation mode of the shared todo list, read once when created and
// again on request, and changed by the user.

#include "features/todo/models/todo_task.h"
#include "features/todo/services/todo_api_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

namespace lv {

class ApiService;

class TodoSettingsNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasData READ hasData NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // The wire value of the mode in effect (0 while there is none).
    Q_PROPERTY(int mode READ modeValue NOTIFY stateChanged)
public:
    // api is not owned and must outlive the holder. Loads at once.
    explicit TodoSettingsNotifier(ApiService* api, QObject* parent = nullptr);

    bool isLoading() const { return !m_mode && m_error.isEmpty(); }
    bool hasData() const { return m_mode.has_value(); }
    QString errorText() const { return m_mode ? QString() : m_error; }
    std::optional<TodoAuthMode> mode() const { return m_mode; }
    int modeValue() const { return m_mode ? todoAuthModeWire(*m_mode) : 0; }

    QCoro::Task<> load();
    // Publishes the mode once the server took it; a failure changes nothing and is passed on.
    QCoro::Task<> setAuthMode(TodoAuthMode mode);

signals:
    void stateChanged();

private:
    TodoApiService m_todoApi;
    std::optional<TodoAuthMode> m_mode;
    QString m_error;
};

} // namespace lv
