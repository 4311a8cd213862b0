/*
 * Keeps one meeting room current: it loads the room and its first history page over the API, then
 * follows hub events and sends the host's actions through the replaceable hub calls. Room data
 * sits in m_state and is replaced through setRoom(), while the speeches are held apart in
 * m_speeches. Busy labels of participants go through updateParticipant() and are ended by an event
 * or by a timer kept per agent. Coroutines test a QPointer to the notifier after a wait before
 * using its members.
 */
#include "features/meeting/providers/meeting_room_notifier.h"

#include "features/meeting/providers/meeting_errors.h"
#include "features/meeting/services/meeting_api_service.h"
#include "shared/clock.h"
#include "shared/json_util.h"
#include "shared/logger.h"
#include "shared/tool_names.h"

#include <QJsonArray>
#include <algorithm>
#include <QSet>
#include <QStringList>

namespace lv {

namespace {
// The label constants are plain char strings, so they are decoded as UTF-8 where they are used.
QString str(const char* s) { return QString::fromUtf8(s); }
} // namespace

// Binds each call to the hub through a QPointer, so the functions may outlive it. Without a hub,
// joining, nominating and ending do nothing, but sending a message or command throws
// kNotConnected, so the caller learns that the text was not sent.
MeetingHubCalls MeetingHubCalls::of(SignalRService* hub)
{
    QPointer<SignalRService> h(hub);
    MeetingHubCalls c;
    c.joinMeetingGroup = [h](QString roomId) -> QCoro::Task<> {
        if (h)
            co_await h->joinMeetingGroup(roomId);
    };
    c.nominateAgent = [h](QString roomId, QString agentId, std::optional<QString> prompt) -> QCoro::Task<> {
        if (h)
            co_await h->nominateAgent(roomId, agentId, prompt);
    };
    c.sendMeetingMessage = [h](QString roomId, QString content, int type,
                               MeetingMessageOptions options) -> QCoro::Task<> {
        if (!h)
            throw std::runtime_error(SignalRService::kNotConnected);
        co_await h->sendMeetingMessage(roomId, content, type, options);
    };
    c.sendMeetingCommand = [h](QString roomId, QString command) -> QCoro::Task<> {
        if (!h)
            throw std::runtime_error(SignalRService::kNotConnected);
        co_await h->sendMeetingCommand(roomId, command);
    };
    c.endMeeting = [h](QString roomId) -> QCoro::Task<> {
        if (h)
            co_await h->endMeeting(roomId);
    };
    return c;
}

MeetingRoomNotifier::MeetingRoomNotifier(QString roomId, Dependencies deps, QObject* parent)
    : QObject(parent)
    , m_roomId(std::move(roomId))
    , m_deps(std::move(deps))
    , m_log(std::make_unique<Logger>(QStringLiteral("MeetingRoomNotifier")))
{
    start();
}

MeetingRoomNotifier::~MeetingRoomNotifier()
{
    // The hub connections go first, so no event can start a new activity timer while the timers
    // below are being dropped.
    for (const auto& c : std::as_const(m_subscriptions))
        disconnect(c);
    for (Timer* t : std::as_const(m_activityTimers)) {
        t->stop();
        t->deleteLater();
    }
    m_activityTimers.clear();
}

// Gives a copy with the speeches put back in, because the room in m_state has none. Empty while
// loading or after an error.
std::optional<MeetingRoom> MeetingRoomNotifier::room() const
{
    if (!m_state.hasData())
        return std::nullopt;
    MeetingRoom r = m_state.value();
    r.speeches = m_speeches.items();
    return r;
}

bool MeetingRoomNotifier::isOpen() const
{
    // A room that is still preparing counts as open; one that is not loaded does not.
    return m_state.hasData() && m_state.value().status != MeetingStatus::Ended;
}

void MeetingRoomNotifier::setRoom(MeetingRoom room)
{
    // m_speeches is the one holder of the speeches. A second copy here would go stale and be
    // copied along with every participant change.
    room.speeches.clear();
    const bool wasData = m_state.hasData();
    m_state = State::data(std::move(room));
    // stateChanged marks only the step into the data state; later replacements are told by
    // roomChanged alone.
    if (!wasData)
        emit stateChanged();
    emit roomChanged();
}

// ---- start-up and loading ----

QCoro::Task<> MeetingRoomNotifier::start()
{
    QPointer<MeetingRoomNotifier> self(this);
    co_await loadRoom();
    if (!self)
        co_return;
    // Comes after the load because most handlers drop events while there is no room data. A failed
    // load is turned into the error state and does not throw, so subscribing and joining still
    // follow.
    subscribe();
    co_await joinGroup();
    if (self)
        m_started = true;
}

void MeetingRoomNotifier::subscribe()
{
    SignalRService* hub = m_deps.hub;
    // Without a hub the room shows what the API gave and gets no live updates.
    if (!hub)
        return;
    // Each connection is recorded so that the destructor can cut it.
    m_subscriptions << connect(hub, &SignalRService::meetingMessageReceived, this,
                               &MeetingRoomNotifier::onMeetingMessage);
    m_subscriptions << connect(hub, &SignalRService::meetingStatusChanged, this, &MeetingRoomNotifier::onStatusChanged);
    m_subscriptions << connect(hub, &SignalRService::meetingError, this, &MeetingRoomNotifier::onMeetingError);
    m_subscriptions << connect(hub, &SignalRService::agentOnlineStatusChanged, this,
                               [this](const QString& agentId, bool isOnline, bool) { onAgentOnline(agentId, isOnline); });
    m_subscriptions << connect(hub, &SignalRService::participantStatusChanged, this,
                               &MeetingRoomNotifier::onParticipantStatusBatch);
    m_subscriptions << connect(hub, &SignalRService::typingChanged, this, &MeetingRoomNotifier::onAgentTyping);
    m_subscriptions << connect(hub, &SignalRService::toolCallReceived, this, &MeetingRoomNotifier::onToolCall);
    m_subscriptions << connect(hub, &SignalRService::agentStatusReceived, this,
                               &MeetingRoomNotifier::onAgentRunningStatus);
    m_subscriptions << connect(hub, &SignalRService::connectionStateChanged, this,
                               &MeetingRoomNotifier::onConnectionState);
}

QCoro::Task<> MeetingRoomNotifier::joinGroup()
{
    QPointer<MeetingRoomNotifier> self(this);
    const QString roomId = m_roomId;
    try {
        // The function may be unset, in which case joining counts as done.
        if (m_deps.hubCalls.joinMeetingGroup)
            co_await m_deps.hubCalls.joinMeetingGroup(roomId);
    } catch (...) {
        if (self)
            m_log->warning(QStringLiteral("Failed to join meeting group %1: %2")
                               .arg(roomId, meetingErrorText(std::current_exception())));
        // The failure ends here: it is logged and not passed on, so start() and
        // onConnectionState() need no handler of their own.
        co_return;
    }
    if (self)
        m_log->fine(QStringLiteral("Joined meeting group %1").arg(roomId));
}

QCoro::Task<> MeetingRoomNotifier::loadRoom()
{
    QPointer<MeetingRoomNotifier> self(this);
    std::optional<MeetingRoom> loaded;
    std::exception_ptr failure;
    try {
        loaded = MeetingRoom::fromJson(co_await m_deps.api->getMeeting(m_roomId));
    } catch (...) {
        // Covers both a failed request and an unreadable answer. It is handled after the self
        // test, since the error path writes to members.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const QString text = meetingErrorText(failure);
        m_log->warning(QStringLiteral("Failed to load meeting room %1: %2").arg(m_roomId, text));
        m_state = State::error(text);
        emit stateChanged();
        co_return;
    }
    // Taken out before setRoom(), which clears the speeches of the room it is given.
    QList<MeetingSpeech> speeches = loaded->speeches;
    m_speeches.reset(std::move(speeches));
    setRoom(std::move(*loaded));
    co_await loadHistory();
}

QList<MeetingSpeech> MeetingRoomNotifier::toSpeeches(const QJsonArray& records) const
{
    QList<MeetingSpeech> list;
    list.reserve(records.size());
    for (const QJsonValue& v : records) {
        // One bad record rejects the whole page; both callers catch this and keep the speeches
        // they have.
        if (!v.isObject())
            throw ModelParseError(QStringLiteral("MeetingMessage: element is not an object"));
        list.append(MeetingSpeech::fromMessageRecord(v.toObject()));
    }
    return list;
}

QCoro::Task<> MeetingRoomNotifier::loadHistory()
{
    QPointer<MeetingRoomNotifier> self(this);
    try {
        const QJsonObject page = co_await m_deps.api->getMessages(m_roomId, kHistoryPageSize);
        if (!self)
            co_return;
        const QJsonArray records = page.value(QStringLiteral("messages")).toArray();
        // The state is tested again because it may have changed during the request.
        if (records.isEmpty() || !m_state.hasData())
            co_return;
        QList<MeetingSpeech> fresh;
        // The room's own answer may already have brought some of these speeches, so known ids are
        // skipped.
        for (MeetingSpeech& s : toSpeeches(records))
            if (!m_speeches.contains(s.id))
                fresh.append(std::move(s));
        if (fresh.isEmpty())
            co_return;
        // The first page of a room: one reset rather than a hundred inserted rows.
        m_speeches.reset(m_speeches.items() + fresh);
    } catch (...) {
        if (self)
            m_log->warning(
                QStringLiteral("Failed to load history messages: %1").arg(meetingErrorText(std::current_exception())));
    }
}

QCoro::Task<bool> MeetingRoomNotifier::loadMoreMessages()
{
    // Returns whether the server has still older messages. Without a loaded room or a first speech
    // there is no point to page back from, so the answer is false, as it is for an empty page or a
    // failure.
    if (!m_state.hasData() || m_speeches.isEmpty())
        co_return false;
    QPointer<MeetingRoomNotifier> self(this);
    // The list runs newest first, so its last speech marks where the next page starts.
    const MeetingSpeech& oldest = m_speeches.at(m_speeches.size() - 1);
    try {
        const QJsonObject page =
            co_await m_deps.api->getMessages(m_roomId, kOlderPageSize, oldest.timestamp, oldest.timestampMicros);
        if (!self)
            co_return false;
        const QJsonArray records = page.value(QStringLiteral("messages")).toArray();
        const bool hasMore = page.value(QStringLiteral("hasMore")).toBool(false);
        if (records.isEmpty())
            co_return false;
        QList<MeetingSpeech> older = toSpeeches(records);
        // The room data is gone, so nothing is added, but the server's answer about further pages
        // still holds.
        if (!m_state.hasData())
            co_return hasMore;
        // Newest of the page first, so that each older speech lands at the end of the list.
        std::sort(older.begin(), older.end(), &MeetingSpeech::newerFirst);
        for (const MeetingSpeech& s : older)
            if (!m_speeches.contains(s.id))
                m_speeches.put(s);
        co_return hasMore;
    } catch (...) {
        if (self)
            m_log->warning(
                QStringLiteral("Failed to load more messages: %1").arg(meetingErrorText(std::current_exception())));
        co_return false;
    }
}

// ---- participants and activity ----

template <typename F>
bool MeetingRoomNotifier::updateParticipant(const QString& agentId, F&& change)
{
    // Changes one participant on a copy of the room and publishes it through setRoom(). Returns
    // false, with no signal, when there is no room data, the agent is not a participant, or the
    // change alters nothing.
    if (!m_state.hasData())
        return false;
    MeetingRoom room = m_state.value();
    for (MeetingParticipant& p : room.participants) {
        if (p.agentId != agentId)
            continue;
        MeetingParticipant next = change(p);
        // Repeated events, such as the same label twice, stop here and cause no redraw.
        if (next == p)
            return false;
        p = std::move(next);
        setRoom(std::move(room));
        return true;
    }
    return false;
}

// Starts no timer itself: callers must arrange how the label ends, or it stays until some later
// event clears it.
void MeetingRoomNotifier::setParticipantActivity(const QString& agentId, const QString& label)
{
    updateParticipant(agentId, [&](const MeetingParticipant& p) {
        return p.copyWith(ParticipantStatus::Processing, std::nullopt, std::optional<QString>(label));
    });
}

void MeetingRoomNotifier::cancelActivityTimer(const QString& agentId)
{
    // take() removes the entry as it reads it, so the map does not keep a pointer to a timer that
    // is about to be deleted.
    if (Timer* t = m_activityTimers.take(agentId)) {
        t->stop();
        t->deleteLater();
    }
}

// Each agent has at most one running timeout. A tool call that follows a typing event cancels the
// typing timer, and only the tool timeout counts from then on.
void MeetingRoomNotifier::scheduleActivityTimeout(const QString& agentId, qint64 ms)
{
    cancelActivityTimer(agentId);
    Timer* timer = Clock::instance().createTimer(this);
    timer->setSingleShot(true);
    connect(timer, &Timer::timeout, this, [this, agentId, timer] {
        // Removes the entry only if it is still this timer, so a newer one for the same agent is
        // left alone. With the entry gone, clearActivity() does not find this timer and cancel it
        // again.
        if (m_activityTimers.value(agentId) == timer)
            m_activityTimers.remove(agentId);
        // Deletion is deferred to the event loop; deleting at once would destroy this lambda and
        // its agentId before the next line uses it.
        timer->deleteLater();
        clearActivity(agentId);
    });
    m_activityTimers.insert(agentId, timer);
    timer->start(ms);
}

// Ends the busy state whatever caused it: the pending timeout is dropped, so it cannot fire into a
// later activity, and the participant returns to Standby with an empty label.
void MeetingRoomNotifier::clearActivity(const QString& agentId)
{
    cancelActivityTimer(agentId);
    updateParticipant(agentId, [](const MeetingParticipant& p) {
        return p.copyWith(ParticipantStatus::Standby, std::nullopt, std::optional<QString>(std::nullopt));
    });
}

// ---- hub events ----

void MeetingRoomNotifier::onMeetingMessage(const QJsonObject& record)
{
    // The hub's signal is not limited to this room, so records of other rooms are dropped, as are
    // those that arrive without loaded data.
    if (json::field(record, QStringLiteral("meetingRoomId")).toString() != m_roomId || !m_state.hasData())
        return;
    std::optional<MeetingSpeech> speech;
    try {
        speech = MeetingSpeech::fromMessageRecord(record);
    } catch (const ModelParseError& e) {
        m_log->warning(QStringLiteral("Dropped unreadable meeting message: %1").arg(e.message()));
        return;
    }
    // A speech already held through history or an earlier event is ignored, and it does not end
    // the agent's current activity either.
    if (m_speeches.contains(speech->id))
        return;
    // Only a response shows that the agent has finished answering. This must run before put(),
    // which moves the speech and its speakerId away.
    if (!speech->isSystemSpeaker() && speech->type == SpeechType::Response)
        clearActivity(speech->speakerId);
    m_speeches.put(std::move(*speech));
}

void MeetingRoomNotifier::onStatusChanged(const QString& roomId, int statusIndex)
{
    if (roomId != m_roomId || !m_state.hasData())
        return;
    const MeetingStatus status = meetingStatusClamped(statusIndex);
    // Refers into m_state, which setRoom() replaces, so it must not be read after either setRoom()
    // call below.
    const MeetingRoom& current = m_state.value();
    if (status == MeetingStatus::Ended) {
        setRoom(current.copyWith(MeetingStatus::Ended, Clock::instance().now().toUTC()));
        m_log->info(QStringLiteral("Meeting %1 ended via SignalR event").arg(m_roomId));
        // Nobody is answering any more: no participant stays busy in an ended room.
        const QList<MeetingParticipant> participants = m_state.value().participants;
        // Loops over a copy because clearActivity() replaces the room, and with it the list it
        // came from.
        for (const MeetingParticipant& p : participants)
            if (p.status == ParticipantStatus::Processing)
                clearActivity(p.agentId);
        return;
    }
    // Only the step from Preparing to Active is handled; a repeated Active or a return to
    // Preparing changes nothing.
    if (status == MeetingStatus::Active && current.status == MeetingStatus::Preparing) {
        setRoom(current.copyWith(MeetingStatus::Active));
        m_log->info(QStringLiteral("Meeting %1 preparation complete, now active").arg(m_roomId));
        // The local switch shows at once; this reload, which is not awaited, then fetches the room
        // as the server has it.
        loadRoom();
    }
}

void MeetingRoomNotifier::onMeetingError(const QString& text)
{
    m_log->warning(QStringLiteral("Meeting %1 error: %2").arg(m_roomId, text));
    // The text goes to the shared holder, if one was given; the room's own state stays as it is.
    if (m_deps.lastError)
        m_deps.lastError->set(text);
}

void MeetingRoomNotifier::onAgentOnline(const QString& agentId, bool isOnline)
{
    // Passes no status, only the online flag. An agent who is not in this room matches no
    // participant, so the event has no effect.
    updateParticipant(agentId, [&](const MeetingParticipant& p) { return p.copyWith(std::nullopt, isOnline); });
}

void MeetingRoomNotifier::onParticipantStatusBatch(const QString& roomId, const QJsonValue& statusList)
{
    if (roomId != m_roomId || !m_state.hasData() || !statusList.isArray())
        return;
    // Keyed by agent, so if one appears twice in a batch the last entry counts.
    QHash<QString, ParticipantStatus> recorded;
    for (const QJsonValue& v : statusList.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        // Both spellings of the keys are accepted, the capitalised one first; a null value counts
        // as absent.
        QJsonValue id = o.value(QStringLiteral("AgentId"));
        if (id.isUndefined() || id.isNull())
            id = o.value(QStringLiteral("agentId"));
        QJsonValue status = o.value(QStringLiteral("Status"));
        if (status.isUndefined() || status.isNull())
            status = o.value(QStringLiteral("status"));
        // An entry without an id or with a status that is not a number is skipped, and the rest of
        // the batch still applies.
        if (id.isUndefined() || id.isNull() || !status.isDouble())
            continue;
        // An id sent as a number is turned into text, since participants are matched by string.
        const QString agentId = id.isString() ? id.toString() : id.toVariant().toString();
        recorded.insert(agentId, participantStatusClamped(qint64(status.toDouble())));
    }
    if (recorded.isEmpty())
        return;
    // All changes are gathered on one copy, so a batch for ten agents gives one roomChanged
    // instead of ten.
    MeetingRoom room = m_state.value();
    bool changed = false;
    for (MeetingParticipant& p : room.participants) {
        const auto it = recorded.constFind(p.agentId);
        if (it == recorded.cend() || *it == p.status)
            continue;
        p = p.copyWith(*it);
        changed = true;
    }
    if (changed)
        setRoom(std::move(room));
    QStringList parts;
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it)
        parts << QStringLiteral("%1: %2").arg(it.key(), participantStatusName(*it));
    // QHash has no fixed order; sorting makes equal batches read the same in the log.
    parts.sort();
    m_log->fine(QStringLiteral("Participant status batch updated: {%1}").arg(parts.join(QStringLiteral(", "))));
}

