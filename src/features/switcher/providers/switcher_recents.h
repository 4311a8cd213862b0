#pragma once
// The quick switcher's recent choices: entry keys, most recent first, at most kMax of them, kept in
// the preference store under `switcher_recents` so that they survive a restart.

#include <QString>
#include <QStringList>

namespace lv {

class SwitcherRecents {
public:
    static constexpr int kMax = 10;
    static constexpr const char* kPreferenceKey = "switcher_recents";

    // Reads the stored list (anything unreadable counts as none).
    SwitcherRecents();

    const QStringList& keys() const { return m_keys; }
    // Moves key to the front (adding it when new), drops the oldest past kMax, and stores the list.
    void remember(const QString& key);

private:
    QStringList m_keys;
};

} // namespace lv
