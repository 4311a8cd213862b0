/*
 * Holds one recorded session while the user listens to it, renames it, picks an agent and sends
 * it. open() reads the session from storage into m_session, which the getters turn into display
 * text; changed() and noteChanged() tell the view to read them again. attach() has to come first,
 * since sending, playback and the agent list do nothing without their objects. The coroutines can
 * outlive this object, so they check a QPointer to it after each wait. While m_sending is set,
 * choosing an agent, playing, deleting and a second send are refused.
 */
#include "features/meeting_recording/providers/recording_send_screen_state.h"

#include "features/agents/providers/agents_provider.h"
#include "features/meeting_recording/providers/meeting_recorder.h"
#include "features/meeting_recording/services/recording_format.h"
#include "features/meeting_recording/services/recording_storage.h"
#include "platform/audio_player.h"
#include "services/api_service.h"
#include "shared/preferences.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace lv {

namespace f = recording_format;

namespace {
QString errorOf(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}
} // namespace

RecordingSendScreenState::RecordingSendScreenState(QObject* parent) : QObject(parent) {}

RecordingSendScreenState::~RecordingSendScreenState()
{
    if (m_player)
        m_player->release();
}

void RecordingSendScreenState::attach(ApiService* api, AgentsNotifier* agents, MeetingRecorder* recorder,
                                      RecordingLibraryNotifier* library, std::unique_ptr<AudioPlayer> player)
{
    m_api = api;
    m_agents = agents;
    m_recorder = recorder;
    m_library = library;
    m_player = std::move(player);
    if (m_player) {
        // The playing property reads straight from the player, so each state change of the player
        // has to be passed on as changed().
        connect(m_player.get(), &AudioPlayer::stateChanged, this, [this] {
            // Playback completed: the tile's icon returns to the play icon.
            if (m_player->processingState() == AudioPlayer::ProcessingState::Completed)
                m_playingFile.clear();
            emit changed();
        });
    }
}

bool RecordingSendScreenState::isPlaying() const
{
    return m_player && m_player->isPlaying();
}

void RecordingSendScreenState::open(const QString& id)
{
    try {
        std::optional<RecordingSession> s = RecordingStorage::loadMeta(id);
        if (!s) {
            m_loading = false;
            m_loadError = QStringLiteral("录音不存在或已被删除");
            emit changed();
            return;
        }
        // Unknown durations filled in, and segments without audio dropped, before it is shown.
        if (MeetingRecorder::repairSessionDurations(*s))
            RecordingStorage::saveMeta(*s);
        m_loading = false;
        m_session = std::move(s);
        m_note = m_session->note.value_or(QString());
        // A target saved with the session wins over the one remembered from the last successful
        // send. Id and name fall back separately, each only when the session has none.
        m_targetId = m_session->targetAgentId;
        if (!m_targetId)
            m_targetId = Preferences::getString(QString::fromLatin1(RecordingSender::kLastTargetIdKey));
        m_targetName = m_session->targetAgentName;
        if (!m_targetName)
            m_targetName = Preferences::getString(QString::fromLatin1(RecordingSender::kLastTargetNameKey));
        if (m_agents && !m_agents->state().valueOrNull())
            m_agents->load();
    } catch (const std::exception& e) {
        m_loading = false;
        m_loadError = QStringLiteral("加载录音失败：") + errorOf(e);
    }
    emit changed();
    emit noteChanged();
}

QString RecordingSendScreenState::infoLine() const
{
    return m_session ? f::sendInfoLine(*m_session) : QString();
}

QVariantList RecordingSendScreenState::segments() const
{
    QVariantList rows;
    if (!m_session)
        return rows;
    for (const RecordingSegment& s : m_session->segments) {
        rows << QVariantMap{{QStringLiteral("fileName"), s.fileName},
                            {QStringLiteral("line"), f::segmentLine(s)},
                            {QStringLiteral("fileLine"), f::segmentFileLine(s)},
                            {QStringLiteral("chip"), f::segmentChip(s)},
                            {QStringLiteral("chipColor"), f::segmentChipColor(s)}};
    }
    return rows;
}

void RecordingSendScreenState::setNote(const QString& note)
{
    if (note == m_note)
        return;
    m_note = note;
    emit noteChanged();
}

QString RecordingSendScreenState::targetLabel() const
{
    if (!hasTarget())
        return QStringLiteral("选择接收代理");
    return m_targetName && !m_targetName->isEmpty() ? *m_targetName : QStringLiteral("代理");
}

QString RecordingSendScreenState::progressMessage() const
{
    return m_progress ? m_progress->message : QStringLiteral("正在准备发送…");
}

