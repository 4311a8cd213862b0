#pragma once
// The icon in the desktop's system tray (notification area): it shows the total of unread messages
// in its picture and tooltip, and offers a menu with "打开 LumenVale", the recording state while a
// meeting is being recorded, and "退出". The texts are decided here, by the free functions below;
// a platform part only shows them.
//
// createDefault() gives the tray of this platform, or one that is not available (isAvailable()
// false, nothing shown) where the desktop has no tray or the application has no widget support.

#include <QImage>
#include <QObject>
#include <QString>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QAction;

namespace lv {

struct TrayStatus {
    int unreadTotal = 0;
    bool recording = false; // a meeting is being recorded (recording or paused)
    bool paused = false;
    int recordingSeconds = 0;
    bool operator==(const TrayStatus&) const = default;
};

// "LumenVale"; "LumenVale · {n} 条未读消息" with unread messages; and the recording line below.
QString trayToolTip(const TrayStatus& status);
// The number on the icon: "" (none), "1" … "99", "99+".
QString trayBadgeText(int unreadTotal);
// "● 录音中 {elapsed}" / "❚❚ 录音已暂停 {elapsed}" while recording, else "".
QString trayRecordingLine(const TrayStatus& status);
// A recording's length: "m:ss", or "h:mm:ss" from one hour on.
QString recordingElapsedText(int seconds);
// The tray picture: the application's mark, with a red disc carrying badge when badge is not empty.
QImage trayIconImage(int size, const QString& badge);

class TrayIcon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayIcon() override = default;

    virtual bool isAvailable() const = 0;
    // Shows status (picture, tooltip, menu).
    virtual void setStatus(const TrayStatus& status) = 0;
    const TrayStatus& status() const { return m_status; }

    static std::unique_ptr<TrayIcon> createDefault();

signals:
    // "打开 LumenVale" or a click on the icon.
    void openRequested();
    // The recording line of the menu.
    void recordingRequested();
    // "退出".
    void quitRequested();

protected:
    TrayStatus m_status;
};

// No tray: keeps the status and shows nothing.
class NoTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    using TrayIcon::TrayIcon;
    bool isAvailable() const override { return false; }
    void setStatus(const TrayStatus& status) override { m_status = status; }
};

// The tray on Qt's QSystemTrayIcon (needs a QApplication and a desktop with a tray).
class QtSystemTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    // openOnDoubleClick: a double click opens the window as well as a single one (Windows habit).
    explicit QtSystemTrayIcon(bool openOnDoubleClick, QObject* parent = nullptr);
    ~QtSystemTrayIcon() override;
    bool isAvailable() const override { return true; }
    void setStatus(const TrayStatus& status) override;

private:
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_recording = nullptr;
    QString m_badge = QStringLiteral("-");
};

} // namespace lv