void MeetingRoomNotifier::onAgentTyping(const QString& agentId, bool isTyping)
{
    // Agents outside this room are stopped here, before a timer is started for them.
    if (!m_state.hasData() || !m_state.value().participant(agentId))
        return;
    if (isTyping) {
        setParticipantActivity(agentId, str(kThinkingLabel));
        scheduleActivityTimeout(agentId, kTypingTimeoutMs);
        return;
    }
    const MeetingParticipant* p = m_state.value().participant(agentId);
    // The end of typing removes only the thinking label. If a tool call has replaced that label in
    // the meantime, the tool label stays and ends by its own timeout or another event.
    if (p->activityLabel == str(kThinkingLabel))
        clearActivity(agentId);
}

void MeetingRoomNotifier::onToolCall(const QString& agentId, const QString& toolName)
{
    if (!m_state.hasData() || !m_state.value().participant(agentId))
        return;
    setParticipantActivity(agentId, QStringLiteral("正在使用：%1").arg(localizeToolName(toolName)));
    // This event only reports that a tool is in use, so the timeout removes the label if nothing
    // else does.
    scheduleActivityTimeout(agentId, kToolTimeoutMs);
}

void MeetingRoomNotifier::onAgentRunningStatus(const AgentStatusUpdate& update)
{
    if (update.agentId.isEmpty() || !m_state.hasData() || !m_state.value().participant(update.agentId))
        return;
    // Both outcomes end the activity, and clearActivity() also drops the timer of the last running
    // update.
    if (update.isDone() || update.isError()) {
        clearActivity(update.agentId);
        return;
    }
    // An update without a label falls back to the general working label. Each further update
    // restarts the timeout, so a long task stays visible as long as it keeps reporting.
    setParticipantActivity(update.agentId, update.label.isEmpty() ? str(kWorkingLabel) : update.label);
    scheduleActivityTimeout(update.agentId, kRunningTimeoutMs);
}

