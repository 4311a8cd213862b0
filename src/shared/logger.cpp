/*
 * Carries log records and console lines to standard output and to registered observers.
 * Logger::log() and console() send their line through Qt's logging, so the category rules apply,
 * and then call the observers themselves. Messages logged straight through Qt arrive in
 * sinkHandler(), which formats them and tells the record observers. A thread-local pointer to the
 * line under way tells the two routes apart, so a program line is not formatted or reported twice.
 */
#include "shared/logger.h"

#include "shared/log_categories.h"

#include <QLoggingCategory>
#include <QMap>
#include <cstdio>

namespace lv {

namespace {
// Both maps draw ids from one counter, so an id names a single observer and removeLogObserver()
// can simply try both. Ids start at 1 and are not reused.
struct Observers {
    int next = 1;
    QMap<int, LogObserver> records;
    QMap<int, ConsoleObserver> lines;
    bool output = true;
};
Observers& observers()
{
    // Built on first use, so it is ready even for a logger that runs during static initialisation.
    static Observers o;
    return o;
}

// The line the sink writes for the message being emitted by this thread, when it is one of ours
// (a record or a diagnostic line): the handler writes it as it stands.
thread_local const QString* t_ownLine = nullptr;

void writeLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    // Flushed per line, so output into a pipe or file appears at once.
    std::fflush(stdout);
}

LogLevel levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return LogLevel::Fine;
    case QtInfoMsg: return LogLevel::Info;
    case QtWarningMsg: return LogLevel::Warning;
    case QtCriticalMsg: return LogLevel::Severe;
    case QtFatalMsg: return LogLevel::Shout;
    }
    return LogLevel::Info;
}

// Emits line through Qt's machinery in category at the level's Qt type.
void emitThroughQt(const QLoggingCategory& category, LogLevel level, const QString& line)
{
    // Points at the caller's string, so it must be cleared before returning. Each stream below
    // hands its message over at the end of its own statement, while the pointer is still set.
    t_ownLine = &line;
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    switch (level) {
    case LogLevel::Finest:
    case LogLevel::Finer:
    case LogLevel::Fine:
        // noquote() matters: with QDebug's quotes and escapes the message would differ from the
        // line, and sinkHandler() would treat it as a foreign one.
        if (category.isDebugEnabled())
            logger.debug(category).noquote() << line;
        break;
    case LogLevel::Config:
    case LogLevel::Info:
        if (category.isInfoEnabled())
            logger.info(category).noquote() << line;
        break;
    case LogLevel::Warning:
        if (category.isWarningEnabled())
            logger.warning(category).noquote() << line;
        break;
    case LogLevel::Severe:
    case LogLevel::Shout:
        if (category.isCriticalEnabled())
            logger.critical(category).noquote() << line;
        break;
    }
    t_ownLine = nullptr;
}

void sinkHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The text is compared too, so another Qt message raised on this thread in the meantime still
    // takes the ordinary route below.
    if (t_ownLine && *t_ownLine == message) {
        writeLine(message);
        return;
    }
    const LogRecord record{QString::fromUtf8(context.category ? context.category : "default"), levelOf(type),
                           message};
    writeLine(formatLogLine(record));
    // Iterating over a copy lets an observer add or remove observers while it runs.
    const auto copy = observers().records;
    for (const auto& fn : copy)
        fn(record);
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
    // One arg() call with all three values fills the markers in a single pass, so a "%1" inside
    // the message stays as it is. Gives for example "[Api] INFO: ready".
    return QStringLiteral("[%1] %2: %3").arg(r.loggerName, logLevelName(r.level), r.message);
}

QString formatQtMessageLine(int qtMsgType, const char* category, const QString& message)
{
    return formatLogLine({QString::fromUtf8(category ? category : "default"), levelOf(QtMsgType(qtMsgType)), message});
}

// The lookup reads m_name because name has been moved from; m_name must therefore be declared
// before m_category.
Logger::Logger(QString name) : m_name(std::move(name)), m_category(&logCategoryFor(m_name)) {}

void Logger::log(LogLevel level, const QString& message) const
{
    const LogRecord record{m_name, level, message};
    auto& o = observers();
    // The output switch and the category rules affect the written line only; observers get the
    // record either way.
    if (o.output)
        emitThroughQt(*m_category, level, formatLogLine(record));
    const auto copy = o.records; // observers may remove themselves
    for (const auto& fn : copy)
        fn(record);
}

void console(const QString& line)
{
    auto& o = observers();
    if (o.output) {
        // The tag in front ("[AutoDL] ...") names the area.
        const qsizetype end = line.startsWith(u'[') ? line.indexOf(u']') : -1;
        // For "[AutoDL] saved" end is 7 and the tag is the 6 characters "AutoDL". A line with no
        // closed bracket, or with "[]", has an empty tag and goes to lcApp.
        const QStringView tag = end > 1 ? QStringView(line).mid(1, end - 1) : QStringView();
        emitThroughQt(logCategoryFor(tag), LogLevel::Info, line);
    }
    // Console lines reach the line observers only, not the record observers.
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

// Silences Logger and console() lines; messages logged straight through Qt are still written by
// sinkHandler().
void setLogOutputEnabled(bool enabled) { observers().output = enabled; }

// Replaces the message handler of the whole process; until then lines go to whichever handler Qt
// has in place.
void installLogSink() { qInstallMessageHandler(sinkHandler); }

} // namespace lv
