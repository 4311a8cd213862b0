/*
 * Reads an audio file's length through libavformat, preferring the container's duration and
 * falling back on the longest audio stream. Each call opens its own context, which a guard closes
 * on the way out.
 */
#include "services/audio_duration.h"

#include <QFile>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace lv {

std::optional<qint64> readAudioDurationMs(const QString& path) { return readAudioDurationMs(path, nullptr); }

std::optional<qint64> readAudioDurationMs(const QString& path, const char* container)
{
    // Left null, it makes FFmpeg detect the format from the file itself.
    const AVInputFormat* format = nullptr;
    if (container) {
        format = av_find_input_format(container);
        if (!format)
            return std::nullopt;
    }
    // The "file:" protocol only: a path must never select another FFmpeg protocol.
    const QByteArray nativePath = "file:" + QFile::encodeName(path);
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, nativePath.constData(), format, nullptr) < 0)
        return std::nullopt;
    // Declared only after a successful open, because avformat_open_input() frees the context
    // itself when it fails.
    struct Closer {
        AVFormatContext** context;
        ~Closer() { avformat_close_input(context); }
    } closer{&context};

    if (avformat_find_stream_info(context, nullptr) < 0)
        return std::nullopt;

    // Container durations count in units of 1/AV_TIME_BASE second, that is microseconds: 2500000
    // gives 2500 ms.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        return qint64(std::llround(double(context->duration) * 1000.0 / AV_TIME_BASE));

    // No container duration: the longest audio stream.
    std::optional<qint64> best;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || stream->duration == AV_NOPTS_VALUE
            || stream->duration <= 0)
            continue;
        // Stream durations count in the stream's own time base: 441000 units of 1/44100 s give
        // 10000 ms.
        const qint64 ms = qint64(std::llround(double(stream->duration) * av_q2d(stream->time_base) * 1000.0));
        if (!best || ms > *best)
            best = ms;
    }
    return best;
}

} // namespace lv
