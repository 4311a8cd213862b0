/*
 * Reads and writes typed settings through one process-wide QSettings, built on first use. Each
 * accessor fetches it through settings() anew, so a switch made by useFile() or useDefault()
 * reaches the next call. The getters answer nullopt for an absent key or an unusable type, which
 * lets a caller tell "not set" from an empty string or false. Writes may stay in memory until
 * QSettings flushes them, and sync() forces that and reports whether access failed.
 */
#include "shared/preferences.h"

#include <QSettings>
#include <memory>

namespace lv {

namespace {
std::unique_ptr<QSettings>& store()
{
    static std::unique_ptr<QSettings> s;
    return s;
}
} // namespace

QSettings& Preferences::settings()
{
    auto& s = store();
    if (!s)
        s = std::make_unique<QSettings>(QStringLiteral("LumenVale"), QStringLiteral("LumenVale"));
    return *s;
}

void Preferences::useFile(const QString& path) { store() = std::make_unique<QSettings>(path, QSettings::IniFormat); }
// Only drops the current object, whose destructor writes pending changes; the next settings() call
// builds the native store. A reference obtained from settings() earlier dangles after this or
// useFile().
void Preferences::useDefault() { store().reset(); }

std::optional<QString> Preferences::getString(const QString& key)
{
    const QVariant v = settings().value(key);
    if (!v.isValid() || v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> Preferences::getBool(const QString& key)
{
    const QVariant v = settings().value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // An INI file keeps a boolean as text, so true comes back as the string "true". The match is
    // exact: "True" or "1" gives nullopt.
    const QString s = v.toString();
    if (s == QLatin1String("true"))
        return true;
    if (s == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<QStringList> Preferences::getStringList(const QString& key)
{
    const QVariant v = settings().value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() == QMetaType::QString) // a one-element list read back from an INI file
        return QStringList{v.toString()};
    if (v.canConvert<QStringList>())
        return v.toStringList();
    return std::nullopt;
}

void Preferences::setString(const QString& key, const QString& value) { settings().setValue(key, value); }
void Preferences::setBool(const QString& key, bool value) { settings().setValue(key, value); }
void Preferences::setStringList(const QString& key, const QStringList& value) { settings().setValue(key, value); }
void Preferences::remove(const QString& key) { settings().remove(key); }
bool Preferences::contains(const QString& key) { return settings().contains(key); }
bool Preferences::sync()
{
    QSettings& s = settings();
    s.sync();
    return s.status() != QSettings::AccessError; // a FormatError concerns reading, not this write
}

} // namespace lv
