#pragma once
// TodoTask: one task of the todo list the user shares with their agents, read leniently from the
// server's JSON (camel-case keys first, Pascal case when absent or null), and TodoAuthMode, how far
// agents may change tasks they did not create.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace lv {

struct TodoTask {
    QString id;
    QString title;
    std::optional<QString> notes;
    std::optional<QDateTime> dueDate; // UTC
    int priority = 1;                 // 0 low, 1 medium, 2 high
    bool isCompleted = false;
    std::optional<QDateTime> completedAt; // UTC
    std::optional<QDateTime> cancelledAt; // UTC
    QDateTime createdAt;                  // UTC
    std::optional<QString> agentId;
    std::optional<QString> agentName;

    // Never fails: a missing or unusable value takes its default; createdAt defaults to now.
    static TodoTask fromJson(const QJsonObject& json, const QDateTime& now);
    static TodoTask fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    struct Changes {
        std::optional<QString> title;
        std::optional<QString> notes;
        std::optional<QDateTime> dueDate;
        std::optional<int> priority;
        std::optional<bool> isCompleted;
        std::optional<QDateTime> completedAt;
        std::optional<QDateTime> cancelledAt;
        bool clearNotes = false;
        bool clearDueDate = false;
        bool clearCompletedAt = false;
        bool clearCancelledAt = false;
    };
    // A changed copy; a clear flag wins over a value given for the same field.
    TodoTask copyWith(const Changes& changes) const;

    // "open", "completed" or "cancelled".
    QString status() const;
    bool isCancelled() const { return cancelledAt.has_value(); }
    bool isOpen() const { return !isCancelled() && !isCompleted; }
    // The due date has a time of day when, in local time, its hour or minute is not zero.
    bool hasDueTime() const;
    // Open and past due. A due date with a time of day is overdue once that moment has passed; a
    // due date without one (stored as midnight) only once its whole day has ended.
    bool isOverdue(const QDateTime& now) const;
    bool isOverdue() const;
    // Open, not overdue, and due on today's local date.
    bool isDueToday(const QDateTime& now) const;
    bool isDueToday() const;
    QString priorityLabel() const;
    bool isCreatedByMe() const;
    QString creatorLabel() const;

    bool operator==(const TodoTask&) const = default;

    // The lenient readers of the record's fields.
    static std::optional<QDateTime> _parseDateTime(const QJsonValue& value);
    static int _parseInt(const QJsonValue& value);
    static bool _parseBool(const QJsonValue& value);
    // The text form of any JSON value (a number gives its decimal digits); empty for null.
    static QString _text(const QJsonValue& value);
};

enum class TodoAuthMode { Global = 0, Individual = 1 };

int todoAuthModeWire(TodoAuthMode mode);
// 1 gives Individual, anything else Global.
TodoAuthMode todoAuthModeFromWire(int value);
QString todoAuthModeName(TodoAuthMode mode);
QString todoAuthModeDescription(TodoAuthMode mode);
QString todoAuthModeShort(TodoAuthMode mode);

} // namespace lv
