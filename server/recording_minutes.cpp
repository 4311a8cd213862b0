#include "recording_minutes.h"

#include <QRegularExpression>

namespace lvs::recording {

std::optional<Instruction> parseInstruction(const QString& text)
{
    if (!text.startsWith(QStringLiteral("【会议录音】")))
        return std::nullopt;
    static const QRegularExpression countRe(QStringLiteral("连续发送 (\\d+) 段"));
    const auto count = countRe.match(text);
    if (!count.hasMatch())
        return std::nullopt;
    Instruction out;
    out.segments = count.captured(1).toInt();
    // A number too large for int converts to 0, so this range check rejects it too.
    if (out.segments < 1 || out.segments > 100)
        return std::nullopt;
    // Matches entries such as p01@00:00 or p02@1:02:03. The time stays text and is shown as
    // received; if a label repeats, its last time wins.
    static const QRegularExpression entryRe(QStringLiteral("(p\\d{2,})@(\\d+(?::\\d{2}){1,2})"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("时间轴"))) {
            auto it = entryRe.globalMatch(line);
            while (it.hasNext()) {
                const auto m = it.next();
                out.offsets.insert(m.captured(1), m.captured(2));
            }
        } else if (line.startsWith(QStringLiteral("用户补充说明："))) {
            // The prefix is 7 characters long, including the full-width colon. Only the rest of
            // this line becomes the note.
            out.note = line.mid(7).trimmed();
        }
    }
    return out;
}

QString segmentLabel(const QJsonObject& message, int index)
{
    static const QRegularExpression nameRe(QStringLiteral("^(p\\d{2,})\\.[A-Za-z0-9]+$"));
    const auto m = nameRe.match(message.value(QStringLiteral("mediaFileName")).toString());
    // The positional fallback for index 0 is "第 1 段", which is never a key in the parsed offsets,
    // so such a segment shows a dash there.
    return m.hasMatch() ? m.captured(1) : QStringLiteral("第 %1 段").arg(index + 1);
}

QList<TodoDraft> todoDrafts(const QStringList& labels)
{
    QList<TodoDraft> out{{QStringLiteral("整理并分发会议纪要"), 2, 1}};
    for (const QString& label : labels)
        out.append({QStringLiteral("跟进录音 %1 中提到的事项").arg(label), 1, -1});
    out.append({QStringLiteral("确认下次会议时间"), 0, 3});
    return out;
}

namespace {
// Formats content such as voice:65000, in milliseconds, as 01:05; 3725000 gives 1:02:05. Part
// seconds are cut off, and text that isn't a number after the prefix counts as 0.
QString duration(const QString& content)
{
    if (!content.startsWith(QLatin1String("voice:")))
        return QStringLiteral("—");
    const qint64 ms = content.mid(6).toLongLong();
    const qint64 s = ms / 1000;
    return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

QString minutes(const Instruction& instruction, const QList<QJsonObject>& segments, const QList<TodoDraft>& todos,
                bool todosExisted)
{
    QString out = QStringLiteral("# 会议纪要\n\n共收到 **%1** 段会议录音：\n\n| 段 | 文件 | 时长 | 距录音起点 |\n|---|---|---|---|\n")
                      .arg(segments.size());
    for (int i = 0; i < segments.size(); ++i) {
        const QJsonObject& s = segments[i];
        const QString label = segmentLabel(s, i);
        // One arg call with all four strings substitutes in a single pass, so a %1 inside a file
        // name is not replaced by a later value.
        out += QStringLiteral("| %1 | %2 | %3 | %4 |\n")
                   .arg(label, s.value(QStringLiteral("mediaFileName")).toString(QStringLiteral("—")),
                        duration(s.value(QStringLiteral("content")).toString()),
                        instruction.offsets.value(label, QStringLiteral("—")));
    }
    out += QStringLiteral("\n## 议题\n\n- 项目进度与下一阶段安排\n\n## 讨论要点\n\n");
    for (int i = 0; i < segments.size(); ++i)
        out += QStringLiteral("- **%1**：讨论了当前进展、遇到的问题和需要的支持\n").arg(segmentLabel(segments[i], i));
    if (!instruction.note.isEmpty())
        out += QStringLiteral("\n> 用户补充：%1\n").arg(instruction.note);
    out += QStringLiteral("\n## 结论\n\n- 按原计划推进，风险项单独跟进\n\n## 待办\n\n");
    for (const TodoDraft& t : todos)
        out += QStringLiteral("- [ ] %1\n").arg(t.title);
    // The flag changes only this closing sentence; the list above is the same either way.
    out += todosExisted ? QStringLiteral("\n以上待办此前已写入共享清单，本次没有重复创建。\n")
                        : QStringLiteral("\n以上待办已用 todo_create 写入共享清单。\n");
    out += QStringLiteral("\n## 后续安排\n\n1. 纪要发给全体参会人确认\n2. 下次会议检查待办完成情况");
    return out;
}

} // namespace lvs::recording
