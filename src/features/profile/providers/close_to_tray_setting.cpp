/*
 * Reads the stored flag once at construction, then answers from memory and writes each real change
 * through to the preference store.
 */
#include "features/profile/providers/close_to_tray_setting.h"

#include "shared/preferences.h"

namespace lv {

CloseToTraySetting::CloseToTraySetting(QObject* parent)
    : QObject(parent), m_enabled(Preferences::getBool(QString::fromLatin1(kPreferenceKey)).value_or(false))
{
}

void CloseToTraySetting::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Set before changed() is emitted, so slots read the new value.
    m_enabled = enabled;
    Preferences::setBool(QString::fromLatin1(kPreferenceKey), enabled);
    emit changed();
}

} // namespace lv
