/*
 * Holds the card picked in the settings sheet apart from the mode in effect until the user saves.
 * Reads go through selected(), which prefers the pick and otherwise follows the notifier. Saving
 * sends that mode through the notifier, then either closes the sheet or reports the failure and
 * leaves it open.
 */
#include "features/todo/providers/todo_settings_form.h"

#include "features/todo/providers/todo_settings_provider.h"
#include "services/api_error.h"

#include <QVariantMap>

namespace lv {

namespace {
QString str(const char* s) { return QString::fromUtf8(s); }
}

TodoSettingsForm::TodoSettingsForm(QObject* parent) : QObject(parent) {}

void TodoSettingsForm::setSettings(TodoSettingsNotifier* settings)
{
    m_settings = settings;
    // While no card is picked, the selection follows the notifier's mode, so its changes are
    // passed on as selectedChanged.
    if (settings)
        connect(settings, &TodoSettingsNotifier::stateChanged, this, &TodoSettingsForm::selectedChanged);
    emit selectedChanged();
}

int TodoSettingsForm::selected() const
{
    // For example, with wire value 1 in effect and no pick the result is 1; a pick hides it until
    // reset(). Without settings the result is 0.
    if (m_selected)
        return todoAuthModeWire(*m_selected);
    return m_settings ? m_settings->modeValue() : 0;
}

QVariantList TodoSettingsForm::options() const
{
    QVariantList out;
    for (TodoAuthMode m : {TodoAuthMode::Global, TodoAuthMode::Individual})
        out.append(QVariantMap{{str("value"), todoAuthModeWire(m)},
                               {str("name"), todoAuthModeName(m)},
                               {str("description"), todoAuthModeDescription(m)},
                               {str("isDefault"), m == TodoAuthMode::Global}});
    return out;
}

QString TodoSettingsForm::summary() const
{
    const TodoAuthMode m = todoAuthModeFromWire(selected());
    return str("当前生效：") + todoAuthModeName(m) + str("（") + todoAuthModeShort(m) + str("）");
}

void TodoSettingsForm::select(int value)
{
    m_selected = todoAuthModeFromWire(value);
    emit selectedChanged();
}

void TodoSettingsForm::reset()
{
    if (!m_selected)
        return;
    m_selected.reset();
    emit selectedChanged();
}

void TodoSettingsForm::retry()
{
    if (m_settings)
        m_settings->load();
}

void TodoSettingsForm::save() { _save(); }

QCoro::Task<> TodoSettingsForm::_save()
{
    // A second press during a running save is ignored, so one form has at most one request out.
    if (m_saving || !m_settings)
        co_return;
    m_saving = true;
    emit savingChanged();
    // Fixed before the wait, so picking another card meanwhile does not alter what is being saved.
    const TodoAuthMode mode = todoAuthModeFromWire(selected());
    QPointer<TodoSettingsForm> self(this);
    QString failure;
    bool failed = false;
    try {
        // The specific handler must come first, or the std::exception one would take API errors
        // and lose their toString() text.
        co_await m_settings->setAuthMode(mode);
    } catch (const ApiException& e) {
        failed = true;
        failure = e.toString();
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    m_saving = false;
    emit savingChanged();
    // The pick is kept on failure, so pressing save again sends the same mode.
    if (failed) {
        emit message(str("保存失败：") + failure, 4000, true);
        co_return;
    }
    emit closeRequested();
    emit message(str("授权设置已保存"), 2000, false);
}

} // namespace lv
