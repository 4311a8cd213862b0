/*
 * Plays one local audio file at a time through QMediaPlayer, after FFmpeg has shown that a frame
 * of it decodes. open() probes the file, loads it once to see that the media player takes it, and
 * lets it go in the Ready state; play() loads it again, and the mediaStatusChanged handler starts
 * it. m_sourceSet and m_playWhenLoaded tell whether the player holds the file and whether a start
 * is still pending, and commands go by them to the live player or to the stored position. Until
 * open() has succeeded, play() and seek() do nothing.
 */
#include "platform/qt_audio_player.h"

#include <QAudioOutput>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace lv {

namespace {

// Limits each wait for a status change in open(), not the whole of it: a change of status starts
// the time anew.
constexpr int kOpenTimeoutMs = 10000;

std::string avText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

// Returns the length in milliseconds, or 0 when the container states none, and throws
// std::runtime_error for a file without decodable audio. It runs synchronously, so the caller
// waits for the disk and the decoder.
qint64 probeAudioFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw std::runtime_error("音频文件不存在");
    if (info.size() == 0)
        throw std::runtime_error("音频文件为空");
    // The "file:" protocol only: a path never selects another FFmpeg protocol.
    const QByteArray url = "file:" + QFile::encodeName(path);
    AVFormatContext* format = nullptr;
    int r = avformat_open_input(&format, url.constData(), nullptr, nullptr);
    // On failure avformat_open_input() has already freed the context, so the guard is needed only
    // from here on.
    if (r < 0)
        throw std::runtime_error("不是可播放的音频文件（" + avText(r) + "）");
    // Frees everything on return and on throw. The FFmpeg free functions accept null pointers, so
    // an early exit before the allocations below is covered too.
    struct Close {
        AVFormatContext** f;
        AVCodecContext* c = nullptr;
        AVPacket* p = nullptr;
        AVFrame* fr = nullptr;
        ~Close()
        {
            av_frame_free(&fr);
            av_packet_free(&p);
            avcodec_free_context(&c);
            avformat_close_input(f);
        }
    } guard{&format};
    r = avformat_find_stream_info(format, nullptr);
    if (r < 0)
        throw std::runtime_error("不是可播放的音频文件（" + avText(r) + "）");
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        throw std::runtime_error("文件中没有可播放的音频");
    guard.c = avcodec_alloc_context3(decoder);
    guard.p = av_packet_alloc();
    guard.fr = av_frame_alloc();
    if (!guard.c || !guard.p || !guard.fr)
        throw std::runtime_error("内存不足");
    // Copies what the demuxer found (sample rate, channels, codec header data) to the decoder,
    // which needs it before avcodec_open2().
    avcodec_parameters_to_context(guard.c, format->streams[index]->codecpar);
    if (avcodec_open2(guard.c, decoder, nullptr) < 0)
        throw std::runtime_error("无法解码音频");
    // At least one frame must decode.
    bool decoded = false;
    // The 64 packets count those of other streams too and keep the check short for long files. A
    // packet that is refused or yields no frame yet just leads to the next one.
    for (int packets = 0; !decoded && packets < 64 && av_read_frame(format, guard.p) >= 0; ++packets) {
        if (guard.p->stream_index == index && avcodec_send_packet(guard.c, guard.p) >= 0)
            decoded = avcodec_receive_frame(guard.c, guard.fr) >= 0;
        av_packet_unref(guard.p);
    }
    if (!decoded) {
        // A null packet drains the decoder: a very short file may end while its only frames are
        // still held back inside.
        avcodec_send_packet(guard.c, nullptr);
        decoded = avcodec_receive_frame(guard.c, guard.fr) >= 0;
    }
    if (!decoded)
        throw std::runtime_error("音频数据已损坏");
    // AV_TIME_BASE is a million units per second: 1,500,000 * 1000 / 1,000,000 gives 1500 ms.
    // Dividing first would cut this to whole seconds.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return format->duration * 1000 / AV_TIME_BASE;
    return 0;
}

QtAudioPlayer::QtAudioPlayer(QObject* parent) : AudioPlayer(parent) {}

QtAudioPlayer::~QtAudioPlayer()
{
    // The player must go while this class's members still exist, since its signal handlers use
    // them; as a mere child it would be deleted only in ~QObject.
    release();
}

