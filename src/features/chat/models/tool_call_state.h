#pragma once
// The tool call an agent is running in one conversation, as the chat screen's strip shows it.

#include <QMetaType>
#include <QString>

namespace lv {

class ToolCallState {
    Q_GADGET
    Q_PROPERTY(QString label READ label CONSTANT)
public:
    ToolCallState() = default;
    explicit ToolCallState(QString label) : m_label(std::move(label)) {}

    // The state for a tool's machine name as the hub reports it: its localised label.
    static ToolCallState fromToolName(const QString& toolName);

    // The localised description of the running tool call.
    const QString& label() const { return m_label; }

    friend bool operator==(const ToolCallState& a, const ToolCallState& b) { return a.m_label == b.m_label; }
    friend bool operator!=(const ToolCallState& a, const ToolCallState& b) { return !(a == b); }

private:
    QString m_label;
};

} // namespace lv

Q_DECLARE_METATYPE(lv::ToolCallState)
