#pragma once
// The key-value preference store (QSettings). Keys are snake case ("custom_server_url").
// Tests point it at a file of their own with useFile().

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class QSettings;

namespace lv {

class Preferences {
public:
    static std::optional<QString> getString(const QString& key);
    static std::optional<bool> getBool(const QString& key);
    static std::optional<QStringList> getStringList(const QString& key);
    static void setString(const QString& key, const QString& value);
    static void setBool(const QString& key, bool value);
    static void setStringList(const QString& key, const QStringList& value);
    static void remove(const QString& key);
    static bool contains(const QString& key);
    // Writes pending changes to storage; false when the store could not be written.
    static bool sync();

    // Uses an INI file at path instead of the user's settings (tests, portable runs).
    static void useFile(const QString& path);
    // Back to the platform's native store.
    static void useDefault();

private:
    static QSettings& settings();
};

} // namespace lv
