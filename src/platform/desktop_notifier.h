#pragma once
// The desktop notification facility of the platform: toast notifications with a title and a body
// line, shown for a short time, without buttons or actions.

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <stdexcept>

namespace lv {

class DesktopNotifierError : public std::runtime_error {
public:
    explicit DesktopNotifierError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct DesktopNotifierSettings {
    QString appName;       // shown as the sender of the notifications
    QString appId;         // reverse-domain application identifier
    QString activatorGuid; // identifies the application's notification activator (Windows)
};

class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    // Connects to the facility. Throws DesktopNotifierError when it cannot be used.
    virtual QCoro::Task<> initialize(DesktopNotifierSettings settings) = 0;
    // Shows a notification. A later one with the same id replaces an earlier one that is still
    // shown. Throws DesktopNotifierError on failure.
    virtual QCoro::Task<> show(quint32 id, QString title, QString body) = 0;
    // Opens the system's notification settings; false when there is no way to do so here.
    virtual QCoro::Task<bool> openSystemSettings() = 0;

    // The facility of this platform.
    static std::unique_ptr<DesktopNotifier> createDefault();
};

} // namespace lv
