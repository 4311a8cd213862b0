/*
 * Localises a tool's name once, when the state is built, so the label keeps that wording.
 */
#include "features/chat/models/tool_call_state.h"

#include "shared/tool_names.h"

namespace lv {

ToolCallState ToolCallState::fromToolName(const QString& toolName) { return ToolCallState(localizeToolName(toolName)); }

} // namespace lv
