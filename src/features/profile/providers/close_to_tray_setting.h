#pragma once
// Whether closing the window keeps the application running in the system tray (the user's choice
// in the profile's notification settings). Off unless the user turned it on; stored in the
// preference store under `close_to_tray`.

#include <QObject>

namespace lv {

class CloseToTraySetting : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPreferenceKey = "close_to_tray";

    // Reads the stored choice.
    explicit CloseToTraySetting(QObject* parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    // Makes the choice at once and stores it.
    void setEnabled(bool enabled);

signals:
    void changed();

private:
    bool m_enabled = false;
};

} // namespace lv
