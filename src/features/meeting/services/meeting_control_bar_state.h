#pragma once
// MeetingControlBarState: the host's input at the bottom of a live meeting room. It holds the bar's
// own state (a send under way, an upload under way, the pending attachment) and carries out what
// the view asks: a send (a nomination of the first mentioned agent, a follow-up with the
// attachment, or a plain follow-up), a command to every agent, a new topic, an interruption, the
// end of the meeting, and picking and uploading an image or a file. Outcomes are short messages.

#include "features/meeting/services/meeting_send_rules.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <functional>

namespace lv {

class MeetingRoomNotifier;
struct UploadFile;

struct MeetingControlBarDependencies {
    MeetingRoomNotifier* room = nullptr; // required
    // Uploads a file; gives the server's answer (mediaUrl, mediaBytes, mediaMime, mediaFileName).
    std::function<QCoro::Task<QJsonObject>(UploadFile)> upload;
    // The platform's pickers: the chosen local paths, empty when cancelled.
    std::function<QCoro::Task<QStringList>()> pickImages;
    std::function<QCoro::Task<QStringList>()> pickFiles;
};

class MeetingControlBarState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY roomChanged)
    Q_PROPERTY(bool freeDiscussion READ freeDiscussion NOTIFY roomChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY roomChanged)
    Q_PROPERTY(QString mentionTitle READ mentionTitle NOTIFY roomChanged)
    Q_PROPERTY(bool mentionEnabled READ mentionEnabled NOTIFY roomChanged)
    Q_PROPERTY(bool showsInterrupt READ showsInterrupt NOTIFY roomChanged)
    Q_PROPERTY(bool showsNewTopic READ showsNewTopic NOTIFY roomChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY busyChanged)
    Q_PROPERTY(bool uploading READ uploading NOTIFY busyChanged)
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY pendingChanged)
    Q_PROPERTY(QString pendingName READ pendingName NOTIFY pendingChanged)
    Q_PROPERTY(bool pendingIsImage READ pendingIsImage NOTIFY pendingChanged)
    // The picked image on disk, for the thumbnail.
    Q_PROPERTY(QUrl pendingThumbnail READ pendingThumbnail NOTIFY pendingChanged)
public:
    static constexpr int kShortMs = 2000;
    static constexpr int kErrorMs = 4000;

    explicit MeetingControlBarState(QObject* parent = nullptr);
    void attach(MeetingControlBarDependencies deps);

    bool enabled() const;
    bool freeDiscussion() const;
    QString hint() const;
    QString mentionTitle() const;
    bool mentionEnabled() const;
    bool showsInterrupt() const;
    bool showsNewTopic() const;
    bool sending() const { return m_sending; }
    bool uploading() const { return m_uploading; }
    bool hasPending() const { return m_pending.has_value(); }
    QString pendingName() const { return m_pending ? m_pending->displayName : QString(); }
    bool pendingIsImage() const { return m_pending && m_pending->kind == meetingbar::AttachmentKind::Image; }
    QUrl pendingThumbnail() const;
    const std::optional<meetingbar::PendingAttachment>& pending() const { return m_pending; }

    // ---- from the view ----
    // Send, from the button, Enter or the keyboard's send action. cleared() follows a send that
    // went out (the view empties the field); a failure keeps the text and the attachment.
    Q_INVOKABLE void send(const QString& text) { sendTask(text); }
    QCoro::Task<> sendTask(QString text);
    // The mention picker's candidates as {agentId, agentName}; none: a short message instead.
    Q_INVOKABLE QVariantList mentionCandidates();
    // {text, cursor}: "@{name} " inserted at selectionStart (at the end when not valid).
    Q_INVOKABLE QVariantMap insertMention(const QString& text, int selectionStart, const QString& name) const;
    Q_INVOKABLE void sendCommand(const QString& command) { sendCommandTask(command); }
    QCoro::Task<> sendCommandTask(QString command);
    // The new-topic dialog's "发起议题" (nothing for blank text).
    Q_INVOKABLE void broadcastTopic(const QString& text);
    Q_INVOKABLE void interrupt();
    Q_INVOKABLE void endMeeting();
    Q_INVOKABLE void pickImage() { pickTask(meetingbar::AttachmentKind::Image); }
    Q_INVOKABLE void pickFile() { pickTask(meetingbar::AttachmentKind::File); }
    QCoro::Task<> pickTask(meetingbar::AttachmentKind kind);
    Q_INVOKABLE void removeAttachment();

signals:
    void roomChanged();
    void busyChanged();
    void pendingChanged();
    void cleared();
    // A short message; error: on the dark red background.
    void message(const QString& text, int durationMs, bool error);

private:
    meetingbar::BarState barState() const;
    void setSending(bool on);
    void setUploading(bool on);

    MeetingControlBarDependencies m_deps;
    QPointer<MeetingRoomNotifier> m_room;
    bool m_sending = false;
    bool m_uploading = false;
    std::optional<meetingbar::PendingAttachment> m_pending;
};

} // namespace lv
