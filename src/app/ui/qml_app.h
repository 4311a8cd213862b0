#pragma once
// The application as the views see it (`App` in QML): the shared holders as typed properties, the
// view of each router page, and the window-wide requests.

#include "app/router.h"
#include "features/agents/providers/agents_provider.h"
#include "features/chat/providers/chat_list_provider.h"
#include "features/meeting_recording/providers/meeting_recorder.h"
#include "features/todo/providers/todo_list_provider.h"
#include "features/todo/providers/todo_settings_provider.h"
#include "providers/agent_status_provider.h"
#include "app/short_messages.h"
#include "features/auth/providers/auth_provider.h"
#include "providers/theme_provider.h"
#include "features/profile/providers/update_provider.h"

#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace lv {

class AppContainer;

class QmlApp : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(lv::ThemeNotifier* theme READ theme CONSTANT)
    Q_PROPERTY(lv::Router* router READ router CONSTANT)
    Q_PROPERTY(lv::AuthNotifier* auth READ auth CONSTANT)
    Q_PROPERTY(lv::ShortMessages* messages READ messages CONSTANT)
    Q_PROPERTY(lv::AgentsNotifier* agents READ agents CONSTANT)
    Q_PROPERTY(lv::AgentStatusNotifier* agentStatus READ agentStatus CONSTANT)
    // The shared todo list and its authorisation mode (created when first read).
    Q_PROPERTY(lv::TodoListNotifier* todoList READ todoList CONSTANT)
    Q_PROPERTY(lv::TodoSettingsNotifier* todoSettings READ todoSettings CONSTANT)
    Q_PROPERTY(lv::UpdateNotifier* updates READ updates CONSTANT)
    // The one meeting recorder (created when first read).
    Q_PROPERTY(lv::MeetingRecorder* recorder READ recorder CONSTANT)
    // The conversation list of the shell that is shown (null while none is).
    Q_PROPERTY(lv::ChatListNotifier* chatList READ chatList NOTIFY chatListChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString footerText READ footerText CONSTANT)
    Q_PROPERTY(QString iconFont READ iconFont CONSTANT)
public:
    explicit QmlApp(AppContainer* container, QObject* parent = nullptr);
    // The engine's instance, made for the container attached to the engine.
    static QmlApp* create(QQmlEngine* qml, QJSEngine* js);

    ThemeNotifier* theme() const;
    Router* router() const;
    AuthNotifier* auth() const;
    ShortMessages* messages() const;
    AgentsNotifier* agents() const;
    AgentStatusNotifier* agentStatus() const;
    TodoListNotifier* todoList() const;
    TodoSettingsNotifier* todoSettings() const;
    UpdateNotifier* updates() const;
    MeetingRecorder* recorder() const;
    ChatListNotifier* chatList() const;
    QString title() const { return QStringLiteral("LumenVale"); }
    QString footerText() const { return QStringLiteral("Beta 3.1.0"); }
    // The family of the Material icon font ("" when the font could not be loaded).
    QString iconFont() const { return m_iconFont; }

    // The view of a router page.
    Q_INVOKABLE QUrl viewFor(const QVariantMap& page) const;
    // The title of the pages whose screens come later.
    Q_INVOKABLE QString titleFor(const QVariantMap& page) const;

    // The view file of a screen name of the route table.
    static QUrl viewForScreen(const QString& screen);

    // A page's back button that belongs to a tab of the shell (a meeting room: the meetings tab):
    // back to the page under it, or, with none, to the shell on that tab.
    Q_INVOKABLE void backToTab(int index) const;

signals:
    void registrationSucceeded();
    void chatListChanged();

private:
    AppContainer* m_container;
    QString m_iconFont;
};

} // namespace lv
