/*
 * Synthesizes a speech-like tone and encodes it into an M4A file held in memory. makeM4aVoice
 * fills frames from speechSample, sends them to the AAC encoder and drains the finished packets
 * into the muxer, which writes through the MemoryOutput callbacks. The header must precede the
 * packets, and the encoder must be flushed before the trailer. One ok flag gates these stages,
 * while the cleanup runs in either case.
 */
#include "voice_clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace lvs {

namespace {

// An in-memory seekable output: the MP4 muxer goes back to fill in its index at the end.
struct MemoryOutput {
    QByteArray data;
    qint64 pos = 0;

    static int write(void* opaque, uint8_t* buf, int size)
    {
        auto* self = static_cast<MemoryOutput*>(opaque);
        // Grows only when the write passes the end; after a seek back, bytes are overwritten in
        // place. With 1000 bytes and pos 40, writing 4 leaves the size at 1000.
        if (self->pos + size > self->data.size())
            self->data.resize(self->pos + size);
        std::memcpy(self->data.data() + self->pos, buf, size_t(size));
        self->pos += size;
        return size;
    }
    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<MemoryOutput*>(opaque);
        // AVSEEK_FORCE is a flag bit mixed into whence and must be masked off first. AVSEEK_SIZE
        // asks for the size and leaves pos alone.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return self->data.size();
        case SEEK_SET:
            self->pos = offset;
            break;
        case SEEK_CUR:
            self->pos += offset;
            break;
        case SEEK_END:
            self->pos = self->data.size() + offset;
            break;
        default:
            return -1;
        }
        return self->pos < 0 ? -1 : self->pos;
    }
};

// A vowel-like sound: a fundamental with a few decaying harmonics, a slight vibrato, and an envelope
// of syllables (about four a second) with a short pause after every fifth.
float speechSample(qint64 n, int sampleRate, double pitchHz)
{
    const double t = double(n) / sampleRate;
    // Runs from 0 to 5 every 1.25 seconds: the whole part numbers the syllable, the fraction is
    // the place within it. At t = 1.0 it reaches 4, so the sound pauses until 1.25.
    const double syllable = std::fmod(t * 4.0, 5.0);
    double envelope = syllable >= 4.0 ? 0.0 : std::pow(std::sin(std::numbers::pi * std::fmod(syllable, 1.0)), 2.0);
    envelope *= std::min(1.0, t * 20.0); // no click at the start
    // The time shift of 2 ms at 5 Hz bends the pitch by about 6 percent, so 180 Hz swings between
    // roughly 169 and 191.
    const double phase = 2 * std::numbers::pi * pitchHz * (t + 0.002 * std::sin(2 * std::numbers::pi * 5.0 * t));
    double s = 0;
    for (int h = 1; h <= 5; ++h)
        s += std::sin(h * phase) / (h * h);
    // The harmonic weights add up to about 1.46, so the peak stays near 0.51, below the clipping
    // level of 1.
    return float(0.35 * envelope * s);
}

} // namespace

QByteArray makeM4aVoice(int durationMs, double pitchHz, int sampleRate)
{
    // Widened before multiplying: 60000 ms at 44100 Hz gives 2,646,000,000, too much for a 32-bit
    // int.
    const qint64 samples = qint64(durationMs) * sampleRate / 1000;
    MemoryOutput sink;
    constexpr int kBufferSize = 16 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 1, &sink, nullptr, &MemoryOutput::write, &MemoryOutput::seek);
    AVFormatContext* out = nullptr;
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();

    bool ok = io && enc && frame && pkt && avformat_alloc_output_context2(&out, nullptr, "ipod", nullptr) >= 0;
    AVStream* stream = ok ? avformat_new_stream(out, nullptr) : nullptr;
    ok = ok && stream;
    if (ok) {
        out->pb = io;
        out->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT; // the same bytes on every start
        enc->sample_rate = sampleRate;
        enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&enc->ch_layout, 1);
        enc->bit_rate = 64000;
        enc->time_base = AVRational{1, sampleRate};
        enc->flags |= AV_CODEC_FLAG_BITEXACT;
        // This flag must be set before avcodec_open2, so that the encoder puts its configuration
        // in extradata, which the stream parameters then carry into the header.
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
        stream->time_base = enc->time_base;
        ok = ok && avformat_write_header(out, nullptr) >= 0;
    }
    const auto drain = [&] {
        int rc = 0;
        while (ok && (rc = avcodec_receive_packet(enc, pkt)) == 0) {
            // avformat_write_header may replace the stream's time base, so the packet times are
            // converted from the encoder's.
            av_packet_rescale_ts(pkt, enc->time_base, stream->time_base);
            pkt->stream_index = stream->index;
            ok = av_interleaved_write_frame(out, pkt) >= 0;
        }
        // EAGAIN (more input wanted) and EOF (fully flushed) are the normal ends; another code is
        // a failure.
        ok = ok && (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF);
    };
    for (qint64 pts = 0; ok && pts < samples;) {
        // The last frame may be short: one second at 44100 Hz is 43 frames of 1024 samples and one
        // of 68.
        frame->nb_samples = int(std::min<qint64>(enc->frame_size, samples - pts));
        frame->format = enc->sample_fmt;
        frame->sample_rate = sampleRate;
        ok = av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
        if (!ok)
            break;
        auto* d = reinterpret_cast<float*>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i)
            d[i] = speechSample(pts + i, sampleRate, pitchHz);
        frame->pts = pts;
        pts += frame->nb_samples;
        ok = avcodec_send_frame(enc, frame) >= 0;
        // Unreferencing also resets the frame's fields, which is why each round sets them and asks
        // for a buffer again.
        av_frame_unref(frame);
        drain();
    }
    if (ok) {
        // A null frame marks the end of input and releases the packets the encoder still holds
        // back.
        ok = avcodec_send_frame(enc, nullptr) >= 0;
        drain();
        ok = ok && av_write_trailer(out) >= 0;
    }

    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&enc);
    avformat_free_context(out);
    // Neither avformat_free_context nor avio_context_free frees the buffer. It is released through
    // io->buffer because FFmpeg may have replaced the original; without a context it still belongs
    // to this function.
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    } else {
        av_free(buffer);
    }
    return ok ? sink.data : QByteArray();
}

} // namespace lvs
