#include "shared/logger.h"

#include <QMap>
#include <cstdio>

namespace lv {

namespace {
struct Observers {
    int next = 1;
    QMap<int, LogObserver> records;
    QMap<int, ConsoleObserver> lines;
    bool output = true;
};
Observers& observers()
{
    static Observers o;
    return o;
}

void writeLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Finest: return QStringLiteral("FINEST");
    case LogLevel::Finer: return QStringLiteral("FINER");
    case LogLevel::Fine: return QStringLiteral("FINE");
    case LogLevel::Config: return QStringLiteral("CONFIG");
    case LogLevel::Info: return QStringLiteral("INFO");
    case LogLevel::Warning: return QStringLiteral("WARNING");
    case LogLevel::Severe: return QStringLiteral("SEVERE");
    case LogLevel::Shout: return QStringLiteral("SHOUT");
    }
    return QStringLiteral("INFO");
}

QString formatLogLine(const LogRecord& r)
{
    return QStringLiteral("[%1] %2: %3").arg(r.loggerName, logLevelName(r.level), r.message);
}

void Logger::log(LogLevel level, const QString& message) const
{
    const LogRecord record{m_name, level, message};
    auto& o = observers();
    if (o.output)
        writeLine(formatLogLine(record));
    const auto copy = o.records; // observers may remove themselves
    for (const auto& fn : copy)
        fn(record);
}

void console(const QString& line)
{
    auto& o = observers();
    if (o.output)
        writeLine(line);
    const auto copy = o.lines;
    for (const auto& fn : copy)
        fn(line);
}

int addLogObserver(LogObserver observer)
{
    auto& o = observers();
    const int id = o.next++;
    o.records.insert(id, std::move(observer));
    return id;
}

int addConsoleObserver(ConsoleObserver observer)
{
    auto& o = observers();
    const int id = o.next++;
    o.lines.insert(id, std::move(observer));
    return id;
}

void removeLogObserver(int id)
{
    auto& o = observers();
    o.records.remove(id);
    o.lines.remove(id);
}

void setLogOutputEnabled(bool enabled) { observers().output = enabled; }

} // namespace lv