// Called by open(), so an instance that never opens a file creates no media player or audio
// output. Later opens reuse both until release().
void QtAudioPlayer::ensurePlayer()
{
    if (m_player)
        return;
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        // While the file loads for play(), the player already counts as playing.
        if (!m_playWhenLoaded)
            setPlaying(s == QMediaPlayer::PlayingState);
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) {
            m_playWhenLoaded = false;
            // Cleared directly, not through setPlaying(), so that the stateChanged from setState()
            // shows both new values at once.
            m_playing = false;
            setState(ProcessingState::Completed);
        } else if (status == QMediaPlayer::LoadedMedia && m_playWhenLoaded && m_sourceSet) {
            // Cleared before play(), because the playbackStateChanged handler and loaded()
            // disregard the player while a start is pending. The position is set first so that the
            // sound begins there.
            m_playWhenLoaded = false;
            if (m_pendingPositionMs > 0)
                m_player->setPosition(m_pendingPositionMs);
            m_pendingPositionMs = 0;
            m_player->play();
        }
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        // Setting or clearing the source moves the player's position to 0; passing that on would
        // hide the pending position from listeners.
        if (m_sourceSet && !m_playWhenLoaded)
            emit positionChanged(ms);
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, [this] {
        // The 0 reported on unloading is dropped, as durationMs() still has the stored length
        // then.
        if (m_player->duration() > 0)
            emit durationChanged();
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        if (error == QMediaPlayer::NoError)
            return;
        m_playWhenLoaded = false;
        m_playing = false;
        // Idle makes play() and seek() do nothing until the next open(), which also lets the
        // failed source go.
        setState(ProcessingState::Idle);
        emit errorOccurred(int(error), text);
    });
}

void QtAudioPlayer::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    emit stateChanged();
}

bool QtAudioPlayer::loaded() const
{
    if (!m_player || !m_sourceSet)
        return false;
    switch (m_player->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::EndOfMedia:
        // With a start pending the answer is no even if the status is LoadedMedia already, so that
        // seek() and positionMs() keep to m_pendingPositionMs until the handler has applied it.
        return !m_playWhenLoaded;
    default:
        return false;
    }
}

void QtAudioPlayer::load()
{
    if (m_sourceSet)
        return;
    // Set before setSource(), whose signals may arrive during the call and whose handlers test
    // this flag. m_player must exist here.
    m_sourceSet = true;
    m_player->setSource(m_url);
}

void QtAudioPlayer::unload()
{
    // Cleared ahead of the early return, so that a pending start is cancelled in either case.
    m_playWhenLoaded = false;
    if (!m_sourceSet)
        return;
    m_sourceSet = false;
    m_player->setSource(QUrl());
}