void MeetingRoomNotifier::onConnectionState(bool connected)
{
    if (!connected)
        return;
    m_log->info(QStringLiteral("SignalR reconnected, re-joining meeting group %1").arg(m_roomId));
    // SignalR groups belong to a connection, so a new connection is in none of them and must join
    // again to get this room's events.
    joinGroup();
}

// ---- the host's actions ----

QCoro::Task<> MeetingRoomNotifier::broadcastTopic(QString text)
{
    if (!isOpen())
        co_return;
    QPointer<MeetingRoomNotifier> self(this);
    try {
        co_await m_deps.hubCalls.sendMeetingMessage(m_roomId, text, int(SpeechType::Topic), {});
    } catch (...) {
        if (self)
            m_log->warning(QStringLiteral("Failed to broadcast topic via SignalR: %1")
                               .arg(meetingErrorText(std::current_exception())));
        // Logged here and thrown on, so the caller can tell the user; the topic and the
        // participants stay unchanged.
        throw;
    }
    if (!self || !m_state.hasData())
        co_return;
    setRoom(m_state.value().copyWith(std::nullopt, std::nullopt, text));
    // A copy, because setParticipantActivity() replaces the room while the loop runs.
    const QList<MeetingParticipant> participants = m_state.value().participants;
    for (const MeetingParticipant& p : participants)
        setParticipantActivity(p.agentId, str(kThinkingLabel));
    // One shot serves the whole room instead of a timer per agent. It reads the participants anew
    // when it fires, as the room may have been replaced by then, and having this as its context
    // keeps it from running after destruction.
    Clock::instance().singleShot(kBroadcastThinkingMs, this, [this] {
        if (!m_state.hasData())
            return;
        const QList<MeetingParticipant> now = m_state.value().participants;
        for (const MeetingParticipant& p : now)
            clearActivity(p.agentId);
    });
}

