#pragma once
// Removes the raw markup of tool calls that agents sometimes leak into the text of a reply.

#include <QString>

namespace lv {

// The text of an agent message as it is to be rendered: fenced code blocks that hold a tool call,
// opening DSML markers (ASCII or full-width forms) and tool-call elements (invoke, tool_call,
// tool_use, function_call, function_calls, tool_calls) become "🔧 工具调用"; closing DSML markers
// disappear; runs of three or more line feeds become two; the result is trimmed. An empty text is
// returned unchanged; unpaired surrogates come back as U+FFFD. Pure; never fails; linear in the
// length of the text for every input.
QString sanitizeToolLeakText(const QString& text);

// The label that replaces each piece of tool markup.
inline constexpr char16_t kToolCallLabel[] = u"🔧 工具调用";

} // namespace lv