void QtAudioPlayer::setState(ProcessingState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

QCoro::Task<void> QtAudioPlayer::open(QString path)
{
    // The object may be deleted during the wait below; after it, no member may be touched before
    // self is checked.
    QPointer<QtAudioPlayer> self(this);
    if (m_player)
        unload();
    m_playing = false;
    m_pendingPositionMs = 0;
    setState(ProcessingState::Loading);
    try {
        m_probedDurationMs = probeAudioFile(path);
    } catch (...) {
        // Without this a failed probe would leave the state at Loading. The length of an earlier
        // file may remain stored, but durationMs() gives none while Idle.
        setState(ProcessingState::Idle);
        throw;
    }
    ensurePlayer();
    m_url = QUrl::fromLocalFile(path);
    // Loaded once here, so that a file the media player cannot play fails now.
    load();
    // release() may delete the player during the wait, and another open() may create a new one;
    // the null test and the comparison with m_player catch both.
    QPointer<QMediaPlayer> player = m_player;
    // NoMedia counts as still loading, since the status may not have moved yet just after
    // setSource(). An error ends the loop separately because it need not change the status.
    while (player->mediaStatus() == QMediaPlayer::LoadingMedia || player->mediaStatus() == QMediaPlayer::NoMedia) {
        if (player->error() != QMediaPlayer::NoError)
            break;
        const auto status = co_await qCoro(player.data(), &QMediaPlayer::mediaStatusChanged, std::chrono::milliseconds(kOpenTimeoutMs));
        if (!self)
            co_return;
        if (!player || player != m_player)
            throw std::runtime_error("播放器已释放");
        // An empty result means that the wait timed out; the status is then still LoadingMedia or
        // NoMedia and is turned into an error below.
        if (!status)
            break;
    }
    const QMediaPlayer::MediaStatus status = player->mediaStatus();
    if (player->error() != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia
        || status == QMediaPlayer::NoMedia || status == QMediaPlayer::LoadingMedia) {
        const QString reason = player->error() != QMediaPlayer::NoError ? player->errorString()
                               : status == QMediaPlayer::LoadingMedia ? QStringLiteral("打开音频超时")
                                                                      : QStringLiteral("无法播放此音频");
        unload();
        setState(ProcessingState::Idle);
        throw std::runtime_error(reason.toStdString());
    }
    // The media player's length takes precedence over the probed one and must be read before
    // unload() resets it.
    if (player->duration() > 0)
        m_probedDurationMs = player->duration();
    // Let go until play(): see the header.
    unload();
    setState(ProcessingState::Ready);
    emit durationChanged();
}

std::optional<qint64> QtAudioPlayer::durationMs() const
{
    if (m_state == ProcessingState::Idle || m_state == ProcessingState::Loading)
        return std::nullopt;
    if (loaded() && m_player->duration() > 0)
        return m_player->duration();
    if (m_probedDurationMs > 0)
        return m_probedDurationMs;
    return std::nullopt;
}

qint64 QtAudioPlayer::positionMs() const
{
    return loaded() ? m_player->position() : m_pendingPositionMs;
}

bool QtAudioPlayer::isPlaying() const
{
    return m_playing;
}

AudioPlayer::ProcessingState QtAudioPlayer::processingState() const
{
    return m_state;
}

void QtAudioPlayer::play()
{
    if (!m_player || m_state == ProcessingState::Idle || m_state == ProcessingState::Loading)
        return;
    if (m_state == ProcessingState::Completed) {
        // Playing again after the end starts from 0, both in a file still held and in one to be
        // loaded.
        if (loaded())
            m_player->setPosition(0);
        m_pendingPositionMs = 0;
        setState(ProcessingState::Ready);
    }
    if (loaded()) {
        m_player->play();
        return;
    }
    // Loaded now and started as soon as it is (the mediaStatusChanged handler).
    m_playWhenLoaded = true;
    // isPlaying() turns true at once, before any sound. A second play() during loading changes
    // nothing, as setPlaying() and load() both return early.
    setPlaying(true);
    load();
}

void QtAudioPlayer::pause()
{
    if (!m_player || m_state == ProcessingState::Idle)
        return;
    if (m_playWhenLoaded) {
        // Paused before it started: nothing may wait loaded and unstarted.
        unload();
        // The handler ignored the player while the start was pending, so the change is announced
        // here. The pending position stays for the next play().
        setPlaying(false);
        return;
    }
    if (loaded())
        m_player->pause();
}

void QtAudioPlayer::seek(qint64 positionMs)
{
    if (!m_player || m_state == ProcessingState::Idle || m_state == ProcessingState::Loading)
        return;
    // Leaving Completed keeps play() from rewinding to 0 and losing the position chosen here.
    if (m_state == ProcessingState::Completed)
        setState(ProcessingState::Ready);
    positionMs = std::max<qint64>(0, positionMs);
    if (loaded()) {
        m_player->setPosition(positionMs);
        return;
    }
    m_pendingPositionMs = positionMs;
    // A player without the file reports no position, so listeners are told from here.
    emit positionChanged(positionMs);
}

void QtAudioPlayer::release()
{
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
        // The player goes before the output it uses. An open() still waiting notices the deletion
        // when its wait ends and throws.
        delete m_player;
        m_player = nullptr;
        delete m_output;
        m_output = nullptr;
    }
    m_sourceSet = false;
    m_playWhenLoaded = false;
    m_pendingPositionMs = 0;
    m_url.clear();
    m_playing = false;
    m_probedDurationMs = 0;
    // Signalled last, when all fields are reset, so that a listener reading them sees the released
    // state.
    if (m_state != ProcessingState::Idle) {
        m_state = ProcessingState::Idle;
        emit stateChanged();
    }
}

std::unique_ptr<AudioPlayer> AudioPlayer::createDefault()
{
    return std::make_unique<QtAudioPlayer>();
}

} // namespace lv
