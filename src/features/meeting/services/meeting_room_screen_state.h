#pragma once
// MeetingRoomScreenState: the meeting room screen's own state for one room. It reads the room's
// holder and gives the view what to draw: the view for the room's status (waiting, live, summary),
// the header, the participants and speeches as rows, the activity bar, the paging footer and the
// summary's texts; it decides when the list follows new speeches and when it pages in older ones,
// shows the meeting's errors once, and opens attachments (text previews through the shared
// download registry, everything else with the system).
//
// Paging flags belong to the screen: each visit starts with "loading more" false and "has more" true.

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QAbstractItemModel;

namespace lv {

class AttachmentDownloadRegistry;
class MeetingLastError;
class MeetingParticipantsModel;
class MeetingRoomNotifier;
class MeetingSpeechesModel;

struct MeetingRoomScreenDependencies {
    MeetingRoomNotifier* room = nullptr; // required
    MeetingLastError* lastError = nullptr;
    AttachmentDownloadRegistry* downloads = nullptr;
    // The server origin relative media addresses are resolved against.
    std::function<QString()> origin;
    // Where previews are downloaded (default: the platform's temporary folder).
    std::function<QString()> temporaryDir;
    // Opens an address with the system (default: the desktop services); errors are ignored.
    std::function<void(const QUrl&)> openUrl;
};

class MeetingRoomScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString roomId READ roomId NOTIFY attached)
    // "loading", "error", "preparing", "active" or "ended".
    Q_PROPERTY(QString view READ view NOTIFY roomChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY roomChanged) // "加载会议失败: {error}"
    Q_PROPERTY(QString topic READ topic NOTIFY roomChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY roomChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY roomChanged)
    Q_PROPERTY(QString topicLine READ topicLine NOTIFY roomChanged) // "议题：{text}" or ""
    Q_PROPERTY(bool freeDiscussion READ freeDiscussion NOTIFY roomChanged)
    Q_PROPERTY(QString activeAgentId READ activeAgentId NOTIFY roomChanged)
    Q_PROPERTY(int participantCount READ participantCount NOTIFY roomChanged)
    Q_PROPERTY(QString readyText READ readyText NOTIFY roomChanged)
    Q_PROPERTY(QString busyText READ busyText NOTIFY roomChanged)
    Q_PROPERTY(QStringList activityEntries READ activityEntries NOTIFY roomChanged)
    Q_PROPERTY(QAbstractItemModel* speeches READ speechesModel NOTIFY attached)
    Q_PROPERTY(QAbstractItemModel* participants READ participantsModel NOTIFY attached)
    Q_PROPERTY(int speechCount READ speechCount NOTIFY speechCountChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY pagingChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY pagingChanged)
    // The footer after the oldest speech: "上拉加载更多" or "没有更早的消息了" (a spinner while loading).
    Q_PROPERTY(QString footerText READ footerText NOTIFY pagingChanged)
    // The summary of an ended room.
    Q_PROPERTY(QString summaryTopic READ summaryTopic NOTIFY roomChanged)
    Q_PROPERTY(QString summaryParticipants READ summaryParticipants NOTIFY roomChanged)
    Q_PROPERTY(QString summarySpeeches READ summarySpeeches NOTIFY speechCountChanged)
    Q_PROPERTY(QString summaryDuration READ summaryDuration NOTIFY roomChanged)
    // The width the screen has, told by the view; desktop above 800.
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(bool desktop READ desktop NOTIFY widthChanged)
    // How far the speech list is scrolled from its top (the newest speech), told by the view.
    Q_PROPERTY(qreal topDistance READ topDistance WRITE setTopDistance NOTIFY topDistanceChanged)
public:
    static constexpr qreal kFollowDistance = 150;
    static constexpr qreal kLoadMoreDistance = 200;
    static constexpr int kFollowDelayMs = 150;
    static constexpr int kErrorMs = 4000;
    static constexpr int kShortMs = 2000;

    explicit MeetingRoomScreenState(QObject* parent = nullptr);
    ~MeetingRoomScreenState() override;
    // Attaches the room's holder and what the screen uses; once.
    void attach(MeetingRoomScreenDependencies deps);

    QString roomId() const;
    MeetingRoomNotifier* room() const;
    QString view() const;
    QString errorText() const;
    QString topic() const;
    QString statusText() const;
    QColor statusColor() const;
    QString topicLine() const;
    bool freeDiscussion() const;
    QString activeAgentId() const;
    int participantCount() const;
    QString readyText() const;
    QString busyText() const;
    QStringList activityEntries() const;
    QAbstractItemModel* speechesModel() const;
    QAbstractItemModel* participantsModel() const;
    MeetingSpeechesModel* speechRows() const { return m_speeches; }
    MeetingParticipantsModel* participantRows() const { return m_participants; }
    int speechCount() const;
    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    QString footerText() const;
    QString summaryTopic() const;
    QString summaryParticipants() const;
    QString summarySpeeches() const;
    QString summaryDuration() const;
    qreal width() const { return m_width; }
    void setWidth(qreal w);
    bool desktop() const;
    qreal topDistance() const { return m_topDistance; }
    void setTopDistance(qreal d);

    // ---- from the view ----
    // A scroll of the speech list came to rest at offset of maxExtent: near the end, page in.
    Q_INVOKABLE void scrollSettled(qreal offset, qreal maxExtent);
    // Loads one older page unless one is loading or there is none.
    QCoro::Task<> loadMoreHistory();
    Q_INVOKABLE void loadMore() { loadMoreHistory(); }
    Q_INVOKABLE void removeSpeech(const QString& speechId);
    // The nomination dialog's "点名": the text trimmed, none when empty.
    Q_INVOKABLE void nominate(const QString& agentId, const QString& text);
    // A tap on a file card or on the attachment card after Markdown.
    Q_INVOKABLE void openAttachment(const QString& speechId);
    QCoro::Task<> openAttachmentTask(QString speechId);
    // A tap on a link in Markdown, or on an image without a viewer.
    Q_INVOKABLE void openLink(const QString& url);
    // The absolute address of a media address.
    Q_INVOKABLE QString mediaAddress(const QString& url) const;

signals:
    void attached();
    void roomChanged();
    void speechCountChanged();
    void pagingChanged();
    void widthChanged();
    void topDistanceChanged();
    // Move the list to its top (the newest speech), animated.
    void scrollToTopRequested();
    // A short message; error: on the dark red background.
    void message(const QString& text, int durationMs, bool error);
    // Show a downloaded text attachment: as Markdown or as plain text.
    void textPreviewRequested(const QString& title, const QString& text, bool markdown);

private:
    void onRoomChanged();
    void onCountMaybeGrew();
    void onLastError();

    MeetingRoomScreenDependencies m_deps;
    QPointer<MeetingRoomNotifier> m_room;
    MeetingSpeechesModel* m_speeches = nullptr;
    MeetingParticipantsModel* m_participants = nullptr;
    bool m_loadingMore = false;
    bool m_hasMore = true;
    int m_lastCount = 0;
    qreal m_width = 0;
    qreal m_topDistance = 0;
};

} // namespace lv
