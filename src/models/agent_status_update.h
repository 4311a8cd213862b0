#pragma once
// The running status of an agent in one conversation ("正在思考…" and the like), as the hub reports
// it in ReceiveAgentStatus and returns it from GetCurrentAgentStatus.

#include "models/model_parse_error.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

namespace lv {

struct AgentStatusUpdate {
    QString agentId;
    QString conversationId;
    QString status; // "thinking", "searching", "writing", "tool_calling", "done", "error", ...
    QString label;  // the text shown to the user
    std::optional<QString> toolName;
    qint64 timestamp = 0; // seconds since the epoch

    // Strict parse (camel case keys first, then Pascal case). Every field is optional, but a
    // present, non-null value of another JSON type than its field -- or a stage / totalStages that
    // is not an integer -- throws ModelParseError.
    static AgentStatusUpdate fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool isRunning() const;
    bool isDone() const { return status == QLatin1String("done"); }
    bool isError() const { return status == QLatin1String("error"); }

    bool operator==(const AgentStatusUpdate&) const = default;
};

} // namespace lv

Q_DECLARE_METATYPE(lv::AgentStatusUpdate)
