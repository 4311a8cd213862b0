/*
 * Caches the server's authorisation mode and signals when it changes. An empty m_mode means
 * nothing has been read or saved yet, and together with m_error it decides between loading, error
 * and data. Both coroutines check that the object still exists after their request.
 */
#include "features/todo/providers/todo_settings_provider.h"

#include "services/api_service.h"
#include "shared/logger.h"

#include <QPointer>

namespace lv {

namespace {

const Logger& settingsLog()
{
    static const Logger log(QStringLiteral("TodoSettingsNotifier"));
    return log;
}

} // namespace

TodoSettingsNotifier::TodoSettingsNotifier(ApiService* api, QObject* parent) : QObject(parent), m_todoApi(api)
{
    load();
}

QCoro::Task<> TodoSettingsNotifier::load()
{
    QPointer<TodoSettingsNotifier> self(this);
    try {
        const int value = co_await m_todoApi.getAuthMode();
        if (!self)
            co_return;
        m_mode = todoAuthModeFromWire(value);
        m_error.clear();
        emit stateChanged();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        const auto* api = dynamic_cast<const ApiException*>(&e);
        settingsLog().warning(QStringLiteral("Failed to load todo settings: ")
                              + (api ? api->toString() : QString::fromUtf8(e.what())));
        // A failed reload leaves the known mode in effect and is only logged; the error is
        // published only while there is no mode.
        if (!m_mode) {
            m_error = describeTodoError(e);
            emit stateChanged();
        }
    }
}

QCoro::Task<> TodoSettingsNotifier::setAuthMode(TodoAuthMode mode)
{
    QPointer<TodoSettingsNotifier> self(this);
    const int value = todoAuthModeWire(mode);
    // Awaited before any member changes, so an exception leaves here with the old mode intact.
    co_await m_todoApi.updateAuthMode(value);
    if (!self)
        co_return;
    m_mode = mode;
    m_error.clear();
    emit stateChanged();
    settingsLog().info(QStringLiteral("Todo authMode updated: ") + QString::number(value));
}

} // namespace lv
