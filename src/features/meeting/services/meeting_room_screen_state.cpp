/*
 * Turns the state held by one room into what the meeting screen draws, and sends the view's
 * gestures back to that room. attach() comes first: it wires the signals, then runs one refresh by
 * hand. After that a room change refreshes the participant data of both models and emits
 * roomChanged, upon which the view reads the getters again; these compute their answers on demand
 * and give empty values while the room has no data. Changes in the speech rows take a second path,
 * where m_lastCount decides whether the list follows.
 */
#include "features/meeting/services/meeting_room_screen_state.h"

#include "features/meeting/providers/meeting_errors.h"
#include "features/meeting/providers/meeting_list_model.h"
#include "features/meeting/providers/meeting_participants_model.h"
#include "features/meeting/providers/meeting_room_notifier.h"
#include "features/meeting/providers/meeting_speeches_model.h"
#include "features/meeting/services/meeting_room_rules.h"
#include "platform/path_provider.h"
#include "services/attachment_download_registry.h"
#include "services/download_layout.h"
#include "shared/clock.h"
#include "shared/logger.h"

#include <QDesktopServices>
#include <QFile>
#include <stdexcept>

namespace lv {

using namespace meetingroom;

// Both models are children of this object and are deleted with it. They exist before attach(), so
// the counts and model getters work on an unattached screen.
MeetingRoomScreenState::MeetingRoomScreenState(QObject* parent)
    : QObject(parent)
    , m_speeches(new MeetingSpeechesModel(this))
    , m_participants(new MeetingParticipantsModel(this))
{
}

MeetingRoomScreenState::~MeetingRoomScreenState() = default;

void MeetingRoomScreenState::attach(MeetingRoomScreenDependencies deps)
{
    Q_ASSERT_X(!m_room && deps.room, "MeetingRoomScreenState::attach", "attached once, to a room");
    m_deps = std::move(deps);
    // The defaults are filled in once here because calling an empty std::function throws; later
    // code calls openUrl and temporaryDir without testing them. origin gets no default, so
    // mediaAddress() tests it.
    if (!m_deps.openUrl)
        m_deps.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!m_deps.temporaryDir)
        m_deps.temporaryDir = [] { return PathProvider::instance().temporaryDir(); };
    m_room = m_deps.room;
    // The model gets its room before its signals are connected, so speeches already present do not
    // count as growth and cause no scroll. They become the starting value of m_lastCount below.
    m_speeches->setRoom(m_room);
    connect(m_room, &MeetingRoomNotifier::stateChanged, this, &MeetingRoomScreenState::onRoomChanged);
    connect(m_room, &MeetingRoomNotifier::roomChanged, this, &MeetingRoomScreenState::onRoomChanged);
    connect(m_speeches, &QAbstractItemModel::rowsInserted, this, &MeetingRoomScreenState::onCountMaybeGrew);
    connect(m_speeches, &QAbstractItemModel::modelReset, this, &MeetingRoomScreenState::onCountMaybeGrew);
    // A removal must lower m_lastCount too. With 10 speeches, one removed and one added, the count
    // goes 9, then 10, which is growth; against a stale 10 the new speech would not be followed.
    connect(m_speeches, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_lastCount = speechCount();
        emit speechCountChanged();
    });
    if (m_deps.lastError)
        connect(m_deps.lastError, &MeetingLastError::textChanged, this, &MeetingRoomScreenState::onLastError);
    m_lastCount = speechCount();
    // The room may already hold data, and no signal will repeat that, so the first refresh is made
    // directly.
    onRoomChanged();
    emit attached();
}

void MeetingRoomScreenState::onRoomChanged()
{
    // Without data the models keep their last rows, but roomChanged still goes out so that view()
    // can switch to "loading" or "error".
    if (m_room && m_room->state().hasData()) {
        const MeetingRoom& r = m_room->state().value();
        m_participants->setParticipants(r.participants, r.mode == kMeetingModeFree);
        m_speeches->setParticipants(r.participants);
    }
    emit roomChanged();
}

void MeetingRoomScreenState::onCountMaybeGrew()
{
    // Inserts and resets both arrive here, so growth is judged by comparing counts: a reset from
    // 20 rows to 20 is not growth.
    const int now = speechCount();
    const bool grew = now > m_lastCount;
    m_lastCount = now;
    emit speechCountChanged();
    // A reader who has scrolled away is not pulled back: at a distance of 149 the list follows, at
    // 150 it stays. The new count is stored and announced before this test, whatever its result.
    if (!grew || m_topDistance >= kFollowDistance || !m_room || !m_room->state().hasData())
        return;
    Clock::instance().singleShot(kFollowDelayMs, this, [this] { emit scrollToTopRequested(); });
}

void MeetingRoomScreenState::onLastError()
{
    // An error that arrives before the room has data is left where it is, neither shown nor
    // cleared.
    if (!m_deps.lastError || m_deps.lastError->text().isEmpty() || !m_room || !m_room->state().hasData())
        return;
    // The text is copied before the holder is cleared, and cleared before it is emitted, so one
    // error gives one message.
    const QString text = m_deps.lastError->text();
    m_deps.lastError->clear();
    emit message(text, kErrorMs, true);
}

