#pragma once
// ChatScreenState: the chat screen's own state and actions for one agent. It reads the
// conversation (ChatNotifier), the agents list and the running statuses, and gives the view what
// to draw (the body, the status line, the offline banner, the tool-call strip, the rows) and what
// to do on each change of the list (scroll down when the user is near the bottom, offer a newly
// arrived choice question once, page in older messages near the top). The user's actions (send,
// edit, recall, copy, clear, answer a choice) report their outcome as short messages.
//
// While it exists its agent is the notification service's active chat, so notifications for the
// conversation in view are left out.

#include "features/chat/services/chat_screen_rules.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>

class QAbstractItemModel;

namespace lv {

class AgentStatusNotifier;
class AgentsNotifier;
class ChatMessagesModel;
class ChatNotifier;
class ChatScreenModel;
class AttachmentActions;
class ChoiceCardState;
class NotificationService;
class SignalRService;
class Timer;

// What the screen uses; nothing is owned. chat is required; the rest may be left empty.
struct ChatScreenDependencies {
    ChatNotifier* chat = nullptr;
    AgentsNotifier* agents = nullptr;
    AgentStatusNotifier* agentStatus = nullptr;
    NotificationService* notifications = nullptr;
    // The link to the service, told in the header while it is down and when it comes back.
    SignalRService* hub = nullptr;
    // The hub's invocations (they fail towards the caller).
    std::function<QCoro::Task<>(QString messageId, QString content, int contentType)> editMessage;
    std::function<QCoro::Task<>(QString messageId)> recallMessage;
    // The server origin relative media URLs are resolved against.
    std::function<QString()> origin;
    // Puts text on the clipboard (default: the application clipboard).
    std::function<void(const QString&)> copyText;
    // Opens a local file or a web address with the system (default: the desktop services).
    std::function<void(const QUrl&)> openUrl;
    // Opening, saving and copying attachments (shared with the archive); may be null.
    AttachmentActions* attachmentActions = nullptr;
};

class ChatScreenState : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("services/attachment_actions.h")
    Q_PROPERTY(QString agentId READ agentId NOTIFY attached)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY attached)
    Q_PROPERTY(QAbstractItemModel* messages READ messagesModel NOTIFY attached)
    // The link to the service: "up", "down" or "back" (the status line says which).
    Q_PROPERTY(QString linkState READ linkStateName NOTIFY statusChanged)
    // "loading", "error", "empty" or "list".
    Q_PROPERTY(QString body READ body NOTIFY bodyChanged)
    // "加载失败: {error}".
    Q_PROPERTY(QString errorText READ errorText NOTIFY bodyChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY statusChanged)
    // The status line under the name (hidden while the agent's status is not known).
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusLineText NOTIFY statusChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY statusChanged)
    Q_PROPERTY(bool statusMedium READ statusMedium NOTIFY statusChanged)
    Q_PROPERTY(bool typingDots READ typingDots NOTIFY statusChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY statusChanged)
    // The tool-call strip: "{label}..." while a tool runs, "" otherwise.
    Q_PROPERTY(QString toolCallText READ toolCallText NOTIFY statusChanged)
    Q_PROPERTY(QString avatarBase64 READ avatarBase64 NOTIFY statusChanged)
    // Where the list is, told by the view: the distance of the view from the newest and from the
    // oldest end of the list.
    Q_PROPERTY(qreal bottomDistance READ bottomDistance WRITE setBottomDistance NOTIFY scrollChanged)
    Q_PROPERTY(qreal topDistance READ topDistance WRITE setTopDistance NOTIFY scrollChanged)
    // The attachment actions the screen's dialogs and viewers follow (null in tests without them).
    Q_PROPERTY(lv::AttachmentActions* attachments READ attachments NOTIFY attached)
    // The message the screen opens at (a search result): older pages are paged in until it is
    // there, then positionRequested() tells the view its row. "" once reached or given up.
    Q_PROPERTY(QString focusMessage READ focusMessage WRITE setFocusMessage NOTIFY focusMessageChanged)