QCoro::Task<> MeetingRoomNotifier::nominateAgent(QString agentId, std::optional<QString> prompt)
{
    if (!isOpen())
        co_return;
    QPointer<MeetingRoomNotifier> self(this);
    const QString roomId = m_roomId;
    // A failure goes to the caller from here, with no participant changed.
    co_await m_deps.hubCalls.nominateAgent(roomId, agentId, prompt);
    if (!self)
        co_return;
    m_log->info(QStringLiteral("Nominated agent %1 in room %2").arg(agentId, roomId));
    if (!m_state.hasData())
        co_return;
    const MeetingParticipant* p = m_state.value().participant(agentId);
    // Nothing to reset if the agent is not in the room or is already on standby.
    if (!p || p->status == ParticipantStatus::Standby)
        co_return;
    // Copied for the log line, because p points into the room that updateParticipant() replaces.
    const ParticipantStatus old = p->status;
    updateParticipant(agentId, [](const MeetingParticipant& q) { return q.copyWith(ParticipantStatus::Standby); });
    m_log->fine(QStringLiteral("Participant %1 status: %2 → %3")
                    .arg(agentId, participantStatusName(old), participantStatusName(ParticipantStatus::Standby)));
}

QCoro::Task<> MeetingRoomNotifier::sendFollowUp(QString content, MeetingMessageOptions options)
{
    // A room that is ended or not loaded ignores the call without an error; the other sending
    // actions do the same.
    if (!isOpen())
        co_return;
    // Adds nothing to m_speeches itself; new speeches enter the list through onMeetingMessage().
    co_await m_deps.hubCalls.sendMeetingMessage(m_roomId, content, int(SpeechType::FollowUp), options);
}

