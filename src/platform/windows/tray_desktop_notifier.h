#pragma once
// Desktop notifications on Windows through Qt's system tray facility, which shows them as toast
// notifications of the application.

#include <QtGlobal>

#if defined(Q_OS_WIN)

#include "platform/desktop_notifier.h"

#include <QObject>

class QSystemTrayIcon;

namespace lv {

class TrayDesktopNotifier final : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    // How long a notification stays on screen (a short toast).
    static constexpr int kDisplayMs = 7000;

    explicit TrayDesktopNotifier(QObject* parent = nullptr);
    ~TrayDesktopNotifier() override;

    QCoro::Task<> initialize(DesktopNotifierSettings settings) override;
    QCoro::Task<> show(quint32 id, QString title, QString body) override;
    QCoro::Task<bool> openSystemSettings() override;

private:
    QSystemTrayIcon* m_tray = nullptr;
    DesktopNotifierSettings m_settings;
};

} // namespace lv

#endif // Q_OS_WIN
