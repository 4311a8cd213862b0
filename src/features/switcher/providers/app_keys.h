#pragma once
// AppKeys: what the window's keyboard shortcuts do (see shortcut_map for the keys). The window binds
// the keys and calls activate(action); everything else is decided here:
//   switcher        the quick switcher opens (switcherRequested)
//   search          the search screen is pushed ("/search")
//   tab1 … tab5     the shell shows that tab
//   previousUnread, nextUnread
//                   the conversation with unread messages before / after the one in view opens in
//                   its place (see unread_navigation)
//   quit            quits; while a meeting is being recorded the user is asked first
//                   (quitConfirmationRequested), and quitting then ends the recording properly.

#include "features/chat/providers/chat_list_provider.h"

#include <QObject>
#include <QVariantList>
#include <functional>

namespace lv {

// What the keys act on; every part may be left empty (the key then does nothing).
struct AppKeysHooks {
    // Whether a user is signed in: before that only quitting works (the switcher, the search, the
    // tabs and the conversations belong to a signed-in user).
    std::function<bool()> signedIn;
    std::function<void(int index)> showTab;
    // Pushes a location on top of what is shown.
    std::function<void(const QString& location)> open;
    // Opens a conversation: in place of the conversation in view, else on top.
    std::function<void(const QString& agentId, const QString& agentName)> openChat;
    // The conversation list of the shell (null when none is loaded).
    std::function<const QList<ChatPreview>*()> conversations;
    // The agent whose conversation is in view ("" when none is).
    std::function<QString()> currentChatAgentId;
    // Whether a meeting is being recorded (recording or paused), and for how long.
    std::function<bool()> recording;
    std::function<int()> recordingSeconds;
    // Ends a running recording properly and quits the application.
    std::function<void()> quit;
};

class AppKeys : public QObject {
    Q_OBJECT
    // The bindings of the window: [{action, sequence, applicationWide}]; applicationWide keys work
    // while a dialog is open too.
    Q_PROPERTY(QVariantList bindings READ bindings CONSTANT)
    Q_PROPERTY(QString quitConfirmTitle READ quitConfirmTitle CONSTANT)
    Q_PROPERTY(QString quitConfirmText READ quitConfirmText NOTIFY quitConfirmationRequested)
public:
    explicit AppKeys(QObject* parent = nullptr) : QObject(parent) {}
    void setHooks(AppKeysHooks hooks) { m_hooks = std::move(hooks); }

    static QVariantList bindings();
    QString quitConfirmTitle() const { return QStringLiteral("正在录音"); }
    // "正在录音（已录 {elapsed}），退出将结束录音并保存已录内容。确定要退出吗？"
    QString quitConfirmText() const;

    // A bound key was pressed. Returns whether the action is known.
    Q_INVOKABLE bool activate(const QString& action);
    // The confirmation's "退出".
    Q_INVOKABLE void confirmQuit();

signals:
    void switcherRequested();
    void quitConfirmationRequested();

private:
    void quit();
    void moveToUnread(int step);

    AppKeysHooks m_hooks;
};

} // namespace lv
