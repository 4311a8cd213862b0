// The container's window-wide conveniences: the system tray icon, closing to the tray, showing a
// tab of the shell from anywhere, and quitting with a running recording ended properly and the hub
// told.

#include "app/app_container.h"

#include "app/main_shell.h"
#include "app/router.h"
#include "features/chat/providers/chat_list_provider.h"
#include "features/meeting_recording/providers/meeting_recorder.h"
#include "features/profile/providers/close_to_tray_setting.h"
#include "platform/tray_icon.h"
#include "services/signalr_service.h"
#include "signalr/websocket_client.h"
#include "shared/logger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QWindow>

namespace lv {

namespace {

// Closing the window hides it while the application is to stay in the tray.
class CloseToTrayFilter final : public QObject {
public:
    CloseToTrayFilter(std::function<bool()> keep, QObject* parent) : QObject(parent), m_keep(std::move(keep)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && m_keep()) {
            if (auto* window = qobject_cast<QWindow*>(watched)) {
                event->ignore();
                window->hide();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_keep;
};

QCoro::Task<> stopRecordingThenQuit(QPointer<MeetingRecorder> recorder)
{
    if (recorder && recorder->isActive()) {
        try {
            co_await recorder->stop();
        } catch (const std::exception& e) {
            Logger(QStringLiteral("AppContainer")).warning(QStringLiteral("Stopping the recording before quitting failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    QCoreApplication::quit();
}

} // namespace

void AppContainer::closeConnections()
{
    if (m_signalR)
        m_signalR->dispose(); // sends the Close record and the close frame at once
    if (!signalr::WebSocketClient::waitForClosingSockets(signalr::WebSocketClient::kCloseWaitMs + 500))
        Logger(QStringLiteral("AppContainer")).info(QStringLiteral("The hub did not answer the close handshake in time."));
}

CloseToTraySetting* AppContainer::closeToTray()
{
    if (!m_closeToTray)
        m_closeToTray = new CloseToTraySetting();
    return m_closeToTray;
}

TrayIcon* AppContainer::tray()
{
    if (m_trayInUse)
        return m_trayInUse;
    if (m_overrides.tray) {
        m_trayInUse = m_overrides.tray;
    } else {
        m_tray = TrayIcon::createDefault();
        m_trayInUse = m_tray.get();
    }
    TrayIcon* t = m_trayInUse;
    connect(t, &TrayIcon::openRequested, this, &AppContainer::showWindow);
    connect(t, &TrayIcon::recordingRequested, this, [this] {
        showWindow();
        if (router()->screen() != QLatin1String("recordingRecord"))
            router()->push(QStringLiteral("/recordings/record"));
    });
    connect(t, &TrayIcon::quitRequested, this, &AppContainer::requestQuit);
    // The unread total follows the conversation list of the shown shell; the recording line the
    // one recorder (which reports every second while it records).
    auto followChatList = [this] {
        disconnect(m_trayChatList);
        if (m_chatList)
            m_trayChatList = connect(m_chatList, &ChatListNotifier::stateChanged, this, &AppContainer::updateTray);
        updateTray();
    };
    connect(this, &AppContainer::chatListChanged, this, followChatList);
    connect(meetingRecorder(), &MeetingRecorder::changed, this, &AppContainer::updateTray);
    followChatList();
    return t;
}

void AppContainer::updateTray()
{
    TrayIcon* t = m_trayInUse;
    if (!t)
        return;
    TrayStatus status;
    status.unreadTotal = m_chatList ? m_chatList->totalUnread() : 0;
    if (m_meetingRecorder && m_meetingRecorder->isActive()) {
        status.recording = true;
        status.paused = m_meetingRecorder->isPaused();
        status.recordingSeconds = m_meetingRecorder->totalElapsedSeconds();
    }
    if (!(status == t->status()))
        t->setStatus(status);
}

void AppContainer::attachWindow(QWindow* window)
{
    m_window = window;
    if (!window)
        return;
    tray();
    // The window may outlive the container (tests): then closing is left alone.
    window->installEventFilter(new CloseToTrayFilter(
        [self = QPointer<AppContainer>(this)] {
            return self && !self->m_quitting && self->m_trayInUse && self->m_trayInUse->isAvailable()
                   && self->closeToTray()->isEnabled();
        },
        window));
}

void AppContainer::showWindow()
{
    if (!m_window)
        return;
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void AppContainer::showShellTab(int index)
{
    Router* r = router();
    if (r->authStatus() == AuthStatus::unauthenticated)
        return; // no shell for a signed-out user
    MainShellState* shell = nullptr;
    for (QObject* o : std::as_const(m_shownShells))
        if ((shell = qobject_cast<MainShellState*>(o)))
            break;
    if (!shell || r->stack().isEmpty() || r->stack().first().screen != QLatin1String("shell")) {
        // The shell is not under what is shown: show it again, on that tab once it exists.
        m_pendingTab = index;
        r->go(QString::fromLatin1(Router::kInitialLocation));
        return;
    }
    while (r->canPop())
        r->pop();
    shell->selectTab(index);
}

void AppContainer::requestQuit()
{
    if (isSignalConnected(QMetaMethod::fromSignal(&AppContainer::quitRequested))) {
        // The question about a running recording needs the window.
        if (m_meetingRecorder && m_meetingRecorder->isActive())
            showWindow();
        emit quitRequested();
        return;
    }
    quitApplication();
}

void AppContainer::quitApplication()
{
    if (m_quitting)
        return;
    m_quitting = true;
    stopRecordingThenQuit(m_meetingRecorder);
}

} // namespace lv
