#pragma once
// What a simulated agent makes of a meeting recording sent to it: the instruction text that comes
// first (how many voice messages follow, the timeline, the user's note), the label of each voice
// message ("p01" from "p01.m4a"), the todo items and the minutes in Markdown.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lvs::recording {

struct Instruction {
    int segments = 0;
    QHash<QString, QString> offsets; // "p01" -> "00:00"
    QString note;
};

// The instruction of a recording send, or nothing when text is not one.
std::optional<Instruction> parseInstruction(const QString& text);

// "p01" for a voice message whose file name is "p01.m4a"; otherwise "第 {index+1} 段".
QString segmentLabel(const QJsonObject& message, int index);

struct TodoDraft {
    QString title;
    int priority = 1;
    int dueInDays = -1; // -1: no due date
};
QList<TodoDraft> todoDrafts(const QStringList& labels);

// The minutes: a table naming every segment received (label, file, duration, offset), the points,
// the todo items and the next steps.
QString minutes(const Instruction& instruction, const QList<QJsonObject>& segments, const QList<TodoDraft>& todos,
                bool todosExisted);

} // namespace lvs::recording