// ---- what the view reads ----

namespace {
const MeetingRoom* roomOf(const QPointer<MeetingRoomNotifier>& room)
{
    // The pointer is borrowed from the room's current state. Use it at once and don't keep it
    // across a co_await or a state change.
    return room && room->state().hasData() ? &room->state().value() : nullptr;
}
} // namespace

MeetingRoomNotifier* MeetingRoomScreenState::room() const { return m_room; }

QString MeetingRoomScreenState::roomId() const { return m_room ? m_room->roomId() : QString(); }

QString MeetingRoomScreenState::view() const
{
    // The order matters: value() is read only once loading and error are ruled out. A missing
    // room, either not attached yet or destroyed (the QPointer is then null), counts as loading.
    if (!m_room || m_room->state().isLoading())
        return QStringLiteral("loading");
    if (m_room->state().hasError())
        return QStringLiteral("error");
    return viewOf(m_room->state().value().status);
}

QString MeetingRoomScreenState::errorText() const
{
    return m_room && m_room->state().hasError() ? QStringLiteral("加载会议失败: ") + m_room->state().errorText()
                                                : QString();
}

QString MeetingRoomScreenState::topic() const
{
    const MeetingRoom* r = roomOf(m_room);
    return r ? r->topic : QString();
}

QString MeetingRoomScreenState::statusText() const
{
    const MeetingRoom* r = roomOf(m_room);
    return r ? meetingStatusBadge(r->status).text : QString();
}

QColor MeetingRoomScreenState::statusColor() const
{
    const MeetingRoom* r = roomOf(m_room);
    return r ? meetingStatusBadge(r->status).color : QColor();
}

QString MeetingRoomScreenState::topicLine() const
{
    const MeetingRoom* r = roomOf(m_room);
    // The namespace must be spelled out: inside the class the plain name finds the member
    // function, which hides the free one in spite of the using directive. The same holds for the
    // other getters written this way.
    return r ? meetingroom::topicLine(r->currentTopicText) : QString();
}

bool MeetingRoomScreenState::freeDiscussion() const
{
    const MeetingRoom* r = roomOf(m_room);
    return r && r->mode == kMeetingModeFree;
}

QString MeetingRoomScreenState::activeAgentId() const
{
    const MeetingRoom* r = roomOf(m_room);
    return r ? meetingroom::activeAgentId(r->participants) : QString();
}

int MeetingRoomScreenState::participantCount() const { return m_participants->count(); }

QString MeetingRoomScreenState::readyText() const
{
    const MeetingRoom* r = roomOf(m_room);
    return r ? meetingroom::readyText(preparingCounts(r->participants)) : QString();
}

QString MeetingRoomScreenState::busyText() const
{
    const MeetingRoom* r = roomOf(m_room);
    return r ? meetingroom::busyText(preparingCounts(r->participants)) : QString();
}

QStringList MeetingRoomScreenState::activityEntries() const
{
    const MeetingRoom* r = roomOf(m_room);
    return r ? meetingroom::activityEntries(r->participants) : QStringList();
}

QAbstractItemModel* MeetingRoomScreenState::speechesModel() const { return m_speeches; }
QAbstractItemModel* MeetingRoomScreenState::participantsModel() const { return m_participants; }

int MeetingRoomScreenState::speechCount() const { return m_speeches->rowCount(); }

QString MeetingRoomScreenState::footerText() const
{
    if (m_loadingMore)
        return {};
    return m_hasMore ? QStringLiteral("上拉加载更多") : QStringLiteral("没有更早的消息了");
}

QString MeetingRoomScreenState::summaryTopic() const { return QStringLiteral("主题：") + topic(); }

QString MeetingRoomScreenState::summaryParticipants() const
{
    return QStringLiteral("参与者：%1 人").arg(participantCount());
}

QString MeetingRoomScreenState::summarySpeeches() const { return QStringLiteral("发言数：%1 条").arg(speechCount()); }

QString MeetingRoomScreenState::summaryDuration() const
{
    const MeetingRoom* r = roomOf(m_room);
    // With no room, an empty start and no end are passed on, which gives a zero duration, so the
    // label still has a value.
    return QStringLiteral("时长：") + (r ? durationText(r->createdAt, r->endedAt) : durationText({}, std::nullopt));
}

void MeetingRoomScreenState::setWidth(qreal w)
{
    if (qFuzzyCompare(w, m_width))
        return;
    const bool wasDesktop = desktop();
    m_width = w;
    // The width is stored each time, but the signal marks only a change of layout: 700 to 750 is
    // silent, 790 to 801 emits.
    if (wasDesktop != desktop())
        emit widthChanged();
}

bool MeetingRoomScreenState::desktop() const { return isDesktop(m_width); }

void MeetingRoomScreenState::setTopDistance(qreal d)
{
    if (qFuzzyCompare(d, m_topDistance))
        return;
    m_topDistance = d;
    emit topDistanceChanged();
}

