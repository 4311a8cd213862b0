/*
 * Maps a tool's machine name to its progress label through a hash table built on the first call
 * and only read afterwards.
 */
#include "shared/tool_names.h"

#include <QHash>

namespace lv {

QString localizeToolName(const QString& toolName)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("web_search"), QStringLiteral("正在搜索网页")},
        {QStringLiteral("search"), QStringLiteral("正在搜索")},
        {QStringLiteral("read_file"), QStringLiteral("正在读取文件")},
        {QStringLiteral("write_file"), QStringLiteral("正在写入文件")},
        {QStringLiteral("edit_file"), QStringLiteral("正在编辑文件")},
        {QStringLiteral("execute_command"), QStringLiteral("正在执行命令")},
        {QStringLiteral("run_shell"), QStringLiteral("正在执行 Shell 命令")},
        {QStringLiteral("browse"), QStringLiteral("正在浏览网页")},
        {QStringLiteral("web_fetch"), QStringLiteral("正在获取网页内容")},
        {QStringLiteral("list_files"), QStringLiteral("正在列出文件")},
        {QStringLiteral("grep"), QStringLiteral("正在搜索代码")},
        {QStringLiteral("find_files"), QStringLiteral("正在查找文件")},
    };
    // One lookup both finds the label and detects a missing name; the end iterator must not be
    // dereferenced, hence the test first. For example "grep" yields its own label, while "Grep"
    // gets the general one.
    const auto it = labels.constFind(toolName);
    return it == labels.constEnd() ? QStringLiteral("正在处理") : *it;
}

} // namespace lv
