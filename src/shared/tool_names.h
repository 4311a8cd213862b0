#pragma once
// Chinese progress labels for the machine names of agent tools, shown while a tool runs.

#include <QString>

namespace lv {

// The label of a tool's machine name (exact, case-sensitive lookup); "正在处理" for any other name,
// including an empty or missing one.
QString localizeToolName(const QString& toolName);

} // namespace lv
