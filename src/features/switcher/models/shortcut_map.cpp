/*
 * Builds the shortcut table once, on first use, and derives the about dialog's lines from it by
 * dropping repeats. The action strings of the global entries are what AppKeys::activate compares
 * against, so the two must change together.
 */
#include "features/switcher/models/shortcut_map.h"

namespace lv {

const QList<AppShortcut>& appShortcuts()
{
    static const QList<AppShortcut> map = [] {
        QList<AppShortcut> m{
            {QStringLiteral("switcher"), QStringLiteral("Ctrl+K"), QStringLiteral("Ctrl + K"),
             QStringLiteral("快速切换：代理、会议室与页面"), true},
            {QStringLiteral("search"), QStringLiteral("Ctrl+Shift+F"), QStringLiteral("Ctrl + Shift + F"),
             QStringLiteral("搜索全部会话"), true},
            {QStringLiteral("chatSearch"), QStringLiteral("Ctrl+F"), QStringLiteral("Ctrl + F"),
             QStringLiteral("在当前会话中搜索"), false},
        };
        // i = 3 gives the action "tab3" on "Ctrl+3". The shown keys and the description are the
        // same for all five, which lets shortcutLines() fold them into one line.
        for (int i = 1; i <= 5; ++i)
            m.append({QStringLiteral("tab%1").arg(i), QStringLiteral("Ctrl+%1").arg(i), QStringLiteral("Ctrl + 1 … 5"),
                      QStringLiteral("切换标签页"), true});
        m.append({QStringLiteral("previousUnread"), QStringLiteral("Alt+Up"), QStringLiteral("Alt + ↑ / ↓"),
                  QStringLiteral("上一个 / 下一个有未读消息的会话"), true});
        m.append({QStringLiteral("nextUnread"), QStringLiteral("Alt+Down"), QStringLiteral("Alt + ↑ / ↓"),
                  QStringLiteral("上一个 / 下一个有未读消息的会话"), true});
        m.append({QStringLiteral("editLast"), QStringLiteral("Up"), QStringLiteral("↑"),
                  QStringLiteral("输入框为空时编辑自己的上一条消息"), false});
        m.append({QStringLiteral("close"), QStringLiteral("Esc"), QStringLiteral("Esc"),
                  QStringLiteral("关闭最上层的对话框或查看器"), false});
        m.append({QStringLiteral("quit"), QStringLiteral("Ctrl+Q"), QStringLiteral("Ctrl + Q"),
                  QStringLiteral("退出（录音中会先确认）"), true});
        return m;
    }();
    return map;
}

QList<ShortcutLine> shortcutLines()
{
    QList<ShortcutLine> lines;
    for (const AppShortcut& s : appShortcuts()) {
        const ShortcutLine line{s.keysText, s.description};
        // Equality covers both keys and description, so entries that should share a line need
        // identical text in both. The 13 bindings become 8 lines: five tab keys give one, the two
        // unread keys another. Each line stays where it first appeared.
        if (!lines.contains(line))
            lines.append(line);
    }
    return lines;
}

} // namespace lv
