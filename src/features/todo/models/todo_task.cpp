#include "features/todo/models/todo_task.h"

#include "models/iso_date_time.h"
#include "shared/clock.h"
#include "shared/json_util.h"

#include <QJsonDocument>
#include <cmath>

namespace lv {

namespace {

QString str(const char* s) { return QString::fromUtf8(s); }

std::optional<QString> nonEmpty(const QString& s)
{
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

QJsonValue orNull(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue orNull(const std::optional<QDateTime>& v) { return v ? QJsonValue(formatIsoUtc(*v)) : QJsonValue(); }

} // namespace

QString TodoTask::_text(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? str("true") : str("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

std::optional<QDateTime> TodoTask::_parseDateTime(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    const QString text = _text(value);
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> at = parseIsoDateTime(text, Qt::LocalTime);
    if (!at)
        return std::nullopt;
    return at->toUTC();
}

int TodoTask::_parseInt(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined())
        return 1;
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 2.0e9)
            return 1;
        return int(std::trunc(d));
    }
    bool ok = false;
    const int n = _text(value).toInt(&ok, 10);
    return ok ? n : 1;
}

bool TodoTask::_parseBool(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined())
        return false;
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    const QString t = _text(value).toLower();
    return t == str("true") || t == str("1");
}

TodoTask TodoTask::fromJson(const QJsonObject& json) { return fromJson(json, Clock::instance().now()); }

TodoTask TodoTask::fromJson(const QJsonObject& json, const QDateTime& now)
{
    auto f = [&json](const char* key) { return json::field(json, QString::fromLatin1(key)); };
    TodoTask t;
    t.id = _text(f("id"));
    t.title = _text(f("title"));
    t.notes = nonEmpty(_text(f("notes")));
    t.dueDate = _parseDateTime(f("dueDate"));
    t.priority = _parseInt(f("priority"));
    t.isCompleted = _parseBool(f("isCompleted"));
    t.completedAt = _parseDateTime(f("completedAt"));
    t.cancelledAt = _parseDateTime(f("cancelledAt"));
    t.createdAt = _parseDateTime(f("createdAt")).value_or(now.toUTC());
    t.agentId = nonEmpty(_text(f("agentId")));
    t.agentName = nonEmpty(_text(f("agentName")));
    return t;
}

QJsonObject TodoTask::toJson() const
{
    return QJsonObject{
        {str("id"), id},
        {str("title"), title},
        {str("notes"), orNull(notes)},
        {str("dueDate"), orNull(dueDate)},
        {str("priority"), priority},
        {str("isCompleted"), isCompleted},
        {str("completedAt"), orNull(completedAt)},
        {str("cancelledAt"), orNull(cancelledAt)},
        {str("createdAt"), formatIsoUtc(createdAt)},
        {str("agentId"), orNull(agentId)},
        {str("agentName"), orNull(agentName)},
    };
}

TodoTask TodoTask::copyWith(const Changes& c) const
{
    TodoTask t = *this;
    if (c.title)
        t.title = *c.title;
    if (c.clearNotes)
        t.notes.reset();
    else if (c.notes)
        t.notes = c.notes;
    if (c.clearDueDate)
        t.dueDate.reset();
    else if (c.dueDate)
        t.dueDate = c.dueDate;
    if (c.priority)
        t.priority = *c.priority;
    if (c.isCompleted)
        t.isCompleted = *c.isCompleted;
    if (c.clearCompletedAt)
        t.completedAt.reset();
    else if (c.completedAt)
        t.completedAt = c.completedAt;
    if (c.clearCancelledAt)
        t.cancelledAt.reset();
    else if (c.cancelledAt)
        t.cancelledAt = c.cancelledAt;
    return t;
}

QString TodoTask::status() const
{
    if (cancelledAt)
        return str("cancelled");
    return isCompleted ? str("completed") : str("open");
}

bool TodoTask::hasDueTime() const
{
    if (!dueDate)
        return false;
    const QTime t = dueDate->toLocalTime().time();
    return t.hour() != 0 || t.minute() != 0;
}

bool TodoTask::isOverdue(const QDateTime& now) const
{
    if (!isOpen() || !dueDate)
        return false;
    if (hasDueTime())
        return *dueDate < now;
    return dueDate->toLocalTime().date() < now.toLocalTime().date();
}

bool TodoTask::isOverdue() const { return isOverdue(Clock::instance().now()); }

bool TodoTask::isDueToday(const QDateTime& now) const
{
    if (!isOpen() || !dueDate || isOverdue(now))
        return false;
    return dueDate->toLocalTime().date() == now.toLocalTime().date();
}

bool TodoTask::isDueToday() const { return isDueToday(Clock::instance().now()); }

QString TodoTask::priorityLabel() const
{
    if (priority == 2)
        return str("高");
    if (priority == 0)
        return str("低");
    return str("中");
}

bool TodoTask::isCreatedByMe() const { return !agentName || agentName->trimmed().isEmpty(); }

QString TodoTask::creatorLabel() const { return isCreatedByMe() ? str("我") : agentName->trimmed(); }

int todoAuthModeWire(TodoAuthMode mode) { return mode == TodoAuthMode::Individual ? 1 : 0; }

TodoAuthMode todoAuthModeFromWire(int value)
{
    return value == 1 ? TodoAuthMode::Individual : TodoAuthMode::Global;
}

QString todoAuthModeName(TodoAuthMode mode)
{
    return mode == TodoAuthMode::Individual ? str("各自管理") : str("全局授权");
}

QString todoAuthModeDescription(TodoAuthMode mode)
{
    return mode == TodoAuthMode::Individual
        ? str("代理只能修改/完成/删除自己创建的任务，你与其它代理的任务不受影响。")
        : str("任何代理都能创建、修改、完成或删除清单中的任意任务，协作最顺畅。");
}

QString todoAuthModeShort(TodoAuthMode mode)
{
    return mode == TodoAuthMode::Individual ? str("代理仅能维护自己创建的任务") : str("所有代理可修改任何任务");
}

} // namespace lv
