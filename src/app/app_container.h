#pragma once
// The application-wide container: owns the shared services and state holders, each created on
// first use and kept until the container goes away, and attaches the per-screen holders the views
// create to what they need. The shell's holders (the conversation list) live exactly as long as a
// shell is shown. Short messages and the registration success dialog are window-wide, so the
// screens' requests are forwarded through the container's signals.
//
// There is no global instance: main() makes one, tests make their own, and everything below is
// handed what it uses.

#include "platform/http_overrides.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace lv {

class ApiService;
class AgentStatusNotifier;
class AgentsNotifier;
class AppBadge;
class ArchiveDeletedStore;
class AttachmentDownloadRegistry;
class AuthNotifier;
class ChatListNotifier;
class ChatNotifier;
class ChatScreenState;
class CloseToTraySetting;
class TrayIcon;
class AgentArchiveNotifier;
class AgentArchiveScreenState;
class ArchiveOverviewNotifier;
class ArchiveScreenState;
class AttachmentActions;
class Clipboard;
class FileOpener;
class ComposerDrafts;
class FileDialogHost;
class FileManager;
class FilePicker;
class ForgotPasswordForm;
class HubSession;
class LoginForm;
class MainShellState;
class MeetingApiService;
class MeetingLastError;
class MeetingListNotifier;
class MeetingRoomNotifier;
class MeetingRecorder;
class RecordingForegroundService;
class RecordingLibraryNotifier;
class AudioRecorder;
class AudioPlayer;
class VoicePlaybackCoordinator;
class NotificationService;
class RegisterForm;
class Router;
class SecureStore;
class ServerOrigin;
class ShortMessages;
class SignalRService;
class ThemeNotifier;
class TodoListNotifier;
class TodoSettingsNotifier;
class UpdateNotifier;
class UpdateService;
class SearchIndex;
class SearchHistoryFetcher;
struct MessageModel;
class SearchScreenState;

// Replacements for tests; anything left empty is the real component. Not owned.
struct AppContainerOverrides {
    SecureStore* secureStore = nullptr;
    ApiService* api = nullptr;
    HubSession* hub = nullptr;
    NotificationService* notifications = nullptr;
    UpdateService* updateService = nullptr;
    FileManager* fileManager = nullptr;
    // The open and save dialogs and the clipboard (the composer's pickers and paste).
    FilePicker* filePicker = nullptr;
    Clipboard* clipboard = nullptr;
    // Opening files and addresses with the system (attachments, archive).
    FileOpener* fileOpener = nullptr;
    // The certificate rule of every network client the container makes; none: strict. main()
    // gives the one read from the environment.
    std::optional<_DevHttpOverrides> http;
    // The recorders of press-to-talk and the players of voice messages; empty: the platform's.
    std::function<std::unique_ptr<AudioRecorder>()> audioRecorders;
    std::function<std::unique_ptr<AudioPlayer>()> audioPlayers;
    // The system tray icon; none: the platform's.
    TrayIcon* tray = nullptr;
};

class AppContainer : public QObject {
    Q_OBJECT
public:
    using Overrides = AppContainerOverrides;

    explicit AppContainer(Overrides overrides = {}, QObject* parent = nullptr);
    ~AppContainer() override;

