/*
 * Drives a voice bubble from an address to a playable local file and mirrors the player's signals
 * into the properties the view reads. Loading begins once show() and setAudioUrl() have both
 * happened, in either order, and runs as a coroutine: initPlayer() awaits downloadAudioToLocal(),
 * connects the listeners and opens the file. A new address raises m_generation, and a suspended
 * load compares its own copy after resuming, so late results are dropped. Playing is claimed from
 * and given back to the shared coordinator, whose signal makes the other bubbles pause. attach()
 * has to come before loading starts, because the player factory and the download function are
 * taken from it.
 */
#include "features/chat/services/voice_bubble_state.h"

#include "features/chat/services/voice_playback_coordinator.h"
#include "models/message.h"
#include "shared/logger.h"

#include <QFileInfo>
#include <cmath>

namespace lv {

namespace {

// The exception texts are UTF-8 (toStdString() produces it), so Chinese reasons survive the round
// trip.
QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

QString stateName(AudioPlayer::ProcessingState state)
{
    switch (state) {
    case AudioPlayer::ProcessingState::Idle:
        return QStringLiteral("ProcessingState.idle");
    case AudioPlayer::ProcessingState::Loading:
        return QStringLiteral("ProcessingState.loading");
    case AudioPlayer::ProcessingState::Ready:
        return QStringLiteral("ProcessingState.ready");
    case AudioPlayer::ProcessingState::Completed:
        return QStringLiteral("ProcessingState.completed");
    }
    return QString();
}

} // namespace

VoiceBubbleState::VoiceBubbleState(QObject* parent) : QObject(parent) {}

// dispose() runs here while the player and the dependencies still exist; after an explicit
// dispose() it does nothing.
VoiceBubbleState::~VoiceBubbleState()
{
    dispose();
}

// Call it once: every call with a coordinator adds another connection to onNowPlaying().
void VoiceBubbleState::attach(VoiceBubbleDependencies deps)
{
    m_deps = std::move(deps);
    if (m_deps.coordinator)
        connect(m_deps.coordinator, &VoicePlaybackCoordinator::nowPlayingChanged, this, &VoiceBubbleState::onNowPlaying);
}

void VoiceBubbleState::setAudioUrl(const QString& url)
{
    if (url == m_audioUrl)
        return;
    m_audioUrl = url;
    // A list reuses its rows: the bubble now shows another message, whose audio is another file.
    if (m_loadStarted)
        forgetLoadedAudio();
    emit inputsChanged();
    startLoading();
}

// Takes the bubble back to its unloaded state but keeps the player and its connections for the
// next address. The flags are reset after the pause, so whatever the pause reports cannot outlast
// the reset.
void VoiceBubbleState::forgetLoadedAudio()
{
    ++m_generation; // a load still running for the previous address keeps its result to itself
    if (m_deps.coordinator)
        m_deps.coordinator->relinquish(this);
    if (m_player && m_player->isPlaying())
        m_player->pause();
    m_localPath.reset();
    m_loadStarted = false;
    m_playing = false;
    m_loading = false;
    m_downloading = false;
    m_error = false;
    m_progress = 0;
    m_positionMs = 0;
    emit changed();
}

void VoiceBubbleState::setDurationMs(qint64 ms)
{
    if (ms == m_durationMs)
        return;
    m_durationMs = ms;
    // Two signals are needed: inputsChanged covers durationMs itself, changed covers
    // remainingText, which is computed from it.
    emit inputsChanged();
    emit changed();
}

// The duration follows from the text, so new content overwrites a duration set earlier, while
// repeating the same content leaves it alone.
void VoiceBubbleState::setContent(const QString& content)
{
    if (content == m_content)
        return;
    m_content = content;
    emit inputsChanged();
    setDurationMs(MessageModel::voiceDurationFromContent(content));
}

// A triangle wave between 4 and 18 pixels, with each bar a fifth of a cycle ahead of the one
// before. For v = 0.9 and i = 2 the phase is 1.3, wrapped to 0.3, so t = 0.6 and the height is
// 12.4.
double VoiceBubbleState::waveBarHeight(double v, int i)
{
    double p = v + 0.2 * i;
    p -= std::floor(p);
    const double t = p < 0.5 ? 2 * p : 2 * (1 - p);
    return 4 + 14 * t;
}

// Takes one of the object's own flags by reference and emits changed only when its value really
// changes.
void VoiceBubbleState::setFlag(bool& flag, bool value)
{
    if (flag == value)
        return;
    flag = value;
    emit changed();
}

QString VoiceBubbleState::buildFullUrl(const QString& url, const QString& origin)
{
    if (url.startsWith(QLatin1String("http")))
        return url;
    QString base = origin;
    // Trailing slashes are removed so that the join has exactly one, whether or not url begins
    // with its own.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return url.startsWith(QLatin1Char('/')) ? base + url : base + QLatin1Char('/') + url;
}

QString VoiceBubbleState::cacheFileName(const QString& url)
{
    // The query is cut off first: a "/" inside it (a signed address) is not a path separator.
    QString path = url;
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    if (query >= 0)
        path.truncate(query);
    QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // The name comes from the network: nothing in it may leave the folder or be invalid on Windows.
    for (QChar& c : segment) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('*') || c == QLatin1Char('"')
            || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    // The prefix has 12 characters, so the name is never longer than 192. A path ending in
    // "a/b.m4a?sig=x/y" gives "audio_cache_b.m4a".
    return QStringLiteral("audio_cache_") + segment.left(180);
}

QString VoiceBubbleState::formatDuration(qint64 ms)
{
    // Rounding up keeps 0:00 for the very end: 1 ms shows 0:01, and 61001 ms becomes 62 seconds,
    // shown as 1:02.
    const qint64 seconds = ms <= 0 ? 0 : (ms + 999) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

qint64 VoiceBubbleState::remainingMs() const
{
    const std::optional<qint64> known = m_player ? m_player->durationMs() : std::nullopt;
    // The player's own duration wins once it is known and positive; until then the duration given
    // with the message is used.
    const qint64 total = known && *known > 0 ? *known : m_durationMs;
    // A position past the end gives 0: with a total of 5000, position 1200 leaves 3800 and 5200
    // leaves 0. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp requires.
    return std::clamp<qint64>(total - m_positionMs, 0, std::max<qint64>(total, 0));
}

QString VoiceBubbleState::icon() const
{
    if (m_error)
        return QStringLiteral("error_outline");
    return m_playing ? QStringLiteral("pause") : QStringLiteral("play_arrow");
}

void VoiceBubbleState::show()
{
    if (m_shown || m_disposed)
        return;
    m_shown = true;
    startLoading();
}

void VoiceBubbleState::startLoading()
{
    // The view may show the bubble before it is given the address: loading starts once both are.
    if (m_loadStarted || !m_shown || m_disposed || m_audioUrl.isEmpty())
        return;
    // Set before initPlayer(), which runs synchronously up to its first suspension and emits
    // signals that could lead back here.
    m_loadStarted = true;
    if (!m_player && m_deps.playerFactory)
        m_player = m_deps.playerFactory();
    // The task is not awaited: a QCoro task starts at once and carries on without its handle, and
    // initPlayer() catches load failures itself.
    initPlayer();
}

// Returns the local path, or nothing if the download failed, was not possible or was overtaken by
// another address. A file already fetched for this address is reused, so a retry after a playback
// error does not download again.
QCoro::Task<std::optional<QString>> VoiceBubbleState::downloadAudioToLocal(QString url)
{
    // A copy: QCoro moves from a non-const lvalue given to co_return, which would empty the member.
    if (m_localPath && QFileInfo::exists(*m_localPath))
        co_return std::optional<QString>(m_localPath);
    if (!m_shown || m_disposed || !m_deps.download)
        co_return std::nullopt;
    QPointer<VoiceBubbleState> self(this);
    const quint64 generation = m_generation;
    setFlag(m_downloading, true);
    const QString dir = m_deps.tempDir ? m_deps.tempDir() : QString();
    const QString path = dir + QLatin1Char('/') + cacheFileName(url);
    try {
        co_await m_deps.download(QUrl(url), path);
        // An overtaken download leaves m_downloading alone, because the flag now belongs to the
        // newer load.
        if (!self || generation != m_generation)
            co_return std::nullopt;
        m_localPath = path;
        setFlag(m_downloading, false);
        co_return path;
    } catch (const std::exception& e) {
        console(QStringLiteral("[VoiceBubble] Download failed: %1").arg(errorText(e)));
        if (self && generation == m_generation)
            setFlag(m_downloading, false);
        co_return std::nullopt;
    }
}

// The player outlives a change of address, so m_listening prevents a second set of connections
// that would handle each signal twice.
void VoiceBubbleState::attachListeners()
{
    if (m_listening || !m_player)
        return;
    m_listening = true;
    connect(m_player.get(), &AudioPlayer::errorOccurred, this, &VoiceBubbleState::onError);
    connect(m_player.get(), &AudioPlayer::stateChanged, this, &VoiceBubbleState::onPlayerState);
    connect(m_player.get(), &AudioPlayer::positionChanged, this, &VoiceBubbleState::onPosition);
    connect(m_player.get(), &AudioPlayer::durationChanged, this, &VoiceBubbleState::changed);
}

QCoro::Task<> VoiceBubbleState::initPlayer()
{
    if (m_disposed)
        co_return;
    QPointer<VoiceBubbleState> self(this);
    const quint64 generation = m_generation;
    // To be asked after every co_await, before any member is touched: self is tested first because
    // the bubble may have been destroyed meanwhile.
    const auto current = [&] { return self && generation == m_generation; };
    setFlag(m_loading, true);
    try {
        const QString url = buildFullUrl(m_audioUrl, m_deps.origin ? m_deps.origin() : QString());
        console(QStringLiteral("[VoiceBubble] Loading audio: %1").arg(url));
        const std::optional<QString> path = co_await downloadAudioToLocal(url);
        if (!current())
            co_return;
        // Thrown so that a missing file ends in the same error state as a failed open.
        if (!path)
            throw std::runtime_error("音频下载失败");
        if (!m_player)
            throw std::runtime_error("没有可用的播放器");
        attachListeners();
        console(QStringLiteral("[VoiceBubble] Downloaded: %1 (%2 bytes)").arg(*path).arg(QFileInfo(*path).size()));
        co_await m_player->open(*path);
        if (!current())
            co_return;
        m_loading = false;
        m_error = false;
        emit changed();
    } catch (const std::exception& e) {
        if (!current())
            co_return;
        console(QStringLiteral("[VoiceBubble] init error: %1").arg(errorText(e)));
        m_error = true;
        m_loading = false;
        emit changed();
    }
}

// Errors the player reports by signal, outside initPlayer(), end in the same error state. Giving
// up the claim keeps a failed voice from counting as the current one.
void VoiceBubbleState::onError(int code, const QString& message)
{
    console(QStringLiteral("[VoiceBubble] errorStream: code=%1 msg=%2").arg(code).arg(message));
    m_error = true;
    m_loading = false;
    if (m_deps.coordinator)
        m_deps.coordinator->relinquish(this);
    emit changed();
}

void VoiceBubbleState::onPlayerState()
{
    if (!m_player)
        return;
    const bool playing = m_player->isPlaying();
    const AudioPlayer::ProcessingState state = m_player->processingState();
    // Handled apart and left early, so a player that still reports playing at its end cannot set
    // m_playing again below.
    if (state == AudioPlayer::ProcessingState::Completed) {
        // The next tap plays from the beginning.
        m_playing = false;
        m_progress = 0;
        m_positionMs = 0;
        m_player->seek(0);
        m_player->pause();
        if (m_deps.coordinator)
            m_deps.coordinator->relinquish(this);
        emit changed();
        return;
    }
    // Only a real change goes on, so repeated state signals neither claim again nor redraw the
    // view.
    if (playing != m_playing) {
        m_playing = playing;
        if (m_deps.coordinator) {
            if (playing)
                m_deps.coordinator->claim(this);
            else
                m_deps.coordinator->relinquish(this);
        }
        emit changed();
    }
    if (state == AudioPlayer::ProcessingState::Idle && !playing && m_error)
        console(QStringLiteral("[VoiceBubble] Player in error state"));
}

// Without a positive duration there is no fraction to compute, so the update is skipped. Otherwise
// 1500 of 6000 ms gives a progress of 0.25.
void VoiceBubbleState::onPosition(qint64 ms)
{
    const std::optional<qint64> duration = m_player ? m_player->durationMs() : std::nullopt;
    if (!duration || *duration <= 0)
        return;
    m_positionMs = ms;
    m_progress = double(ms) / double(*duration);
    emit changed();
}

// Another bubble's claim pauses this one; m_playing then follows through onPlayerState().
void VoiceBubbleState::onNowPlaying(QObject* who)
{
    if (who != this && m_player && m_player->isPlaying())
        m_player->pause();
}

void VoiceBubbleState::togglePlay()
{
    const AudioPlayer::ProcessingState state =
        m_player ? m_player->processingState() : AudioPlayer::ProcessingState::Idle;
    console(QStringLiteral("[VoiceBubble] _togglePlay: isPlaying=%1, processingState=%2")
                .arg(m_playing ? QStringLiteral("true") : QStringLiteral("false"), stateName(state)));
    // A tap in the error state is a retry. Loading is set together with clearing the error, so the
    // view goes from error to busy in one update.
    if (m_error) {
        m_error = false;
        m_loading = true;
        emit changed();
        initPlayer();
        return;
    }
    if (m_loading || m_downloading || !m_player)
        return;
    try {
        // m_playing is not changed here; the player's state signal does that in onPlayerState().
        if (m_playing) {
            m_player->pause();
            return;
        }
        if (state == AudioPlayer::ProcessingState::Completed)
            m_player->seek(0);
        // Claimed before play() so that the other bubbles are told to pause before this voice
        // starts.
        if (m_deps.coordinator)
            m_deps.coordinator->claim(this);
        m_player->play();
    } catch (const std::exception& e) {
        console(QStringLiteral("[VoiceBubble] play error: %1").arg(errorText(e)));
        setFlag(m_error, true);
    }
}

void VoiceBubbleState::seekTo(double v)
{
    if (!m_player)
        return;
    const std::optional<qint64> duration = m_player->durationMs();
    if (!duration || *duration <= 0)
        return;
    // Fractions outside 0 to 1 land on the ends: 0.25 of 6000 ms seeks to 1500, and 1.4 seeks to
    // 6000.
    m_player->seek(qint64(std::llround(std::clamp(v, 0.0, 1.0) * double(*duration))));
}

void VoiceBubbleState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_shown = false;
    if (m_deps.coordinator)
        m_deps.coordinator->relinquish(this);
    if (m_player) {
        // Disconnected before the release, so signals sent while the player shuts down no longer
        // reach this object.
        disconnect(m_player.get(), nullptr, this, nullptr);
        m_player->release();
    }
}

} // namespace lv
