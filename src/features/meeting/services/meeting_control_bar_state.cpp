/*
 * Turns what the user does in a meeting's input bar into requests to the room, and their outcomes
 * into signals for the view. attach() must come first: until it supplies the room, the getters
 * work from a default BarState and room requests return at once. The getters derive from the
 * room's current state on each call, while the busy flags and the pending attachment live here.
 * Sends, commands and picks are coroutines that this object may not outlive, so they check a
 * QPointer to it after waiting before they touch a member.
 */
#include "features/meeting/services/meeting_control_bar_state.h"

#include "services/user_error_text.h"

#include "features/meeting/providers/meeting_errors.h"
#include "features/meeting/providers/meeting_room_notifier.h"
#include "features/meeting/services/meeting_mentions.h"
#include "features/meeting/services/meeting_room_rules.h"
#include "services/api_service.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace lv {

using namespace meetingbar;

MeetingControlBarState::MeetingControlBarState(QObject* parent) : QObject(parent) {}

void MeetingControlBarState::attach(MeetingControlBarDependencies deps)
{
    // m_room doubles as the mark that attach() has run. Builds without Qt's asserts skip this
    // check, so callers must keep to one call with a non-null room.
    Q_ASSERT_X(!m_room && deps.room, "MeetingControlBarState::attach", "attached once, to a room");
    m_deps = std::move(deps);
    m_room = m_deps.room;
    connect(m_room, &MeetingRoomNotifier::roomChanged, this, &MeetingControlBarState::roomChanged);
    connect(m_room, &MeetingRoomNotifier::stateChanged, this, &MeetingControlBarState::roomChanged);
    // Bindings evaluated before attach() saw the default state; this makes them read again even if
    // the room stays unchanged.
    emit roomChanged();
}

BarState MeetingControlBarState::barState() const
{
    if (!m_room || !m_room->state().hasData())
        return {};
    const MeetingRoom& r = m_room->state().value();
    return {r.status, r.mode == kMeetingModeFree, r.participants};
}

bool MeetingControlBarState::enabled() const { return isEnabled(barState().status); }
bool MeetingControlBarState::freeDiscussion() const { return barState().freeDiscussion; }
QString MeetingControlBarState::hint() const { return inputHint(barState()); }
QString MeetingControlBarState::mentionTitle() const { return meetingbar::mentionTitle(freeDiscussion()); }
bool MeetingControlBarState::mentionEnabled() const { return enabled() && !barState().participants.isEmpty(); }

bool MeetingControlBarState::showsInterrupt() const
{
    const BarState bar = barState();
    return isEnabled(bar.status) && meetingbar::showsInterrupt(meetingroom::activeAgentId(bar.participants), bar.freeDiscussion);
}

bool MeetingControlBarState::showsNewTopic() const
{
    const BarState bar = barState();
    return isEnabled(bar.status) && meetingbar::showsNewTopic(bar.freeDiscussion);
}

QUrl MeetingControlBarState::pendingThumbnail() const
{
    return pendingIsImage() ? QUrl::fromLocalFile(m_pending->localPath) : QUrl();
}

void MeetingControlBarState::setSending(bool on)
{
    // Setting the same value again is silent, so pickTask() can raise the flag at two points and
    // emit busyChanged once.
    if (on == m_sending)
        return;
    m_sending = on;
    emit busyChanged();
}

void MeetingControlBarState::setUploading(bool on)
{
    if (on == m_uploading)
        return;
    m_uploading = on;
    emit busyChanged();
}

// text is taken by value because the coroutine frame must own it after a suspension, when the
// caller's string may be gone.
QCoro::Task<> MeetingControlBarState::sendTask(QString text)
{
    // The decision is made before setSending(true), because decideSend() also takes m_sending and
    // must see only a send that was already under way.
    const SendDecision d = decideSend(text, m_pending, barState(), m_sending);
    if (d.action == SendAction::Nothing || !m_room)
        co_return;
    QPointer<MeetingControlBarState> self(this);
    QPointer<MeetingRoomNotifier> room = m_room;
    setSending(true);
    QString failure;
    try {
        if (d.action == SendAction::Nominate)
            co_await room->nominateAgent(d.agentId, d.content);
        else
            co_await room->sendFollowUp(d.content, d.options);
    } catch (...) {
        // The exception becomes text here, while it is still current; an empty failure counts as
        // success further down.
        failure = userErrorText(std::current_exception());
    }
    if (!self)
        co_return;
    setSending(false);
    // Returning before the reset below is what keeps the attachment for another try.
    if (!failure.isEmpty()) {
        emit message(QStringLiteral("发送失败: ") + failure, kErrorMs, true);
        co_return;
    }
    if (m_pending) {
        m_pending.reset();
        emit pendingChanged();
    }
    emit cleared();
}