    SecureStore* secureStore();
    // The certificate rule handed to the REST client, the hub and the attachment downloader.
    const _DevHttpOverrides& httpOverrides() const { return m_http; }
    // The server origin of every request, the hub and media URLs; starts with the default until
    // its load() reads the stored choice.
    ServerOrigin* serverOrigin() { return m_origin.get(); }
    ApiService* api();
    // The hub connection the authentication holder opens and closes: the override when given,
    // else the one SignalRService.
    HubSession* hub();
    SignalRService* signalR();
    AuthNotifier* auth();
    ThemeNotifier* theme();
    // Created together with the authentication holder, which it follows from then on.
    Router* router();
    // The short message at the bottom of the window; every screen's messages go here.
    ShortMessages* messages();
    // The one attachment downloader and the archive-deleted ids of the run, shared by the
    // conversations (and later the archive).
    AttachmentDownloadRegistry* downloads();
    ArchiveDeletedStore* archiveDeleted();
    // Desktop notifications; start-up initialises it and the foreground observer feeds it.
    NotificationService* notifications();
    AgentStatusNotifier* agentStatus();
    // The update state of the run (manifest, download, showing the package).
    UpdateNotifier* updates();
    AgentsNotifier* agents();
    // The shared todo list and its authorisation mode, created on first use and kept.
    TodoListNotifier* todoList();
    TodoSettingsNotifier* todoSettings();
    // The conversation list of the shell that is shown; null while no shell is shown.
    ChatListNotifier* chatList() const { return m_chatList; }
    // One conversation holder per agent id, created on first use and kept for the rest of the run.
    ChatNotifier* chat(const QString& agentId);
    // Meetings: the REST client, the list of rooms, one room holder per room id (created on first
    // use and kept for the rest of the run, like the conversations) and the last meeting error.
    MeetingApiService* meetingApi();
    MeetingListNotifier* meetingList();
    MeetingRoomNotifier* meetingRoom(const QString& roomId);
    MeetingLastError* meetingLastError();
    // Meeting recordings: the one recorder (its near-limit callback shows the notification; its
    // foreground hook marks the window title) and the list of stored recordings.
    MeetingRecorder* meetingRecorder();
    RecordingLibraryNotifier* recordingLibrary();
    RecordingForegroundService* recordingForeground();
    // Audio: new recorders and players (the overrides or the platform's), and the one coordinator
    // that keeps a single voice message playing at a time.
    std::function<std::unique_ptr<AudioRecorder>()> audioRecorderFactory() const;
    std::function<std::unique_ptr<AudioPlayer>()> audioPlayerFactory() const;
    VoicePlaybackCoordinator* voicePlayback();

    // The file dialog a view hosts (claimed by the chat screen), the platform's open and save
    // pickers on it, and the system clipboard.
    FileDialogHost* fileDialogHost();
    FilePicker* filePicker();
    Clipboard* clipboard();
    // Opening files with the system, and the attachment actions (open, save, copy) that the chat
    // and the archive share.
    FileOpener* fileOpener();
    AttachmentActions* attachmentActions();
    // The archive: the overview of the run and one holder per agent id (created on first use and
    // kept for the rest of the run).
    ArchiveOverviewNotifier* archiveOverview();
    AgentArchiveNotifier* agentArchive(const QString& agentId);
    void attachArchiveScreen(ArchiveScreenState* screen);
    void attachAgentArchiveScreen(AgentArchiveScreenState* screen, const QString& agentId);
    // The unsent draft of every conversation opened in this run (one composer per agent id);
    // forgotten when the user signs out.
    ComposerDrafts* composerDrafts();

    // The system tray icon (created on first use, with the unread total and the recording state
    // kept on it; not available where the desktop has no tray) and the user's choice of keeping
    // the application in the tray when the window is closed.
    TrayIcon* tray();
    CloseToTraySetting* closeToTray();
    // The main window: closing it hides it instead when a tray is shown and the user chose so; the
    // tray's "open" shows it again.
    void attachWindow(QWindow* window);
    // Shows the window (hidden to the tray or minimised), raised and active.
    void showWindow();
    // Shows tab index of the shell: going back to the shell when screens lie on top of it, or
    // showing the shell again (on that tab) when none is shown.
    void showShellTab(int index);
    // Quits the way the window's quit key does (it asks first while a meeting is being recorded);
    // with no window to ask, quits at once.
    void requestQuit();
    // Ends a running recording properly, then quits the application.
    void quitApplication();
    // Closes the hub connection the way the server expects (its Close record and the WebSocket
    // close handshake), waiting a moment for the handshake to end. Runs when the application quits.
    void closeConnections();

