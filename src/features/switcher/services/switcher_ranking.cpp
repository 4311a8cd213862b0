#include "features/switcher/services/switcher_ranking.h"

#include <algorithm>

namespace lv {

namespace {

bool isWordStart(const QString& text, qsizetype at)
{
    if (at == 0)
        return true;
    const QChar before = text.at(at - 1);
    if (!before.isLetterOrNumber())
        return true;
    // camelCase and a digit after letters start words too ("myAgent", "agent2").
    const QChar here = text.at(at);
    return (before.isLower() && here.isUpper()) || (before.isLetter() && here.isDigit())
           || (before.isDigit() && here.isLetter());
}

SwitcherMatch matchOne(const QString& name, const QString& folded, const QString& needle)
{
    if (needle.isEmpty())
        return SwitcherMatch::None;
    qsizetype at = folded.indexOf(needle);
    if (at < 0)
        return SwitcherMatch::None;
    if (at == 0)
        return SwitcherMatch::Prefix;
    for (; at >= 0; at = folded.indexOf(needle, at + 1)) {
        // Folding keeps the length of the text for the scripts we show (it is checked, so that an
        // index is only read from the original when both line up).
        if (folded.size() == name.size() ? isWordStart(name, at) : isWordStart(folded, at))
            return SwitcherMatch::WordStart;
    }
    return SwitcherMatch::Substring;
}

} // namespace

SwitcherMatch switcherMatch(const QString& name, const QString& query)
{
    const QString needle = query.simplified().toCaseFolded();
    if (needle.isEmpty())
        return SwitcherMatch::None;
    const QString folded = name.toCaseFolded();
    const SwitcherMatch whole = matchOne(name, folded, needle);
    if (whole != SwitcherMatch::None)
        return whole;
    const QStringList words = needle.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return SwitcherMatch::None;
    for (const QString& w : words)
        if (!folded.contains(w))
            return SwitcherMatch::None;
    return SwitcherMatch::Substring;
}

QList<SwitcherEntry> rankSwitcherEntries(const QList<SwitcherEntry>& entries, const QString& query,
                                         const QStringList& recents, int limit)
{
    struct Ranked {
        int match;
        int recent; // place among the recents, or recents.size() when not recent
        qsizetype length;
        qsizetype index;
    };
    const bool all = query.simplified().isEmpty();
    QList<Ranked> ranked;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const SwitcherEntry& e = entries[i];
        SwitcherMatch best = all ? SwitcherMatch::Prefix : switcherMatch(e.title, query);
        if (!all)
            for (const QString& alias : e.aliases)
                best = std::max(best, switcherMatch(alias, query));
        if (best == SwitcherMatch::None)
            continue;
        const qsizetype r = recents.indexOf(e.key);
        ranked.append({int(best), int(r < 0 ? recents.size() : r), all ? 0 : e.title.size(), i});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.match != b.match)
            return a.match > b.match;
        if (a.recent != b.recent)
            return a.recent < b.recent;
        if (a.length != b.length)
            return a.length < b.length;
        return a.index < b.index;
    });
    QList<SwitcherEntry> out;
    for (const Ranked& r : ranked) {
        if (limit > 0 && out.size() >= limit)
            break;
        out.append(entries[r.index]);
    }
    return out;
}

} // namespace lv
