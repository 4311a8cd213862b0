#pragma once
// Named loggers and the process log sink. Every record becomes one line on standard output:
// "[{loggerName}] {LEVEL}: {message}". Diagnostic console lines ("[Init] ...", "[SignalR] ...")
// go through console() so tests can capture them too.
//
// Records travel through Qt's logging machinery in the category of their area (log_categories.h),
// so Qt's logging rules apply to them, and the sink (installLogSink) is a Qt message handler that
// writes Qt's and QML's own messages in the same line format ("[qt.qml.binding] WARNING: ...").

#include <QString>
#include <functional>

class QLoggingCategory;

namespace lv {

enum class LogLevel { Finest, Finer, Fine, Config, Info, Warning, Severe, Shout };

QString logLevelName(LogLevel level);

struct LogRecord {
    QString loggerName;
    LogLevel level;
    QString message;
};

class Logger {
public:
    explicit Logger(QString name);
    const QString& name() const { return m_name; }

    void log(LogLevel level, const QString& message) const;
    void finest(const QString& m) const { log(LogLevel::Finest, m); }
    void finer(const QString& m) const { log(LogLevel::Finer, m); }
    void fine(const QString& m) const { log(LogLevel::Fine, m); }
    void config(const QString& m) const { log(LogLevel::Config, m); }
    void info(const QString& m) const { log(LogLevel::Info, m); }
    void warning(const QString& m) const { log(LogLevel::Warning, m); }
    void severe(const QString& m) const { log(LogLevel::Severe, m); }
    void shout(const QString& m) const { log(LogLevel::Shout, m); }

private:
    QString m_name;
    const QLoggingCategory* m_category;
};

// The formatted sink line of a record.
QString formatLogLine(const LogRecord& record);

// Prints a free-form diagnostic line to standard output.
void console(const QString& line);

// Observers for tests and tools. Each returns an id for removeLogObserver.
using LogObserver = std::function<void(const LogRecord&)>;
using ConsoleObserver = std::function<void(const QString&)>;
int addLogObserver(LogObserver observer);
int addConsoleObserver(ConsoleObserver observer);
void removeLogObserver(int id);

// Whether records and console lines are written to standard output (on by default).
void setLogOutputEnabled(bool enabled);

// Installs the process log sink as Qt's message handler.
void installLogSink();
// The sink line of a message of Qt's own ("[{category}] {LEVEL}: {message}").
QString formatQtMessageLine(int qtMsgType, const char* category, const QString& message);

} // namespace lv