    // Per-screen holders, created and owned by their screen: given what they use, their messages
    // forwarded here.
    void attachLoginForm(LoginForm* form);
    void attachRegisterForm(RegisterForm* form);
    void attachForgotPasswordForm(ForgotPasswordForm* form);
    // A shell is shown for as long as shell lives. The first shown shell creates the shell's
    // holders (so they start with the session that is signed in now); when the last one goes they
    // are disposed.
    void attachShellState(MainShellState* shell);
    // The chat screen of agentId: its conversation, the agents and their statuses, the hub's edit
    // and recall, the notification service (the chat in view) and the window's short messages.
    void attachChatScreen(ChatScreenState* screen, const QString& agentId);
    // Message search over the conversation caches: the index (created and started on first use;
    // the conversations' cache writes reach it from then on) and a search screen, limited to
    // agentId's conversation when not empty.
    SearchIndex* searchIndex();
    // The background fetch of the conversations' server history for the index (created with the
    // index; runs while signed in, pauses on failures, resumes when the hub reconnects).
    SearchHistoryFetcher* searchHistory();
    void attachSearchScreen(SearchScreenState* screen, const QString& agentId);

signals:
    // The registration success dialog (it outlives the registration screen).
    void registrationSucceeded();
    // The shell's holders were created (shown) or disposed (left).
    void chatListChanged();
    // The tray's "退出": the window's keyboard holder takes it (see requestQuit).
    void quitRequested();

private:
    // A conversation's cache was written: the search index (when there is one) follows it.
    void noteCacheWritten(const QString& agentId, const QString& folder, const QList<MessageModel>& cached);
    void startShellHolders();
    void stopShellHolders();
    void updateTray();

    Overrides m_overrides;
    _DevHttpOverrides m_http;
    std::unique_ptr<SecureStore> m_secureStore;
    std::unique_ptr<ServerOrigin> m_origin;
    SignalRService* m_signalR = nullptr;
    ApiService* m_api = nullptr;
    AuthNotifier* m_auth = nullptr;
    ThemeNotifier* m_theme = nullptr;
    Router* m_router = nullptr;
    ShortMessages* m_messages = nullptr;
    AgentStatusNotifier* m_agentStatus = nullptr;
    AgentsNotifier* m_agents = nullptr;
    std::unique_ptr<AppBadge> m_badge;
    AttachmentDownloadRegistry* m_downloads = nullptr;
    std::unique_ptr<ArchiveDeletedStore> m_archiveDeleted;
    NotificationService* m_notifications = nullptr;
    ChatListNotifier* m_chatList = nullptr;
    bool m_wasSignedIn = false;
    TodoListNotifier* m_todoList = nullptr;
    TodoSettingsNotifier* m_todoSettings = nullptr;
    std::unique_ptr<FileManager> m_fileManager;
    FileDialogHost* m_fileDialogHost = nullptr;
    std::unique_ptr<FilePicker> m_filePicker;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<FileOpener> m_fileOpener;
    AttachmentActions* m_attachmentActions = nullptr;
    ArchiveOverviewNotifier* m_archiveOverview = nullptr;
    QHash<QString, AgentArchiveNotifier*> m_agentArchives;
    ComposerDrafts* m_composerDrafts = nullptr;
    UpdateService* m_updateService = nullptr;
    UpdateNotifier* m_updates = nullptr;
    QSet<QObject*> m_shownShells;
    QHash<QString, ChatNotifier*> m_chats;
    std::unique_ptr<MeetingApiService> m_meetingApi;
    MeetingListNotifier* m_meetingList = nullptr;
    QHash<QString, MeetingRoomNotifier*> m_meetingRooms;
    MeetingLastError* m_meetingLastError = nullptr;
    RecordingForegroundService* m_recordingForeground = nullptr;
    MeetingRecorder* m_meetingRecorder = nullptr;
    RecordingLibraryNotifier* m_recordingLibrary = nullptr;
    VoicePlaybackCoordinator* m_voicePlayback = nullptr;
    SearchIndex* m_searchIndex = nullptr;
    SearchHistoryFetcher* m_searchHistory = nullptr; // a child of m_searchIndex
    std::unique_ptr<TrayIcon> m_tray;
    TrayIcon* m_trayInUse = nullptr; // m_tray or the override, once tray() was asked for
    CloseToTraySetting* m_closeToTray = nullptr;
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_trayChatList;
    int m_pendingTab = -1;
    bool m_quitting = false;
};

} // namespace lv