QVariantList MeetingControlBarState::mentionCandidates()
{
    QVariantList list;
    for (const MeetingParticipant& p : meetingbar::mentionCandidates(barState()))
        list << QVariantMap{{QStringLiteral("agentId"), p.agentId}, {QStringLiteral("agentName"), p.agentName}};
    if (list.isEmpty())
        emit message(QStringLiteral("暂无可点名的与会者"), kShortMs, false);
    return list;
}

QVariantMap MeetingControlBarState::insertMention(const QString& text, int selectionStart, const QString& name) const
{
    // The lv:: prefix is needed because the plain name would find this member and hide the free
    // function.
    const MentionInsertion r = lv::insertMention(text, selectionStart, name);
    return {{QStringLiteral("text"), r.text}, {QStringLiteral("cursor"), r.cursor}};
}

QCoro::Task<> MeetingControlBarState::sendCommandTask(QString command)
{
    if (!m_room)
        co_return;
    QPointer<MeetingControlBarState> self(this);
    QPointer<MeetingRoomNotifier> room = m_room;
    QString failure;
    try {
        co_await room->sendMeetingCommand(command);
    } catch (...) {
        failure = userErrorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure.isEmpty())
        emit message(QStringLiteral("已向全体代理发送指令：") + command, kShortMs, false);
    else
        emit message(QStringLiteral("指令发送失败: ") + failure, kErrorMs, true);
}

namespace {
// The host's actions whose failures are not shown here (a failed topic is logged by the room).
void runQuietly(QCoro::Task<> task)
{
    // The task is passed as a parameter so that it moves into the coroutine frame; a capture would
    // die with the temporary lambda at the end of this statement. The returned task is dropped,
    // which does not cancel it: QCoro tasks start at once and run on without their handle.
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
    }(std::move(task));
}
} // namespace

void MeetingControlBarState::broadcastTopic(const QString& text)
{
    const QString topic = text.trimmed();
    if (topic.isEmpty() || !m_room)
        return;
    runQuietly(m_room->broadcastTopic(topic));
}

void MeetingControlBarState::interrupt()
{
    if (m_room)
        runQuietly(m_room->interruptAgent());
}

void MeetingControlBarState::endMeeting()
{
    if (m_room)
        runQuietly(m_room->endMeeting());
}

QCoro::Task<> MeetingControlBarState::pickTask(AttachmentKind kind)
{
    if (m_uploading)
        co_return;
    const auto& pick = kind == AttachmentKind::Image ? m_deps.pickImages : m_deps.pickFiles;
    if (!pick || !m_deps.upload)
        co_return;
    QPointer<MeetingControlBarState> self(this);
    QString failure;
    try {
        const QStringList paths = co_await pick();
        if (!self)
            co_return;
        // m_uploading is tested a second time because the flag stays down while a picker is open,
        // so another pick may have started its upload meanwhile.
        if (paths.isEmpty() || m_uploading)
            co_return;
        const QString path = paths.first();
        if (kind == AttachmentKind::Image)
            setUploading(true);
        const QFileInfo info(path);
        // A path that is not an existing file ends the pick without a message, so the flag an
        // image raised above must be lowered.
        if (path.isEmpty() || !info.isFile()) {
            setUploading(false);
            co_return;
        }
        setUploading(true);
        // Only the name shown in the bar differs for images; the upload below carries the real
        // file name in both cases.
        const QString name = kind == AttachmentKind::Image ? imageDisplayName(path) : info.fileName();
        UploadFile file{path, info.fileName(), QMimeDatabase().mimeTypeForFile(info).name()};
        const QJsonObject answer = co_await m_deps.upload(file);
        if (!self)
            co_return;
        m_pending = attachmentFromUpload(answer, kind, name, path);
        setUploading(false);
        emit pendingChanged();
    } catch (...) {
        failure = meetingErrorText(std::current_exception());
    }
    if (!self || failure.isEmpty())
        co_return;
    setUploading(false);
    emit message((kind == AttachmentKind::Image ? QStringLiteral("选择图片失败: ") : QStringLiteral("选择文件失败: "))
                     + failure,
                 kErrorMs, true);
}

void MeetingControlBarState::removeAttachment()
{
    setUploading(false);
    if (!m_pending)
        return;
    m_pending.reset();
    emit pendingChanged();
}

} // namespace lv