// ---- actions ----

void MeetingRoomScreenState::scrollSettled(qreal offset, qreal maxExtent)
{
    // With a maxExtent of 1000, an offset of 800 loads and 799 does not. A list that scrolls less
    // than 200 in total qualifies even at offset 0.
    if (offset >= maxExtent - kLoadMoreDistance && !m_loadingMore && m_hasMore)
        loadMoreHistory();
}

QCoro::Task<> MeetingRoomScreenState::loadMoreHistory()
{
    // The task runs at once up to its first wait, so the flag is set before control returns to the
    // caller, and a second call during the load ends here. loadMore() comes in without
    // scrollSettled()'s tests and relies on these.
    if (m_loadingMore || !m_hasMore || !m_room)
        co_return;
    // The screen can be closed while the page loads. After the wait, members may be touched only
    // if this pointer is still set.
    QPointer<MeetingRoomScreenState> self(this);
    m_loadingMore = true;
    emit pagingChanged();
    const bool more = co_await m_room->loadMoreMessages();
    if (!self)
        co_return;
    // Once this turns false it stays so for the life of the screen, as nothing sets it back.
    m_hasMore = more;
    m_loadingMore = false;
    emit pagingChanged();
}

void MeetingRoomScreenState::removeSpeech(const QString& speechId)
{
    if (m_room)
        m_room->removeSpeech(speechId);
}

void MeetingRoomScreenState::nominate(const QString& agentId, const QString& text)
{
    if (!m_room)
        return;
    const QString prompt = text.trimmed();
    // The lambda captures nothing on purpose. Its temporary object dies at the end of this
    // statement, and captures would die with it, while parameters are copied into the coroutine's
    // frame and outlive the wait.
    [](QPointer<MeetingRoomNotifier> room, QString id, std::optional<QString> p) -> QCoro::Task<> {
        try {
            if (room)
                co_await room->nominateAgent(id, p);
        } catch (...) {
            // The hub skips a nomination while disconnected; anything else is the room's to log.
        }
    }(m_room, agentId, prompt.isEmpty() ? std::nullopt : std::optional<QString>(prompt));
}

QString MeetingRoomScreenState::mediaAddress(const QString& url) const
{
    // The origin is asked for on each call, so a changed server address takes effect without
    // attaching again.
    return resolveMediaUrl(m_deps.origin ? m_deps.origin() : QString(), url);
}

void MeetingRoomScreenState::openLink(const QString& url)
{
    const QUrl u(mediaAddress(url));
    if (u.isValid())
        m_deps.openUrl(u);
}

void MeetingRoomScreenState::openAttachment(const QString& speechId) { openAttachmentTask(speechId); }

// The id is taken by value because the task can outlive the string that openAttachment() was given
// by reference.
QCoro::Task<> MeetingRoomScreenState::openAttachmentTask(QString speechId)
{
    if (!m_room)
        co_return;
    const MeetingSpeech* speech = m_room->speeches().find(speechId);
    if (!speech || !speech->mediaUrl)
        co_return;
    // All that is needed from the speech is copied before the first wait, since the pointer is
    // borrowed from the room.
    const QString url = mediaAddress(*speech->mediaUrl);
    const QString name = contentKind(speech->contentType) == QLatin1String("markdown")
                             ? attachmentCardName(speech->mediaFileName)
                             : fileCardName(speech->mediaFileName);
    const std::optional<QString> mime = speech->mediaMime;
    QPointer<MeetingRoomScreenState> self(this);
    if (canPreviewAttachment(name, mime) && m_deps.downloads) {
        const AttachmentDownloadState state = m_deps.downloads->stateOf(speechId, 0);
        // A second tap during a download only reports the progress and starts nothing.
        if (state.status == AttachmentDownloadStatus::Downloading) {
            emit message(downloadingText(state.progress), kShortMs, false);
            co_return;
        }
        QString failure;
        try {
            const std::optional<QString> path = co_await m_deps.downloads->ensureDownloaded(
                state.localPath.value_or(QString()), name, 0, speechId, m_deps.temporaryDir(), url);
            // A missing path, an unreadable file and a failed download all end in the catch below
            // and so share one fallback.
            if (!path)
                throw std::runtime_error("附件下载失败");
            QFile file(*path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            const QString text = QString::fromUtf8(file.readAll());
            if (!self)
                co_return;
            emit textPreviewRequested(name, text, previewsAsMarkdown(name, mime));
            co_return;
        } catch (...) {
            // The current exception exists only inside the handler, so its text is taken here and
            // logged afterwards.
            failure = meetingErrorText(std::current_exception());
        }
        console(QStringLiteral("[SpeechBubble] 附件预览下载失败，回退外部打开: ") + failure);
        if (!self)
            co_return;
    }
    // Reached by attachments without a preview, by a screen without a download registry, and after
    // a failed preview.
    const QUrl u(url);
    if (u.isValid())
        m_deps.openUrl(u);
}

} // namespace lv
