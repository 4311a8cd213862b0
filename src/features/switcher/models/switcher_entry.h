#pragma once
// One place the quick switcher can open: an agent's conversation, a meeting room or a screen of the
// application (a tab of the shell or a pushed screen).

#include <QString>
#include <QStringList>

namespace lv {

struct SwitcherEntry {
    enum class Kind { Agent, Meeting, Screen };

    Kind kind = Kind::Screen;
    // Stable across runs: what the recent choices remember ("agent:{id}", "meeting:{id}",
    // "screen:{name}").
    QString key;
    QString title;
    // A second line: what the entry is ("代理", "会议室", "页面") or more about it.
    QString subtitle;
    // Other names the entry answers to besides its title (the English name of a screen).
    QStringList aliases;
    // Material icon name.
    QString icon;
    // Where choosing it goes: a tab of the shell (0..4) or a location pushed on the router.
    int tab = -1;
    QString location;

    bool operator==(const SwitcherEntry&) const = default;
};

} // namespace lv