QString RecordingSendScreenState::sendErrorText() const
{
    return m_sendError ? f::sendErrorText(*m_sendError) : QString();
}

QString RecordingSendScreenState::appBarTitle() const
{
    return m_sent ? QStringLiteral("发送完成") : QStringLiteral("发送录音");
}

// Sending is tested before the error of a failed attempt, which turns the button into a retry
// until the next send clears it. buttonIcon() keeps the same order so that icon and text match.
QString RecordingSendScreenState::buttonText() const
{
    if (m_sending)
        return QStringLiteral("发送中…");
    if (m_sendError)
        return QStringLiteral("重试发送");
    return QStringLiteral("发送给代理");
}

QString RecordingSendScreenState::buttonIcon() const
{
    if (m_sending)
        return QStringLiteral("hourglass_empty");
    if (m_sendError)
        return QStringLiteral("refresh");
    return QStringLiteral("send");
}

QString RecordingSendScreenState::sentTitle() const
{
    return f::sentTitle(m_targetName);
}

QString RecordingSendScreenState::sentLine() const
{
    return f::sentLine(segmentCount());
}

// Both parts are percent-encoded so that characters such as / or & can't break the path or the
// query; in the name, !~*'() stay as they are. Id a/b with name Bo (1) gives
// /chat/a%2Fb?name=Bo%20(1).
QString RecordingSendScreenState::chatLocation() const
{
    const QString name = m_targetName && !m_targetName->isEmpty() ? *m_targetName : QStringLiteral("代理");
    return QStringLiteral("/chat/") + QString::fromLatin1(QUrl::toPercentEncoding(targetId()))
           + QStringLiteral("?name=") + QString::fromLatin1(QUrl::toPercentEncoding(name, QByteArrayLiteral("!~*'()")));
}

QString RecordingSendScreenState::deleteText() const
{
    return m_session ? f::deleteConfirmText(m_session->title, int(m_session->segments.size())) : QString();
}

void RecordingSendScreenState::requestAgentPicker()
{
    // The returned task is dropped; a QCoro task starts at once and runs on without it. send() and
    // togglePlay() rely on the same.
    requestAgentPickerTask();
}

QCoro::Task<> RecordingSendScreenState::requestAgentPickerTask()
{
    if (m_sending || !m_agents)
        co_return;
    QPointer<RecordingSendScreenState> self(this);
    // An empty list is loaded again, not just a missing one, so agents created since the last load
    // can appear.
    if (!m_agents->state().valueOrNull() || m_agents->state().valueOrNull()->isEmpty()) {
        co_await m_agents->load();
        if (!self)
            co_return;
    }
    // m_agents is tested again because it can be destroyed during the wait, which sets the
    // QPointer to null.
    if (!m_agents || !m_agents->state().valueOrNull() || m_agents->state().valueOrNull()->isEmpty()) {
        emit message(QStringLiteral("暂无可用代理，请先在「代理」页创建"), 2000, false);
        co_return;
    }
    emit openAgentPicker();
}

QVariantList RecordingSendScreenState::agentRows() const
{
    QVariantList rows;
    if (!m_agents || !m_agents->state().valueOrNull())
        return rows;
    for (const AgentModel& a : *m_agents->state().valueOrNull()) {
        rows << QVariantMap{{QStringLiteral("id"), a.id},
                            {QStringLiteral("name"), a.name},
                            {QStringLiteral("online"), a.isOnline},
                            {QStringLiteral("onlineText"), a.isOnline ? QStringLiteral("在线") : QStringLiteral("离线")},
                            {QStringLiteral("current"), hasTarget() && a.id == targetId()},
                            {QStringLiteral("avatar"), a.avatarBase64.value_or(QString())}};
    }
    return rows;
}

// sentTitle() and chatLocation() read these fields after a send, so they must not change while it
// runs. The choice isn't remembered here: sendTask() stores it once the send succeeds.
void RecordingSendScreenState::chooseAgent(const QString& id, const QString& name)
{
    if (m_sending)
        return;
    m_targetId = id;
    m_targetName = name;
    emit changed();
}

void RecordingSendScreenState::rename(const QString& title)
{
    const QString t = title.trimmed();
    if (t.isEmpty() || !m_session)
        return;
    m_session->title = t;
    try {
        RecordingStorage::saveMeta(*m_session);
    } catch (const std::exception&) {
    }
    if (m_library)
        m_library->refresh();
    emit changed();
}

void RecordingSendScreenState::send()
{
    sendTask();
}

