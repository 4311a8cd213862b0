#pragma once
// ComposerState: the unsent message of one conversation — the typed text, the chosen attachments
// with their uploads, and the composer's modes — and the composer's actions (choose, paste, drop,
// remove, retry, send, quick commands). One per agent for the run (ComposerDrafts), so a draft
// survives leaving the conversation and coming back; the chat screen shows it while open.
//
// Attachments upload as soon as they are chosen, at most three at a time, the others waiting in
// the order chosen. A message is sent only when every attachment has uploaded: while one waits,
// uploads or has failed, send() refuses, so nothing half-uploaded is ever sent.

#include "features/chat/services/composer_attachments.h"
#include "services/api_service.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <functional>

class QAbstractItemModel;

namespace lv {

class ChatNotifier;
class Clipboard;
class FilePicker;

// What the composer uses; nothing is owned.
struct ComposerDependencies {
    ChatNotifier* chat = nullptr;
    // The multipart upload with its progress (0..1); the server's answer.
    std::function<QCoro::Task<QJsonObject>(UploadFile, std::function<void(double)>)> upload;
    FilePicker* picker = nullptr;
    Clipboard* clipboard = nullptr;
    // Where pasted images are written (default: the platform's temporary folder).
    std::function<QString()> tempDir;
};

class ComposerState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString agentId READ agentId CONSTANT)
    // The typed text; the view writes it on every edit.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The quick commands the typed text is the start of, as {command, label}: offered beside the
    // field while the user keeps typing into it.
    Q_PROPERTY(QVariantList commandSuggestions READ commandSuggestions NOTIFY textChanged)
    Q_PROPERTY(QAbstractItemModel* attachments READ attachmentsModel CONSTANT)
    Q_PROPERTY(int attachmentCount READ attachmentCount NOTIFY attachmentsChanged)
    Q_PROPERTY(bool hasBusyAttachments READ hasBusyAttachments NOTIFY attachmentsChanged)
    Q_PROPERTY(bool hasFailedAttachments READ hasFailedAttachments NOTIFY attachmentsChanged)
    // "上传中 {done}/{total}".
    Q_PROPERTY(QString uploadPillText READ uploadPillText NOTIFY attachmentsChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)
    // What the right end of the bar shows: "uploading" (the pill), "sending" (a spinner), "send"
    // (the send button) or "" (nothing).
    Q_PROPERTY(QString trailing READ trailing NOTIFY canSendChanged)
    Q_PROPERTY(bool showAttachPanel READ showAttachPanel WRITE setShowAttachPanel NOTIFY showAttachPanelChanged)
    Q_PROPERTY(bool voiceMode READ voiceMode WRITE setVoiceMode NOTIFY voiceModeChanged)
public:
    explicit ComposerState(QString agentId, ComposerDependencies deps, QObject* parent = nullptr);
    ~ComposerState() override;

    QString agentId() const { return m_agentId; }
    QString text() const { return m_text; }
    void setText(const QString& text);
    QAbstractItemModel* attachmentsModel() const;
    const PendingAttachmentStore& store() const { return m_store; }
    int attachmentCount() const { return int(m_store.size()); }
    bool hasBusyAttachments() const;
    bool hasFailedAttachments() const;
    QString uploadPillText() const;
    bool canSend() const;
    bool isSending() const { return m_sending; }
    QString trailing() const;
    bool showAttachPanel() const { return m_showAttachPanel; }
    void setShowAttachPanel(bool show);
    bool voiceMode() const { return m_voiceMode; }
    void setVoiceMode(bool voice);
    int uploadingCount() const;

    // Uploads start only while a chat screen shows this composer (a screen counts itself in while
    // it exists); uploads already running finish either way.
    void addViewer();
    void removeViewer();

    // The add button: the limit message with 9 attachments, else the panel opens or closes.
    Q_INVOKABLE void toggleAttachPanel();
    // The panel's options: close the panel and run the picker.
    Q_INVOKABLE void pickImages();
    Q_INVOKABLE void pickFiles();
    // Adds local files (the image picker's, the file picker's, dropped ones) in order, as many as
    // fit; the limit message when some were left out. type: images or files; for dropped files the
    // type follows the name. Gives how many were added.
    int addImagePaths(const QStringList& paths);
    int addFilePaths(const QStringList& paths);
    Q_INVOKABLE int addDroppedUrls(const QList<QUrl>& urls);
    // Ctrl+V: a clipboard image becomes a PNG attachment (written to the temporary folder) and ""
    // is returned; otherwise the clipboard's text is returned for the field to insert at the caret.
    Q_INVOKABLE QString paste();
    Q_INVOKABLE void removeAttachment(const QString& id);
    Q_INVOKABLE void retryAttachment(const QString& id);
    // The failure dialog's text of an attachment.
    Q_INVOKABLE QString failureText(const QString& id) const;
    // Enter or the send button. False when nothing was sent (nothing to send, a send in flight, or
    // an attachment still uploading or failed).
    Q_INVOKABLE bool send();
    // A quick command ("/stop", "/new"), sent as plain text; the draft is left alone (but for the
    // start of the command typed into the field, which goes).
    Q_INVOKABLE bool sendCommand(const QString& command);
    QVariantList commandSuggestions() const;

signals:
    void textChanged();
    void attachmentsChanged();
    void canSendChanged();
    void isSendingChanged();
    void showAttachPanelChanged();
    void voiceModeChanged();
    // A send or command is about to go (the screen tells the user when the agent is still busy).
    void aboutToSend();
    // A message or command was sent (the screen scrolls to the newest message).
    void sent();
    // Take the keyboard focus from the text field.
    void unfocusRequested();
    // A short message: plain or a failure (red).
    void message(const QString& text, int durationMs, bool isError);

private:
    enum class Added { Some, None, Partial };
    int addPaths(const QStringList& paths, std::optional<PendingAttachment::Type> type);
    // Asks the picker for images or files and adds what was chosen.
    void pick(PendingAttachment::Type type);
    QString nextId();
    void append(QList<PendingAttachment> items);
    void pumpUploadQueue();
    void startUpload(const QString& id);
    QCoro::Task<> runUpload(QString id);
    void changed();
    void setSending(bool sending);
    void showLimit();

    QString m_agentId;
    ComposerDependencies m_deps;
    QPointer<ChatNotifier> m_chat;
    PendingAttachmentStore m_store;
    ComposerAttachmentsModel* m_model;
    QString m_text;
    bool m_sending = false;
    bool m_showAttachPanel = false;
    bool m_voiceMode = false;
    bool m_lastCanSend = false;
    QString m_lastTrailing;
    int m_viewers = 0;
    qint64 m_seq = 0;
};

} // namespace lv