QCoro::Task<> MeetingRoomNotifier::sendMeetingCommand(QString command)
{
    if (!isOpen())
        co_return;
    QPointer<MeetingRoomNotifier> self(this);
    const QString roomId = m_roomId;
    co_await m_deps.hubCalls.sendMeetingCommand(roomId, command);
    if (self)
        m_log->info(QStringLiteral("Sent meeting command %1 in room %2").arg(command, roomId));
}

QCoro::Task<> MeetingRoomNotifier::interruptAgent()
{
    if (!isOpen())
        co_return;
    QPointer<MeetingRoomNotifier> self(this);
    const QString roomId = m_roomId;
    // An interruption is sent as an ordinary meeting message with a fixed text and the System
    // type.
    co_await m_deps.hubCalls.sendMeetingMessage(roomId, str(kInterruptText), int(SpeechType::System), {});
    if (self)
        m_log->info(QStringLiteral("Interrupted in room %1").arg(roomId));
}

QCoro::Task<> MeetingRoomNotifier::endMeeting()
{
    // Asks only for loaded data, not for an open room, unlike the sending actions.
    if (!m_state.hasData())
        co_return;
    QPointer<MeetingRoomNotifier> self(this);
    const QString roomId = m_roomId;
    co_await m_deps.hubCalls.endMeeting(roomId);
    if (!self)
        co_return;
    // The status is not changed here: onStatusChanged() marks the room as ended when the hub says
    // so. The list is asked to reload without waiting for that event.
    if (m_deps.reloadMeetingList)
        m_deps.reloadMeetingList();
    m_log->info(QStringLiteral("End meeting requested for room %1").arg(roomId));
}

QCoro::Task<> MeetingRoomNotifier::removeSpeech(QString speechId)
{
    QPointer<MeetingRoomNotifier> self(this);
    const QString roomId = m_roomId;
    try {
        co_await m_deps.api->deleteMessage(roomId, speechId);
    } catch (...) {
        // A failed delete on the server is only logged, and the speech is still removed from the
        // local list below.
        if (self)
            m_log->warning(QStringLiteral("Failed to delete message %1 from server: %2")
                               .arg(speechId, meetingErrorText(std::current_exception())));
    }
    if (!self || !m_state.hasData())
        co_return;
    m_speeches.remove(speechId);
    m_log->info(QStringLiteral("Removed speech %1 from room %2").arg(speechId, roomId));
}

} // namespace lv
