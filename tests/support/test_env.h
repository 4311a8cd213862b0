#pragma once
// Small fixtures shared by the suites.

#include "shared/logger.h"
#include "shared/preferences.h"

#include <QStringList>
#include <QTemporaryDir>

namespace lvtest {

// Points the preference store at a fresh file for the lifetime of the object.
class TempPreferences {
public:
    TempPreferences() { lv::Preferences::useFile(m_dir.path() + QStringLiteral("/prefs.ini")); }
    ~TempPreferences() { lv::Preferences::useFile(m_dir.path() + QStringLiteral("/unused.ini")); }
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Collects log records ("[name] LEVEL: message") and console lines while alive.
class LogCapture {
public:
    LogCapture()
    {
        m_recordId = lv::addLogObserver([this](const lv::LogRecord& r) { lines.append(lv::formatLogLine(r)); });
        m_consoleId = lv::addConsoleObserver([this](const QString& l) { lines.append(l); });
    }
    ~LogCapture()
    {
        lv::removeLogObserver(m_recordId);
        lv::removeLogObserver(m_consoleId);
    }
    bool contains(const QString& text) const
    {
        for (const auto& l : lines)
            if (l.contains(text))
                return true;
        return false;
    }
    int count(const QString& text) const
    {
        int n = 0;
        for (const auto& l : lines)
            if (l.contains(text))
                ++n;
        return n;
    }
    QStringList lines;

private:
    int m_recordId;
    int m_consoleId;
};

} // namespace lvtest
