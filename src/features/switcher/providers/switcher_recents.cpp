#include "features/switcher/providers/switcher_recents.h"

#include "shared/preferences.h"

namespace lv {

SwitcherRecents::SwitcherRecents()
{
    const QStringList stored = Preferences::getStringList(QString::fromLatin1(kPreferenceKey)).value_or(QStringList());
    for (const QString& key : stored)
        if (!key.isEmpty() && !m_keys.contains(key) && m_keys.size() < kMax)
            m_keys.append(key);
}

void SwitcherRecents::remember(const QString& key)
{
    if (key.isEmpty())
        return;
    m_keys.removeAll(key);
    m_keys.prepend(key);
    while (m_keys.size() > kMax)
        m_keys.removeLast();
    Preferences::setStringList(QString::fromLatin1(kPreferenceKey), m_keys);
}

} // namespace lv