// Ends with m_sent after success or m_sendError after an exception, and in both cases m_sending is
// cleared while the screen exists. There is no wait between testing m_sending and setting it, so
// two quick calls can't both start a send.
QCoro::Task<> RecordingSendScreenState::sendTask()
{
    if (!m_session || !hasTarget() || m_sending || !m_api)
        co_return;
    QPointer<RecordingSendScreenState> self(this);
    if (m_player)
        m_player->pause();
    m_playingFile.clear();
    // A note of spaces only is stored as no note; m_note keeps the text as typed.
    const QString trimmed = m_note.trimmed();
    m_session->note = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    m_sending = true;
    m_sendError.reset();
    m_progress.reset();
    emit changed();
    // The sender works on a copy that this screen adopts as it goes.
    RecordingSession working = *m_session;
    const QString agentId = targetId();
    const std::optional<QString> agentName = m_targetName;
    try {
        RecordingStorage::saveMeta(working);
        RecordingSender sender(m_api);
        // Arguments are made before the wait: no temporaries live across a co_await that may throw.
        RecordingSender::ProgressFn onProgress = [self, &working](const RecordingSendProgress& p) {
            // A report may arrive after this object is gone and is then dropped. working can be
            // captured by reference because it lives in this coroutine's frame until the awaited
            // send finishes.
            if (!self)
                return;
            self->m_progress = p;
            self->m_session = working;
            emit self->changed();
        };
        QCoro::Task<> sending = sender.send(working, agentId, agentName, std::move(onProgress));
        co_await std::move(sending);
        if (!self)
            co_return;
        // Remembered only after success; open() offers it for sessions without a target of their
        // own.
        Preferences::setString(QString::fromLatin1(RecordingSender::kLastTargetIdKey), agentId);
        if (agentName && !agentName->isEmpty())
            Preferences::setString(QString::fromLatin1(RecordingSender::kLastTargetNameKey), *agentName);
        // A recorder that is still active keeps its current session; only an inactive one is
        // cleared.
        if (m_recorder && !m_recorder->isActive())
            m_recorder->clearCurrent();
        m_session = working;
        if (m_library)
            m_library->refresh();
        m_sending = false;
        m_sent = true;
        emit changed();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        // What the sender changed before failing is kept, and the next sendTask() copies it again,
        // so a retry goes on from this state.
        m_session = working;
        m_sending = false;
        m_sendError = errorOf(e);
        emit changed();
    }
}

void RecordingSendScreenState::deleteSession()
{
    if (!m_session || m_sending)
        return;
    // The recorder, the library and deleted() follow only when the deletion succeeds.
    try {
        RecordingStorage::deleteSession(m_session->id);
    } catch (const std::exception&) {
        return;
    }
    if (m_recorder && !m_recorder->isActive())
        m_recorder->clearCurrent();
    if (m_library)
        m_library->refresh();
    emit deleted();
}

void RecordingSendScreenState::togglePlay(int row)
{
    togglePlayTask(row);
}

// With three segments, rows 0 to 2 are accepted, while -1 and 3 are ignored.
QCoro::Task<> RecordingSendScreenState::togglePlayTask(int row)
{
    if (!m_session || row < 0 || row >= m_session->segments.size() || m_sending || !m_player)
        co_return;
    QPointer<RecordingSendScreenState> self(this);
    // This is a copy because m_session can be replaced while the file is being opened, and a
    // reference into it would dangle.
    const RecordingSegment seg = m_session->segments[row];
    // m_playingFile is emptied when playback completes or a send starts, so the same row then
    // opens its file again instead of resuming.
    if (!m_playingFile.isEmpty() && seg.fileName == m_playingFile) {
        if (m_player->isPlaying())
            m_player->pause();
        else
            m_player->play();
        emit changed();
        co_return;
    }
    try {
        const QString path = RecordingStorage::segmentPath(m_session->id, seg.fileName);
        if (seg.fileName.isEmpty() || !QFileInfo(path).isFile()) {
            emit message(QStringLiteral("文件不存在：") + seg.fileName, 2000, false);
            co_return;
        }
        QCoro::Task<> opening = m_player->open(path);
        co_await std::move(opening);
        if (!self)
            co_return;
        // Set only after the file has opened, so a failed open doesn't mark this segment as
        // loaded.
        m_playingFile = seg.fileName;
        m_player->play();
        emit changed();
    } catch (const std::exception& e) {
        if (self)
            emit message(QStringLiteral("播放失败：") + errorOf(e), 2000, false);
    }
}

bool RecordingSendScreenState::mayLeave()
{
    // m_sending is set from the start of a send until its success or failure, so leaving is
    // refused for just that time.
    if (m_sending) {
        emit message(QStringLiteral("发送中，请等待完成后再离开"), 2000, false);
        return false;
    }
    return true;
}

} // namespace lv
