#include "features/todo/providers/todo_edit_form.h"

#include "features/todo/providers/todo_list_provider.h"
#include "features/todo/services/todo_api_service.h"
#include "features/todo/services/todo_rules.h"
#include "shared/clock.h"

#include <algorithm>
#include <exception>

namespace lv {

namespace {
QString str(const char* s) { return QString::fromUtf8(s); }
QDate today() { return Clock::instance().now().toLocalTime().date(); }
} // namespace

TodoEditForm::TodoEditForm(QObject* parent) : QObject(parent) {}

void TodoEditForm::setList(TodoListNotifier* list) { m_list = list; }

void TodoEditForm::openTask(const QString& id)
{
    const TodoTask* task = (m_list && !id.isEmpty()) ? m_list->find(id) : nullptr;
    m_task = task ? std::optional<TodoTask>(*task) : std::nullopt;
    m_due = task && task->dueDate ? std::optional<QDateTime>(task->dueDate->toLocalTime()) : std::nullopt;
    m_priority = task ? std::clamp(task->priority, 0, 2) : 1;
    emit taskChanged();
    emit dueChanged();
    emit priorityChanged();
}

QString TodoEditForm::sheetTitle() const
{
    if (readOnly())
        return str("任务详情");
    return isNew() ? str("新建任务") : str("编辑任务");
}

QString TodoEditForm::dueText() const { return m_due ? todoDueFullText(*m_due) : str("未设置"); }

void TodoEditForm::setPriority(int priority)
{
    if (readOnly() || priority < 0 || priority > 2 || priority == m_priority)
        return;
    m_priority = priority;
    emit priorityChanged();
}

QDateTime TodoEditForm::startValue() const
{
    return m_due ? *m_due : Clock::instance().now().toLocalTime().addSecs(24 * 3600);
}

QDateTime TodoEditForm::pickerStart() const { return QDateTime(startValue().date(), QTime(0, 0), Qt::LocalTime); }
QDateTime TodoEditForm::pickerFirst() const { return QDateTime(QDate(today().year() - 1, 1, 1), QTime(0, 0), Qt::LocalTime); }
QDateTime TodoEditForm::pickerLast() const { return QDateTime(QDate(today().year() + 5, 1, 1), QTime(0, 0), Qt::LocalTime); }
int TodoEditForm::pickerHour() const { return startValue().time().hour(); }
int TodoEditForm::pickerMinute() const { return startValue().time().minute(); }

void TodoEditForm::setDue(const QDate& day, int hour, int minute, bool withTime)
{
    if (readOnly() || !day.isValid())
        return;
    const QTime time = withTime ? QTime(std::clamp(hour, 0, 23), std::clamp(minute, 0, 59)) : QTime(0, 0);
    m_due = QDateTime(day, time, Qt::LocalTime);
    emit dueChanged();
}

void TodoEditForm::clearDue()
{
    if (readOnly() || !m_due)
        return;
    m_due.reset();
    emit dueChanged();
}

void TodoEditForm::setSaving(bool saving)
{
    if (saving == m_saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

QCoro::Task<bool> TodoEditForm::_persistFields(QString title, QString notes)
{
    const QString t = title.trimmed();
    if (t.isEmpty()) {
        emit message(str("请输入任务标题"), 4000, true);
        co_return false;
    }
    const QString n = notes.trimmed();
    const std::optional<QDateTime> dueUtc = m_due ? std::optional<QDateTime>(m_due->toUTC()) : std::nullopt;
    const std::optional<QString> notesOrNone = n.isEmpty() ? std::nullopt : std::optional<QString>(n);
    if (!m_task) {
        co_await m_list->createTodo(t, notesOrNone, dueUtc, m_priority);
    } else {
        const bool clearNotes = n.isEmpty();
        const bool clearDue = !m_due;
        co_await m_list->updateTodo(m_task->id, t, notesOrNone, clearNotes, dueUtc, clearDue, m_priority);
    }
    co_return true;
}

void TodoEditForm::save(const QString& title, const QString& notes) { _save(title, notes); }

QCoro::Task<> TodoEditForm::_save(QString title, QString notes)
{
    if (m_saving || !m_list || readOnly())
        co_return;
    setSaving(true);
    const bool wasNew = isNew();
    QPointer<TodoEditForm> self(this);
    bool stored = false;
    QString failure;
    try {
        stored = co_await _persistFields(title, notes);
    } catch (const std::exception& e) {
        failure = describeTodoError(e);
    }
    if (!self)
        co_return;
    setSaving(false);
    if (!failure.isEmpty()) {
        emit message(str("保存失败：") + failure, 4000, true);
        co_return;
    }
    if (!stored)
        co_return;
    emit closeRequested();
    emit message(wasNew ? str("任务已创建") : str("任务已更新"), 2000, false);
}

void TodoEditForm::performStatus(const QString& status, const QString& title, const QString& notes)
{
    _performStatus(status, title, notes);
}

QCoro::Task<> TodoEditForm::_performStatus(QString status, QString title, QString notes)
{
    if (m_saving || !m_list || !m_task || readOnly())
        co_return;
    setSaving(true);
    const QString id = m_task->id;
    QPointer<TodoEditForm> self(this);
    bool stored = false;
    QString failure;
    try {
        stored = co_await _persistFields(title, notes);
    } catch (const std::exception& e) {
        failure = describeTodoError(e);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty() || !stored) {
        setSaving(false);
        if (!failure.isEmpty())
            emit message(str("保存失败：") + failure, 4000, true);
        co_return;
    }
    const QString trimmedNotes = notes.trimmed();
    try {
        co_await m_list->setStatus(id, status, trimmedNotes);
    } catch (const std::exception& e) {
        failure = describeTodoError(e);
    }
    if (!self)
        co_return;
    setSaving(false);
    if (!failure.isEmpty()) {
        emit message(str("字段已保存、状态未变更：") + failure, 4000, true);
        co_return;
    }
    emit closeRequested();
    if (status == str("completed"))
        emit message(str("任务已完成"), 2000, false);
    else if (status == str("cancelled"))
        emit message(str("任务已取消"), 2000, false);
    else
        emit message(str("任务已重新打开"), 2000, false);
}

} // namespace lv