public:
    static constexpr qreal kNearBottom = 200;
    static constexpr qreal kNearTop = 50;
    static constexpr int kCopiedMs = 1000;
    static constexpr int kBusyMs = 2000;

    explicit ChatScreenState(QObject* parent = nullptr);
    ~ChatScreenState() override;
    // Attaches the conversation of agentId and what the screen uses; once.
    void attach(const QString& agentId, ChatScreenDependencies deps);

    QString agentId() const { return m_agentId; }
    QString name() const { return m_name; }
    void setName(const QString& name);
    QAbstractItemModel* messagesModel() const;
    ChatScreenModel* rows() const { return m_rows; }

    QString body() const;
    QString errorText() const;
    chatscreen::LinkState linkState() const { return m_link; }
    QString linkStateName() const;
    bool loadingMore() const;
    bool hasStatus() const { return !m_line.text.isEmpty(); }
    QString statusLineText() const { return m_line.text; }
    QColor statusColor() const { return chatscreen::statusToneColor(m_line.tone); }
    bool statusMedium() const { return m_line.medium; }
    bool typingDots() const { return m_line.dots; }
    bool offline() const { return m_statusText == QStringLiteral("离线"); }
    QString toolCallText() const;
    QString avatarBase64() const { return m_avatarBase64; }
    // The running label of the agent's newest running status ("" when none).
    QString runningLabel() const { return m_runningLabel; }

    qreal bottomDistance() const { return m_bottomDistance; }
    void setBottomDistance(qreal d);
    qreal topDistance() const { return m_topDistance; }
    void setTopDistance(qreal d);

    QString focusMessage() const { return m_focusId; }
    void setFocusMessage(const QString& messageId);

    // The user's newest message when it may still be edited from the keyboard (Up in an empty
    // composer): not recalled and within the recall window; "" otherwise.
    Q_INVOKABLE QString lastEditableMessageId() const;

    // Ids of the agent messages already offered as a choice dialog.
    const QSet<QString>& choiceDialogShownIds() const { return m_choiceDialogShown; }

    // ---- from the view ----
    // After the first frame: mark the conversation read, then catch up (neither waited for).
    Q_INVOKABLE void opened();
    // The pop-up menu of a message for its bubble's box (window coordinates): left, top, below,
    // save, copy, edit, recall; an empty map for a recalled message (no menu).
    Q_INVOKABLE QVariantMap menuFor(const QString& messageId, const QRectF& bubble, qreal screenWidth,
                                    qreal safeTop = 0) const;
    Q_INVOKABLE void copyMessage(const QString& messageId, int durationMs = 4000);
    Q_INVOKABLE void recallMessage(const QString& messageId);
    // The edit dialog's "保存": false when the dialog stays open ("编辑内容不能为空"); true when it
    // closes at once (unchanged text); otherwise the edit is sent and editFinished tells whether
    // the dialog closes.
    Q_INVOKABLE bool submitEdit(const QString& messageId, const QString& text);
    Q_INVOKABLE QString contentOf(const QString& messageId) const;
    // The whole text of a message as shown (an agent's without leaked tool markup).
    Q_INVOKABLE QString displayTextOf(const QString& messageId) const;
    Q_INVOKABLE void clearChat();
    // Whether typed text can be sent (it is not blank).
    Q_INVOKABLE bool canSend(const QString& text) const { return !text.trimmed().isEmpty(); }
    // Sends typed text (nothing for blank text); sendFailed gives the text back on failure.
    Q_INVOKABLE bool sendText(const QString& text);
    Q_INVOKABLE void sendChoiceAnswer(const QString& text);
    // The card state of a choice question, kept per key ("choice-{id}" in a bubble,
    // "choice-dialog-{id}" in the dialog) for the life of the screen.
    Q_INVOKABLE lv::ChoiceCardState* choiceCard(const QString& messageId, bool inDialog);
    // A tap on an attachment (index 0 for a single one): opens it when it is on disk, otherwise
    // downloads it and opens it then. Images open in the viewer (imageViewerRequested).
    Q_INVOKABLE void openAttachment(const QString& messageId, int index);
    // "保存" (into Downloads), "另存为" (save dialog) and "复制" (the file to the clipboard) of a
    // message's own attachment.
    Q_INVOKABLE void saveAttachment(const QString& messageId);
    Q_INVOKABLE void saveAttachmentAs(const QString& messageId);
    Q_INVOKABLE void copyAttachment(const QString& messageId);
    AttachmentActions* attachments() const { return m_deps.attachmentActions; }
    Q_INVOKABLE void openLink(const QString& url);

signals:
    void attached();
    void bodyChanged();
    void statusChanged();
    void scrollChanged();
    // Move the list to its newest end: animated (after 100 ms, over 200 ms) or at once.
    void scrollToBottomRequested(bool animated);
    // A newly arrived choice question: show the dialog for it (asked after the current frame).
    void choiceDialogRequested(const QString& messageId);
    // The choice dialog answered its last question, or was skipped: close it.
    void choiceDialogCloseRequested(const QString& messageId);
    void editFinished(bool closeDialog);
    void sendFailed(const QString& text);
    // Show the picture at fileUrl in the image viewer.
    void imageViewerRequested(const QString& fileUrl);
    void message(const QString& text, int durationMs);
    void focusMessageChanged();
    // Show the row of the message opened at (and mark it for a moment).
    void positionRequested(int row, const QString& messageId);

private:
    void pursueFocus();
    void refreshStatus();
    void refreshBody();
    void markReadSoon();
    void onLinkChanged(bool connected);
    void setLinkState(chatscreen::LinkState state);
    void onRowsAboutToBeInserted();
    void onRowsInserted(int first, int last);
    void onReset();
    void maybeLoadMore();
    void notifyIfAgentBusy();

    QString m_agentId;
    QString m_name = QStringLiteral("Agent");
    ChatScreenDependencies m_deps;
    QPointer<ChatNotifier> m_chat;
    ChatMessagesModel* m_source = nullptr;
    ChatScreenModel* m_rows = nullptr;
    bool m_hadList = false;
    QString m_shownBody; // the body last told to the view
    bool m_markReadQueued = false;
    chatscreen::LinkState m_link = chatscreen::LinkState::Up;
    bool m_connected = true;
    Timer* m_linkGrace = nullptr; // down long enough to tell
    Timer* m_linkBack = nullptr;  // "back" shown long enough
    std::optional<QDateTime> m_newestBefore;
    int m_countBefore = 0;
    QSet<QString> m_choiceDialogShown;
    QHash<QString, ChoiceCardState*> m_cards;
    QString m_statusText;
    QString m_runningLabel;
    QString m_avatarBase64;
    chatscreen::StatusLine m_line;
    qreal m_bottomDistance = 0;
    qreal m_topDistance = 0;
    QString m_focusId;
    int m_focusPages = 0;    // older pages asked for while looking for it
    int m_focusSizeAtLoad = -1; // the list's size when the last of them was asked for
};

} // namespace lv
