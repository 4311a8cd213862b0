/*
 * Gives QML one typed entry point to the application container. The engine calls create, which
 * finds the container attached to that engine and builds the object around it. After that the
 * accessors forward to the container, two of its signals are passed on, and router pages are
 * mapped to their QML files. The object holds only a plain pointer, so the container has to
 * outlive it, and attachContainer must have run before QML first uses this type.
 */
#include "app/ui/qml_app.h"

#include "app/app_container.h"
#include "app/router.h"
#include "app/ui/container_access.h"

#include <QFontDatabase>
#include <QQmlEngine>

namespace lv {

namespace {

// Runs for each QmlApp constructed, with no result kept between calls. An empty string means that
// the font could not be loaded.
QString loadIconFont()
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    return id >= 0 ? QFontDatabase::applicationFontFamilies(id).value(0) : QString();
}

} // namespace

QmlApp::QmlApp(AppContainer* container, QObject* parent)
    : QObject(parent), m_container(container), m_iconFont(loadIconFont())
{
    // Both signals are repeated unchanged, so views can connect to this object alone.
    connect(container, &AppContainer::registrationSucceeded, this, &QmlApp::registrationSucceeded);
    connect(container, &AppContainer::chatListChanged, this, &QmlApp::chatListChanged);
}

QmlApp* QmlApp::create(QQmlEngine* qml, QJSEngine*)
{
    // The lookup goes by engine, so two engines can each have their own container.
    AppContainer* container = containerOf(qml);
    Q_ASSERT_X(container, "QmlApp::create", "installViews() was not called for this engine");
    auto* app = new QmlApp(container);
    // The object is created without a parent, so this hands its deletion to the QML engine.
    QQmlEngine::setObjectOwnership(app, QQmlEngine::JavaScriptOwnership);
    return app;
}

// These accessors read from the container at each call and keep nothing here, so the holders
// remain the container's and their lifetime follows from it.
ThemeNotifier* QmlApp::theme() const { return m_container->theme(); }
Router* QmlApp::router() const { return m_container->router(); }
AuthNotifier* QmlApp::auth() const { return m_container->auth(); }
ShortMessages* QmlApp::messages() const { return m_container->messages(); }
AgentsNotifier* QmlApp::agents() const { return m_container->agents(); }
AgentStatusNotifier* QmlApp::agentStatus() const { return m_container->agentStatus(); }
TodoListNotifier* QmlApp::todoList() const { return m_container->todoList(); }
TodoSettingsNotifier* QmlApp::todoSettings() const { return m_container->todoSettings(); }
MeetingRecorder* QmlApp::recorder() const { return m_container->meetingRecorder(); }
UpdateNotifier* QmlApp::updates() const { return m_container->updates(); }
ChatListNotifier* QmlApp::chatList() const { return m_container->chatList(); }

QUrl QmlApp::viewForScreen(const QString& screen)
{
    // Built on the first call and reused afterwards. Keys are matched exactly, including case:
    // "search" finds the search screen, while "Search" would get the placeholder. A new screen
    // needs an entry here with the same spelling as in the router's page.
    static const QHash<QString, QString> views{
        {QStringLiteral("login"), QStringLiteral("qrc:/LumenVale/Auth/LoginScreen.qml")},
        {QStringLiteral("register"), QStringLiteral("qrc:/LumenVale/Auth/RegisterScreen.qml")},
        {QStringLiteral("forgotPassword"), QStringLiteral("qrc:/LumenVale/Auth/ForgotPasswordScreen.qml")},
        {QStringLiteral("shell"), QStringLiteral("qrc:/LumenVale/MainShell.qml")},
        {QStringLiteral("chat"), QStringLiteral("qrc:/LumenVale/Chat/ChatScreen.qml")},
        {QStringLiteral("agentArchive"), QStringLiteral("qrc:/LumenVale/Archive/AgentArchiveScreen.qml")},
        {QStringLiteral("agentDetail"), QStringLiteral("qrc:/LumenVale/Agents/AgentDetailScreen.qml")},
        {QStringLiteral("serverSettings"), QStringLiteral("qrc:/LumenVale/Settings/ServerSettingsScreen.qml")},
        {QStringLiteral("meetingCreate"), QStringLiteral("qrc:/LumenVale/Meeting/MeetingCreateScreen.qml")},
        {QStringLiteral("meetings"), QStringLiteral("qrc:/LumenVale/Meeting/MeetingListScreen.qml")},
        {QStringLiteral("meetingRoom"), QStringLiteral("qrc:/LumenVale/Meeting/MeetingRoomScreen.qml")},
        {QStringLiteral("recordings"), QStringLiteral("qrc:/LumenVale/MeetingRecording/RecordingLibraryScreen.qml")},
        {QStringLiteral("recordingRecord"), QStringLiteral("qrc:/LumenVale/MeetingRecording/RecordingScreen.qml")},
        {QStringLiteral("recordingSend"), QStringLiteral("qrc:/LumenVale/MeetingRecording/RecordingSendScreen.qml")},
        {QStringLiteral("search"), QStringLiteral("qrc:/LumenVale/Search/SearchScreen.qml")},
    };
    // The screens of the other routes are not part of the program yet.
    return QUrl(views.value(screen, QStringLiteral("qrc:/LumenVale/PlaceholderPage.qml")));
}

QUrl QmlApp::viewFor(const QVariantMap& page) const
{
    // A page without a screen entry becomes an empty string, which is not in the table and so
    // shows the placeholder.
    return viewForScreen(page.value(QStringLiteral("screen")).toString());
}

QString QmlApp::titleFor(const QVariantMap& page) const
{
    const QString screen = page.value(QStringLiteral("screen")).toString();
    // Other screens get an empty title here. A chat whose params or name are missing does too,
    // since each lookup falls back to an empty value.
    if (screen == QLatin1String("chat"))
        return page.value(QStringLiteral("params")).toMap().value(QStringLiteral("name")).toString();
    return {};
}

void QmlApp::backToTab(int index) const
{
    Router* r = m_container->router();
    // The index counts only when there is nothing to go back to. With a page to return to, pop
    // leads there whatever tab was asked for; otherwise the shell is shown at that tab, so the
    // user is not left on a page with no way back.
    if (r->canPop())
        r->pop();
    else
        m_container->showShellTab(index);
}

} // namespace lv
