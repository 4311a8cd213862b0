#pragma once
// How the quick switcher orders what the user typed against the places it can open.
//
// A query matches a name when the name contains it, ignoring case (Latin text is case-folded;
// Chinese text matches as a plain substring, since it has no word breaks). How it matches decides
// the order: at the start of the name (prefix) before at the start of a word (word start) before
// anywhere else (substring). A query of several words also matches when every word is found
// somewhere in the name (counted as a substring). An entry matches with the best of its title and
// its aliases. Among equal matches the recent choices come first (most recent first), then the
// shorter name, then the order the entries were given in. An empty query lists the recent choices
// first and then every other entry in the given order.

#include "features/switcher/models/switcher_entry.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lv {

enum class SwitcherMatch { None = 0, Substring = 1, WordStart = 2, Prefix = 3 };

// How query (already trimmed) matches name.
SwitcherMatch switcherMatch(const QString& name, const QString& query);

// The entries that match query, best first; at most limit of them (limit <= 0: all). recents are
// entry keys, most recent first.
QList<SwitcherEntry> rankSwitcherEntries(const QList<SwitcherEntry>& entries, const QString& query,
                                         const QStringList& recents, int limit = 0);

} // namespace lv
