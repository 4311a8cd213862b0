#pragma once
// The application's keyboard shortcuts: what each key does and how the about dialog names it. The
// window binds the ones marked global; the others belong to a screen (the chat's composer and search)
// and are listed here so that the user finds all of them in one place.

#include <QList>
#include <QString>

namespace lv {

struct AppShortcut {
    // What the key does, as the keyboard holder names it ("quit", "tab1", "nextUnread", ...).
    QString action;
    // The key sequence in Qt's portable text ("Ctrl+Q", "Alt+Down").
    QString sequence;
    // The keys as the about dialog shows them ("Ctrl + 1 … 5" stands for five bindings).
    QString keysText;
    // What the key does, in the user's language.
    QString description;
    // Bound by the window (true) or by a screen of its own (false).
    bool global = true;
};

// Every binding, in the order the window declares them.
const QList<AppShortcut>& appShortcuts();

// One line per shortcut for the about dialog: the five tab keys are one line.
struct ShortcutLine {
    QString keys;
    QString description;
    bool operator==(const ShortcutLine&) const = default;
};
QList<ShortcutLine> shortcutLines();

} // namespace lv
