#pragma once
// TodoEditForm: the state and steps of the todo edit sheet. A new task or an existing one, its due
// date (local time) and priority, saving the fields and changing the status, with the sheet's
// short messages. The title and notes texts are handed in by the sheet when it saves.

#include "features/todo/models/todo_task.h"
#include "features/todo/providers/todo_list_provider.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <optional>

namespace lv {

class TodoListNotifier;

class TodoEditForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isNew READ isNew NOTIFY taskChanged)
    Q_PROPERTY(bool readOnly READ readOnly NOTIFY taskChanged)
    Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY taskChanged)
    Q_PROPERTY(QString initialTitle READ initialTitle NOTIFY taskChanged)
    Q_PROPERTY(QString initialNotes READ initialNotes NOTIFY taskChanged)
    // "open", "completed" or "cancelled" ("open" for a new task).
    Q_PROPERTY(QString status READ status NOTIFY taskChanged)
    Q_PROPERTY(bool hasDue READ hasDue NOTIFY dueChanged)
    Q_PROPERTY(QString dueText READ dueText NOTIFY dueChanged)
    Q_PROPERTY(int priority READ priority WRITE setPriority NOTIFY priorityChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // Where the date picker starts and its bounds (local days at midnight).
    Q_PROPERTY(QDateTime pickerStart READ pickerStart NOTIFY dueChanged)
    Q_PROPERTY(QDateTime pickerFirst READ pickerFirst CONSTANT)
    Q_PROPERTY(QDateTime pickerLast READ pickerLast CONSTANT)
    Q_PROPERTY(int pickerHour READ pickerHour NOTIFY dueChanged)
    Q_PROPERTY(int pickerMinute READ pickerMinute NOTIFY dueChanged)
public:
    explicit TodoEditForm(QObject* parent = nullptr);

    void setList(TodoListNotifier* list);
    // Prepares the form for the task with this id, or for a new task when id is empty.
    Q_INVOKABLE void openTask(const QString& id);

    bool isNew() const { return !m_task; }
    bool readOnly() const { return m_task && m_task->isCancelled(); }
    QString sheetTitle() const;
    QString initialTitle() const { return m_task ? m_task->title : QString(); }
    QString initialNotes() const { return m_task ? m_task->notes.value_or(QString()) : QString(); }
    QString status() const { return m_task ? m_task->status() : QStringLiteral("open"); }
    bool hasDue() const { return m_due.has_value(); }
    QString dueText() const;
    int priority() const { return m_priority; }
    void setPriority(int priority);
    bool saving() const { return m_saving; }
    QDateTime pickerStart() const;
    QDateTime pickerFirst() const;
    QDateTime pickerLast() const;
    int pickerHour() const;
    int pickerMinute() const;

    // The day picked, at the time picked, or at midnight when withTime is false.
    void setDue(const QDate& day, int hour, int minute, bool withTime);
    // As above with the local day of a picked date.
    Q_INVOKABLE void setDueDay(const QDateTime& day, int hour, int minute, bool withTime)
    {
        setDue(day.toLocalTime().date(), hour, minute, withTime);
    }
    Q_INVOKABLE void clearDue();

    Q_INVOKABLE void save(const QString& title, const QString& notes);
    // status: "completed", "cancelled" or "open" (a cancellation is confirmed by the sheet first).
    Q_INVOKABLE void performStatus(const QString& status, const QString& title, const QString& notes);

    // The steps themselves (the invokables start them).
    QCoro::Task<> _save(QString title, QString notes);
    QCoro::Task<> _performStatus(QString status, QString title, QString notes);

signals:
    void taskChanged();
    void dueChanged();
    void priorityChanged();
    void savingChanged();
    void closeRequested();
    // A short message for the window; error: a failure, shown on the error colour.
    void message(const QString& text, int durationMs, bool error);

private:
    // Stores the fields; false when the title is blank (the message is shown).
    QCoro::Task<bool> _persistFields(QString title, QString notes);
    void setSaving(bool saving);
    QDateTime startValue() const;

    QPointer<TodoListNotifier> m_list;
    std::optional<TodoTask> m_task;
    std::optional<QDateTime> m_due; // local time
    int m_priority = 1;
    bool m_saving = false;
};

} // namespace lv
